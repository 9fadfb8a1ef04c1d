#include "host/options.h"

#include <charconv>
#include <functional>
#include <optional>
#include <utility>

#include "pc/clock.h"

#include "pc/cd/sim_profile.h"

namespace host {

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kEndOfOptions = "--";
// The short spellings that users type for the two options every command has.
constexpr std::pair<std::string_view, std::string_view> kShortOptions[] = {{"-h", "--help"},
                                                                           {"-V", "--version"}};

// One host option: its name without the dashes, whether it takes a value, and what it does
// to the options. A handler returns an empty string, or what is wrong with the value. New
// options (a simulated drive, the demo, batch runs, a CD trace) are one more row here.
struct OptionSpec {
    std::string_view name;
    bool takesValue = false;
    std::function<std::string(Options&, std::string_view)> apply;
};

std::string ApplyKeys(Options& options, std::string_view value) {
    KeyScriptResult script = ParseKeyScript(value);
    if (!script.error.empty()) {
        return "--keys: " + script.error;
    }
    options.hasKeys = true;
    options.keys = std::move(script.steps);
    return {};
}

std::string ApplyClock(Options& options, std::string_view value) {
    if (value == "virtual") {
        options.virtualClock = true;
    } else if (value == "real") {
        options.virtualClock = false;
    } else {
        return "--clock: '" + std::string(value) + "' is not a clock: expected virtual or real";
    }
    return {};
}

std::string ApplyScale(Options& options, std::string_view value) {
    unsigned scale = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), scale);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || scale < 1 ||
        scale > kMaxScale) {
        return "--scale: '" + std::string(value) + "' is not a scale: expected 1 to " +
               std::to_string(kMaxScale);
    }
    options.scale = static_cast<uint8_t>(scale);
    return {};
}

std::string ApplyMachine(Options& options, std::string_view value) {
    const std::string error = pc::ApplySetting(options.profile, value);
    return error.empty() ? std::string() : "--machine: " + error;
}

// A whole number from low to high, or nothing.
std::optional<uint64_t> ParseWhole(std::string_view value, uint64_t low, uint64_t high) {
    uint64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number < low ||
        number > high) {
        return std::nullopt;
    }
    return number;
}

// The read test's options, in their own rows.
std::string ApplyRequestKb(Options& options, std::string_view value) {
    const std::optional<uint64_t> kb = ParseWhole(value, 2, 1024);
    if (!kb || *kb % 2 != 0) {
        return "--request-kb: '" + std::string(value) +
               "' is not a request size: expected an even number of KB from 2 to 1024";
    }
    options.readRequestKb = static_cast<uint32_t>(*kb);  // at most 1024
    return {};
}

std::string ApplyRetries(Options& options, std::string_view value) {
    const std::optional<uint64_t> retries = ParseWhole(value, 0, 255);
    if (!retries) {
        return "--retries: '" + std::string(value) +
               "' is not a number of retries: expected 0 to 255";
    }
    options.readRetries = static_cast<uint32_t>(*retries);  // at most 255
    return {};
}

// A time as seconds, or with a unit: 500ms, 90s, 20m, 2h.
std::string ApplyMaxTime(Options& options, std::string_view value) {
    struct Unit {
        std::string_view suffix;
        uint64_t ns;
    };
    constexpr Unit kUnits[] = {{"ms", pc::kNsPerMs},
                               {"s", pc::kNsPerSecond},
                               {"m", 60 * pc::kNsPerSecond},
                               {"h", 3600 * pc::kNsPerSecond}};
    uint64_t unitNs = pc::kNsPerSecond;
    std::string_view number = value;
    for (const Unit& unit : kUnits) {
        if (value.ends_with(unit.suffix)) {
            unitNs = unit.ns;
            number = value.substr(0, value.size() - unit.suffix.size());
            break;
        }
    }
    // Up to a week.
    const std::optional<uint64_t> count =
        ParseWhole(number, 1, 7 * 24 * 3600 * pc::kNsPerSecond / unitNs);
    if (!count) {
        return "--max-time: '" + std::string(value) +
               "' is not a time: expected a whole number of seconds, or of ms, s, m or h, up to a "
               "week";
    }
    options.readMaxTimeNs = *count * unitNs;
    return {};
}

const std::vector<OptionSpec>& OptionTable() {
    static const std::vector<OptionSpec> table = {
        {"cd", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--cd: the path is empty");
             }
             o.cd = CdChoice::Path;
             o.cdPath = std::string(v);
             return std::string();
         }},
        {"no-cd", false,
         [](Options& o, std::string_view) {
             o.cd = CdChoice::None;
             return std::string();
         }},
        {"sim", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--sim: the profile is empty");
             }
             o.simProfile = std::string(v);
             return std::string();
         }},
        {"demo", false,
         [](Options& o, std::string_view) {
             o.simProfile = "demo";
             return std::string();
         }},
        {"trace-cd", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--trace-cd: the file name is empty");
             }
             o.traceCdPath = std::string(v);
             return std::string();
         }},
        {"headless", false,
         [](Options& o, std::string_view) {
             o.headless = true;
             return std::string();
         }},
        {"keys", true, ApplyKeys},
        {"screenshot", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--screenshot: the file name is empty");
             }
             o.screenshotPath = std::string(v);
             return std::string();
         }},
        {"clock", true, ApplyClock},
        {"machine", true, ApplyMachine},
        {"scale", true, ApplyScale},
        {"batch", true,
         [](Options& o, std::string_view v) {
             o.batch = ParseBatchMode(v);
             if (!o.batch) {
                 return "--batch: '" + std::string(v) + "' is not a mode: expected " +
                        BatchModeNames();
             }
             o.headless = true;
             return std::string();
         }},
        {"quiet", false,
         [](Options& o, std::string_view) {
             o.quiet = true;
             return std::string();
         }},
        {"report", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--report: the file name is empty");
             }
             o.reportPath = std::string(v);
             return std::string();
         }},
        {"steps", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--steps: the file name is empty");
             }
             o.stepsPath = std::string(v);
             return std::string();
         }},
        {"request-kb", true, ApplyRequestKb},
        {"retries", true, ApplyRetries},
        {"max-time", true, ApplyMaxTime},
        {"map", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--map: the file name is empty");
             }
             o.mapPath = std::string(v);
             return std::string();
         }},
        {"image", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--image: the file name is empty");
             }
             o.imagePath = std::string(v);
             return std::string();
         }},
        // The plot and the report page, made from the run's report when it ends.
        {"plot", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--plot: the file name is empty");
             }
             o.plotPath = std::string(v);
             return std::string();
         }},
        {"html", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--html: the file name is empty");
             }
             o.htmlPath = std::string(v);
             return std::string();
         }},
        // The shelf's options.
        {"db", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--db: the file name is empty");
             }
             o.dbPath = std::string(v);
             return std::string();
         }},
        // One disc after another.
        {"each-disc", false,
         [](Options& o, std::string_view) {
             o.eachDisc = true;
             return std::string();
         }},
        {"report-dir", true,
         [](Options& o, std::string_view v) {
             if (v.empty()) {
                 return std::string("--report-dir: the folder name is empty");
             }
             o.reportDir = std::string(v);
             return std::string();
         }},
        {"discs", true,
         [](Options& o, std::string_view v) {
             const std::optional<uint64_t> n = ParseWhole(v, 1, 100'000);
             if (!n) {
                 return "--discs: '" + std::string(v) +
                        "' is not a number of discs: expected 1 to 100000";
             }
             o.discCount = static_cast<uint32_t>(*n);  // at most 100,000
             return std::string();
         }},
        {"wait-disc", true,
         [](Options& o, std::string_view v) {
             const std::optional<uint64_t> seconds = ParseWhole(v, 1, 7 * 24 * 3600);
             if (!seconds) {
                 return "--wait-disc: '" + std::string(v) +
                        "' is not a time: expected 1 to 604800 seconds";
             }
             o.waitDiscNs = *seconds * pc::kNsPerSecond;
             return std::string();
         }},
        {"help", false,
         [](Options& o, std::string_view) {
             o.help = true;
             return std::string();
         }},
        {"version", false,
         [](Options& o, std::string_view) {
             o.version = true;
             return std::string();
         }},
        {"list-drives", false,
         [](Options& o, std::string_view) {
             o.listDrives = true;
             return std::string();
         }},
    };
    return table;
}

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& entry : OptionTable()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// The options of one disc after another belong together: each disc's report goes into a
// folder, and the files of a single run have no place in such a run.
std::string CheckEachDisc(const Options& options, std::span<const std::string_view> args,
                          bool sawNoCd) {
    std::string given;  // the first of --report-dir, --discs, --wait-disc
    for (const std::string_view arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        for (const std::string_view name : {"--report-dir", "--discs", "--wait-disc"}) {
            if (given.empty() && (arg == name || arg.starts_with(std::string(name) + "="))) {
                given = std::string(name);
            }
        }
    }
    if (!options.eachDisc) {
        return given.empty() ? std::string() : "'" + given + "' belongs to '--each-disc'";
    }
    if (!options.batch) {
        return "'--each-disc' tests each disc in a batch run: it needs '--batch MODE'";
    }
    if (options.reportDir.empty()) {
        return "'--each-disc' writes each disc's report into a folder: it needs '--report-dir DIR'";
    }
    if (sawNoCd) {
        return "'--each-disc' tests the discs of a drive: it excludes '--no-cd'";
    }
    const std::pair<bool, const char*> single[] = {
        {!options.reportPath.empty(), "--report"},
        {!options.stepsPath.empty(), "--steps"},
        {!options.traceCdPath.empty(), "--trace-cd"},
        {!options.screenshotPath.empty(), "--screenshot"},
        {!options.mapPath.empty(), "--map"},
        {!options.imagePath.empty(), "--image"},
        {!options.plotPath.empty(), "--plot"},
        {!options.htmlPath.empty(), "--html"}};
    for (const auto& [set, name] : single) {
        if (set) {
            return std::string(
                       "'--each-disc' writes a report per disc into '--report-dir': it "
                       "excludes '") +
                   name + "'";
        }
    }
    return {};
}

}  // namespace

ParseResult ParseCommandLine(std::span<const std::string_view> args) {
    ParseResult result;
    Options& options = result.options;
    bool sawCd = false;
    bool sawNoCd = false;
    std::string readOption;  // the first option of the read test given
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        for (const auto& [shortName, longName] : kShortOptions) {
            if (arg == shortName) {
                arg = longName;
            }
        }
        if (arg == kEndOfOptions) {
            for (++i; i < args.size(); ++i) {
                options.programArgs.emplace_back(args[i]);
            }
            break;
        }
        if (!arg.starts_with(kOptionPrefix)) {
            options.programArgs.emplace_back(arg);
            continue;
        }

        std::string_view name = arg.substr(kOptionPrefix.size());
        std::string_view value;
        bool inlineValue = false;
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* entry = FindOption(name);
        if (entry == nullptr) {
            result.error = "unknown option '--" + std::string(name) + "'";
            return result;
        }
        if (entry->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                result.error = "option '--" + std::string(name) + "' needs a value";
                return result;
            }
            value = args[++i];
        } else if (!entry->takesValue && inlineValue) {
            result.error = "option '--" + std::string(name) + "' takes no value";
            return result;
        }
        result.error = entry->apply(options, value);
        if (!result.error.empty()) {
            return result;
        }
        sawCd = sawCd || name == "cd";
        sawNoCd = sawNoCd || name == "no-cd";
        for (const std::string_view read : {"request-kb", "retries", "max-time", "map", "image"}) {
            if (readOption.empty() && name == read) {
                readOption = std::string(read);
            }
        }
    }
    if (options.listDrives && args.size() != 1) {
        result.error = "'--list-drives' takes no other option or argument";
        return result;
    }
    if (!options.dbPath.empty() && !options.batch) {
        result.error = "'--db' records batch runs: it needs '--batch'";
        return result;
    }
    if (const std::string error = CheckEachDisc(options, args, sawNoCd); !error.empty()) {
        result.error = error;
        return result;
    }
    const bool readTest = options.batch == BatchMode::Read;
    if (!readOption.empty() && !readTest && result.error.empty()) {
        result.error = "'--" + readOption + "' belongs to the read test: it needs '--batch read'";
        return result;
    }
    if (readTest && sawNoCd) {
        result.error = "'--batch read' reads a disc: it excludes '--no-cd'";
        return result;
    }
    if (readTest && options.virtualClock.has_value()) {
        result.error = "'--batch read' times its requests on its own clock: it excludes '--clock'";
        return result;
    }
    if (sawCd && sawNoCd) {
        result.error = "options '--cd' and '--no-cd' exclude each other";
    } else if (sawNoCd && !options.simProfile.empty()) {
        result.error = "a simulated drive ('--sim', '--demo') and '--no-cd' exclude each other";
    } else if (options.batch && options.hasKeys) {
        result.error = "'--batch' answers the screens itself: it excludes '--keys'";
    } else if (!options.traceCdPath.empty() && options.simProfile.empty() && !sawCd) {
        result.error =
            "'--trace-cd' traces a simulated or an optical drive: it needs '--sim', '--demo' or "
            "'--cd DEVICE'";
    }
    return result;
}

namespace {

// Appends an option's description after its name, wrapped to the width of the help text
// with every line under the description column.
void AppendWrapped(std::string& text, std::string_view description) {
    constexpr size_t kColumn = 24;
    constexpr size_t kWidth = 88;
    size_t lineStart = text.rfind('\n') + 1;
    size_t start = 0;
    while (start < description.size()) {
        size_t end = description.find(' ', start);
        if (end == std::string_view::npos) {
            end = description.size();
        }
        const std::string_view word = description.substr(start, end - start);
        const size_t column = text.size() - lineStart;
        if (column < kColumn) {
            text.append(kColumn - column, ' ');
        } else if (column + 1 + word.size() > kWidth) {
            text += '\n';
            lineStart = text.size();
            text.append(kColumn, ' ');
        } else {
            text += ' ';
        }
        text += word;
        start = end + 1;
    }
    text += '\n';
}

}  // namespace

std::string UsageText() {
    std::string text =
        "Usage: trevik [HOST OPTIONS] [PROGRAM ARGUMENTS]\n"
        "Runs the TREVIK CD-ROM tester on an emulated PC. Arguments that are not host options\n"
        "go to the program (any argument turns on its debug mode); '--' ends the host options.\n"
        "\n"
        "Host options:\n"
        "  --cd PATH             CD-ROM source: an ISO image file or an optical drive such as\n"
        "                        /dev/sr0 (default: /dev/cdrom or /dev/sr0 when present)\n"
        "  --sim PROFILE";
    std::string sim = "a simulated drive (a preset:";
    for (const std::string& name : pc::SimPresetNames()) {
        sim += " " + name;
    }
    sim += ", or a JSON profile) in front of --cd, or of its own synthetic disc";
    AppendWrapped(text, sim);
    // The DVD and BD drives on a line of their own, so that the CD presets' lines read as
    // they always have.
    std::string media = "DVD and BD presets:";
    for (const std::string& name : pc::SimMediaPresetNames()) {
        media += " " + name;
    }
    AppendWrapped(text, media);
    text +=
        "  --demo                the built-in demo: --sim demo, a synthetic full-size disc with\n"
        "                        a few bad and slow zones\n"
        "  --trace-cd FILE       one CSV row per request of the simulated or optical drive\n"
        "  --no-cd               a PC without a CD-ROM drive\n"
        "  --headless            no window; input only from --keys; virtual clock by default\n"
        "  --keys SCRIPT         scripted input, comma-separated, for example\n"
        "                        enter,enter,wait:2s,right,enter,esc\n"
        "                        keys: enter esc space tab backspace left right up down home\n"
        "                        end pgup pgdn f1..f12, or one printable character;\n"
        "                        wait:500ms, wait:2s; shot:FILE.png; mouse:X,Y; click;\n"
        "                        click:X,Y\n"
        "  --screenshot FILE     the last screen as an indexed PNG when the program ends\n"
        "                        (F12 in the window saves trevik-NNN.png)\n"
        "  --clock virtual|real  the machine's clock (default: virtual headless, real in a\n"
        "                        window)\n"
        "  --machine KEY=VALUE   a setting of the emulated PC, repeatable:\n";
    // The machine settings, indented under their option.
    const std::string_view settings = pc::SettingsHelp();
    size_t start = 0;
    while (start < settings.size()) {
        const size_t end = settings.find('\n', start);
        const size_t stop = end == std::string_view::npos ? settings.size() : end + 1;
        text += "    ";
        text += settings.substr(start, stop - start);
        start = stop;
    }
    text += "  --batch MODE";
    AppendWrapped(text, "one whole test with no keys: " + BatchModeNames() +
                            "; headless, every screen answered by the host, the progress on "
                            "standard error, the verdict as the exit status");
    text +=
        "  --each-disc           with --batch: test the disc in the drive, write its report into\n"
        "                        --report-dir as ID-DATE.json, eject it and wait for the next\n"
        "                        one; a summary line per disc (SIGINT ends after the current one)\n"
        "  --report-dir DIR      with --each-disc: the folder of the discs' reports\n"
        "  --discs N             with --each-disc: stop after N discs\n"
        "  --wait-disc SECONDS   with --each-disc: stop when no new disc came in for this long\n"
        "                        (default 600)\n"
        "  --quiet               no progress and no summary on standard error\n"
        "  --report FILE.json    every figure, pass, step, zone and verdict of the run as JSON\n"
        "                        (format in docs/report.md), in a batch run or in the window\n"
        "  --steps FILE.csv      one CSV row per step of the test's graph (per request of the\n"
        "                        read test)\n"
        // The read test's options.
        "  --request-kb N        the read test's request, 2 to 1024 KB (default 64, whole\n"
        "                        error-correction blocks on a DVD or BD)\n"
        "  --retries N           the read test's retries of each bad sector (default 1)\n"
        "  --max-time TIME       the read test's bound on the whole run: 90s, 20m, 2h\n"
        "  --map FILE            the read test's map of sector states (the rescue tools'\n"
        "                        format), read to go on and kept up to date\n"
        "  --image FILE          the read test writes every sector read into FILE at its\n"
        "                        place (sparse where not read)\n"
        "  --plot FILE           the run's plot: .png, .svg or .pdf by the name's extension\n"
        "  --html FILE.html      the run's report page, one file with its plot inline\n"
        // The shelf's options.
        "  --db FILE             record the batch run into the SQLite database FILE (default\n"
        "                        $TREVIK_DB; format in docs/shelf.md)\n"
        "  --scale N             window scale, 1 to 8 (default 2 when it fits, else 1)\n"
        "  --list-drives         every optical drive of the machine, a line each: device,\n"
        "                        vendor, model, revision, medium, sectors, access (tab-separated)\n"
        "  -h, --help            this text\n"
        "  -V, --version         the version\n"
        "\n"
        "Files the program reads by name and does not find in the current directory (the\n"
        "title picture) are read from $TREVIK_DATA_DIR, else from the binary's own folder and\n"
        "then the installed data folder; logs are written to the current directory.\n"
        "\n"
        "Exit codes: the program's own; 64 a bad command line (or an output that names an\n"
        "input or another output); 66 a CD source that cannot be opened; 69 no window; 73 a\n"
        "screenshot or the CD trace that could not be written; 70 an internal error (a\n"
        "library's failure that nothing caught); 124 a headless key script that ran out\n"
        "while the program waited for a key; 128+N a run ended by signal N (130: SIGINT).\n"
        "A batch run ends with the verdict: 0 a clean disc or a drive that passed; 80\n"
        "unstable tracks, no errors; 81 read errors, the disc usable; 82 failed, not readable\n"
        "or no result; 83 a pass interrupted; 84 the hardware test refused the disc; 85 no\n"
        "CD-ROM drive or no disc after 3 retries; 86 the disc's descriptors unreadable after\n"
        "3 retries; 87 the hardware test found a drive fault (a bug of its block requests or\n"
        "its head, or a possible fake high-speed drive). A report, steps file, plot or page\n"
        "that cannot be written gives 73. A --db database that is not one, is damaged or is\n"
        "newer gives 65.\n"
        "--each-disc ends with the highest of the discs' statuses; 85 when no disc came, at\n"
        "least 69 when the drive did not eject a disc, 130 when SIGINT stopped it.\n";
    return text;
}

}  // namespace host
