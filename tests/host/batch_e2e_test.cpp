// Batch runs of the real binary: the host answers every screen, the exit status tells the
// verdict, and the JSON report and the steps CSV hold the log's figures, with every step's
// time checked against the simulated drive's own trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/report_json.h"
#include "support/iconv_cp437.h"
#include "support/json_schema.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::LogLines;
using testing_support::ReadFile;
using testing_support::RunTrevik;
using testing_support::TempDir;

const json& Schema() {
    static const json schema =
        json::parse(ReadFile(std::filesystem::path(TREVIK_SOURCE_DIR) / "docs/report.schema.json"));
    return schema;
}

// The statuses a batch run documents for the verdicts the program logs, and for a drive that
// completed the hardware test.
int StatusOfLog(const std::vector<std::string>& lines) {
    struct Rule {
        const char* line;
        int status;
    };
    static const Rule kRules[] = {
        {"RESUME: CD read OK, unstables and errors NOT found. Excellent CD!", 0},
        {"RESUME: some unstabilities found, no errors acquired. Use carefully.", 80},
        {"RESUME: Some errors found, but CD usable. Use very carefully!", 81},
        {"RESUME: TrashCan required - massive errors found. Sorry.", 82},
        {"CD FAILED: Massive errors found, test automatically interrupted. Bad CD!!!", 82},
        {"USER BREAK: Test interrupted by User. No Results, no Mercy, no Regret...", 83},
    };
    for (const std::string& line : lines) {
        for (const Rule& rule : kRules) {
            if (line == rule.line) {
                return rule.status;
            }
        }
    }
    return -1;
}

struct TraceRow {
    double startMs = 0;
    uint32_t sector = 0;
    uint32_t count = 0;
    double durationMs = 0;
};

// The reads of the trace, without the one-sector reads (readiness checks, the disc's
// descriptors), which no step makes.
std::vector<TraceRow> TraceReads(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<TraceRow> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f[6];
        for (std::string& field : f) {
            std::getline(fields, field, ',');
        }
        const TraceRow row{std::stod(f[0]), static_cast<uint32_t>(std::stoul(f[2])),
                           static_cast<uint32_t>(std::stoul(f[3])), std::stod(f[5])};
        if (f[1] == "read" && row.count > 1) {
            rows.push_back(row);
        }
    }
    return rows;
}

struct Batch : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::CopyTitlePicture(dir.path()); }
    // The report, which reads back into the report model and writes the same bytes again.
    json Report(const std::string& name = "r.json") {
        const std::string text = ReadFile(dir / name);
        const report::ReadReport back = report::FromJson(text);
        EXPECT_EQ(back.error, "") << name;
        EXPECT_EQ(report::ToJson(back.report), text) << name << " read back and written again";
        return json::parse(text);
    }
};

TEST_F(Batch, SmartOnTheDemoGivesTheLogsFiguresAndTheDrivesTimes) {
    const auto run = RunTrevik(dir.path(), {"--batch", "smart", "--demo", "--report", "r.json",
                                            "--steps", "s.csv", "--trace-cd", "t.csv"});
    const std::vector<std::string> log = LogLines(dir / "trevik.log");
    ASSERT_NE(StatusOfLog(log), -1);
    EXPECT_EQ(run.exitCode, StatusOfLog(log)) << run.err;
    // Standard error is a file here: plain progress lines, then the closing summary.
    EXPECT_NE(run.err.find("FLUSH    0%  sector 312786"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("WALKER 100%"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exit status: " + std::to_string(run.exitCode) + "\n"),
              std::string::npos);

    const json r = Report();
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    EXPECT_EQ(r["exitCode"], run.exitCode);
    // The demo's disc is a CD: its 1x is the 150 KB/s the progress line's x is taken from.
    EXPECT_EQ(r["medium"]["kind"], "cd");
    EXPECT_EQ(r["medium"]["rate1xBytesPerSecond"], 153'600);
    EXPECT_EQ(r["medium"]["capacitySectors"], 337'500);

    // The figures as the log has them.
    const auto has = [&log](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    const json& d = r["disc"];
    EXPECT_TRUE(has("CD TITLE: " + d["title"].get<std::string>()));
    EXPECT_TRUE(has("CD MAKER: " + d["maker"].get<std::string>()));
    EXPECT_TRUE(has("REC.DATE: " + d["date"].get<std::string>()));
    char size[96];
    std::snprintf(size, sizeof size, "CD SIZE : %u sec (%u Kb) - %u%% room used",
                  d["sectors"].get<unsigned>(), d["kb"].get<unsigned>(),
                  d["roomUsed"].get<unsigned>());
    EXPECT_TRUE(has(size)) << size;
    EXPECT_TRUE(has("SESSIONS: " + std::to_string(d["sessions"].get<int>()) + " "));
    EXPECT_TRUE(has(r["plan"].get<std::string>()));
    EXPECT_TRUE(has("LEADOUT: " + r["leadout"].get<std::string>()));
    ASSERT_EQ(r["passes"].size(), 2u);
    for (const json& pass : r["passes"]) {
        const std::string name = pass["name"];
        EXPECT_TRUE(pass["state"] == "OK" ? has(name + ": TEST COMPLETED.")
                                          : has(name + ": TEST INTERRUPTED!"))
            << name;
    }
    const json& s = r["summary"];
    EXPECT_TRUE(has("TEST TIME:" + std::to_string(s["scanSeconds"].get<int>()) +
                    "s, AVERAGE TRANSFER:" + std::to_string(s["rateKbs"].get<int>()) + " Kb/s"));
    EXPECT_TRUE(has("SUMMARY: FATAL ERRORS:" + std::to_string(s["fatalErrors"].get<int>()) +
                    ", UNSTABLE TRACKS:" + std::to_string(s["unstableTracks"].get<int>())));
    EXPECT_TRUE(has(r["verdict"]["log"].get<std::string>()));
    std::vector<std::string> zoneLines;
    for (const std::string& line : log) {
        if (line.rfind("ERRORS: sect", 0) == 0 || line.rfind("UNSTABLE: sect", 0) == 0) {
            zoneLines.push_back(line);
        }
    }
    ASSERT_EQ(r["zones"].size(), zoneLines.size());
    for (size_t i = 0; i < zoneLines.size(); ++i) {
        const json& z = r["zones"][i];
        EXPECT_EQ(zoneLines[i], (z["kind"] == "error" ? "ERRORS: sect " : "UNSTABLE: sect ") +
                                    std::to_string(z["first"].get<unsigned>()) + " (zone +" +
                                    std::to_string(z["length"].get<unsigned>()) + " sectors)");
        EXPECT_EQ(z["files"], json::array());
    }

    // One step per point of each pass's graph: the result counts the steps plus one.
    const json& steps = r["steps"];
    size_t expected = 0;
    for (const json& pass : r["passes"]) {
        expected += pass["result"].get<size_t>() - 1;
    }
    ASSERT_EQ(steps.size(), expected);

    // The CSV holds the same steps.
    std::istringstream csv(ReadFile(dir / "s.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "pass,sector,count,timeCs,timeUs,bytesPerSecond,requests,result");
    for (const json& step : steps) {
        ASSERT_TRUE(std::getline(csv, line));
        // The step's 2,048-byte sectors over its time in the drive's trace.
        const uint64_t timeUs = step["timeUs"].get<uint64_t>();
        const uint64_t bytesPerSecond =
            timeUs == 0 ? 0 : step["count"].get<uint64_t>() * 2048 * 1'000'000 / timeUs;
        EXPECT_EQ(line, step["pass"].get<std::string>() + "," + step["sector"].dump() + "," +
                            step["count"].dump() + "," + step["timeCs"].dump() + "," +
                            step["timeUs"].dump() + "," + std::to_string(bytesPerSecond) + "," +
                            step["requests"].dump() + "," + step["result"].dump());
    }
    EXPECT_FALSE(std::getline(csv, line)) << line;

    // Each step's time is the drive's: from the start of its first read to the end of its
    // last, in the trace; and the program's hundredths measure the same reads.
    const std::vector<TraceRow> reads = TraceReads(dir / "t.csv");
    size_t at = 0;
    int errors = 0;
    for (const json& step : steps) {
        while (at < reads.size() && reads[at].sector != step["sector"].get<uint32_t>()) {
            ++at;
        }
        const auto n = step["requests"].get<size_t>();
        ASSERT_LE(at + n, reads.size()) << step.dump();
        const TraceRow& last = reads[at + n - 1];
        const double truthUs = (last.startMs + last.durationMs - reads[at].startMs) * 1000;
        EXPECT_NEAR(step["timeUs"].get<double>(), truthUs, 2.0) << step.dump();
        EXPECT_NEAR(step["timeCs"].get<double>() * 10000, truthUs, 15000) << step.dump();
        errors += step["result"] == 21 ? 1 : 0;
        at += n;
    }
    EXPECT_EQ(errors, s["fatalErrors"].get<int>());
}

struct ModeCase {
    const char* name;
    const char* mode;
    const char* sim;
    bool quiet;
};

struct EveryMode : Batch, ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryMode, EndsWithTheStatusOfItsVerdict) {
    const ModeCase& c = GetParam();
    std::vector<std::string> args = {"--batch", c.mode, "--sim", c.sim, "--report", "r.json"};
    if (c.quiet) {
        args.push_back("--quiet");
    }
    const auto run = RunTrevik(dir.path(), args);
    const json r = Report();
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    EXPECT_EQ(r["mode"], c.mode);
    EXPECT_EQ(r["endedEarly"], nullptr) << "the test gave its result";
    if (c.quiet) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find("exit status: " + std::to_string(run.exitCode)), std::string::npos);
        // What was tested, before the first progress line, in the report's own figures.
        // The hardware test finds no title.
        std::string title = r["disc"]["title"].is_string()
                                ? "'" + r["disc"]["title"].get<std::string>() + "'"
                                : std::string();
        title.erase(title.find_last_not_of(" '") + 1);
        title = title.empty() ? "disc" : "disc " + title + "'";
        const uint64_t sectors = r["disc"]["sectors"];
        char start[256];
        std::snprintf(start, sizeof start,
                      "source: simulated drive '%s'; %s, CD, %llu sectors (%llu MB); "
                      "mode %s\n",
                      c.sim, title.c_str(), static_cast<unsigned long long>(sectors),
                      static_cast<unsigned long long>(sectors * 2048 / (1024 * 1024)), c.mode);
        const size_t startAt = run.err.find(start);
        EXPECT_NE(startAt, std::string::npos) << start << run.err;
        EXPECT_LT(startAt, std::min(run.err.find('%'), run.err.find("hardware: "))) << run.err;
        const json& coverage = r["coverage"];
        char end[128];
        std::snprintf(end, sizeof end, "coverage: %llu of %llu sectors read (%.1f%%)\n",
                      coverage["sectors"].get<unsigned long long>(),
                      static_cast<unsigned long long>(sectors), coverage["percent"].get<double>());
        EXPECT_NE(run.err.find(end), std::string::npos) << end << run.err;
    }
    if (std::string(c.mode) == "hardware") {
        const std::vector<std::string> log = LogLines(dir / "hardtest.log");
        const json& hw = r["hardware"];
        ASSERT_TRUE(hw.is_object());
        ASSERT_EQ(hw["log"].size(), log.size());
        // The lines as logged, the box lines' code page 437 as UTF-8.
        bool boxLine = false;
        for (size_t i = 0; i < log.size(); ++i) {
            boxLine |= std::any_of(log[i].begin(), log[i].end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
            EXPECT_EQ(hw["log"][i], testing_support::IconvCp437(log[i])) << i;
        }
        EXPECT_TRUE(boxLine) << "the log's frame is code page 437";
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "FOUND: " + r["disc"]["sectors"].dump() + " SECTORS ON TEST DISK"),
                  log.end());
        // The rows' figures are the log's.
        const json& f = hw["figures"];
        const auto joined = [](const json& list, const char* separator) {
            std::string text;
            for (const json& v : list) {
                text += (text.empty() ? "" : separator) + v.dump();
            }
            return text;
        };
        const auto logged = [&log](const std::string& line) {
            return std::find(log.begin(), log.end(), line) != log.end();
        };
        EXPECT_TRUE(logged("WEIGHTED SEQUENTIAL SEEK " + f["sequentialSeekMs"].dump() + " mS"));
        EXPECT_TRUE(logged("TRUE RANDOM SEEK " + f["randomSeekMs"].dump() + " mS"));
        EXPECT_TRUE(
            logged("MAXIMAL RADIUS TRACK: AVERAGE TRANSFER " + f["outerKbs"].dump() + " Kb/s"));
        EXPECT_TRUE(logged("CACHE TEST: " + joined(f["cacheKbs"], ", ") + " Kb/s "));
        EXPECT_TRUE(logged("SPINDLE ACCEL(A): " + joined(f["spindleSteps"], " ") + " (" +
                           f["spindleSeekBack"].dump() + ")"));
        EXPECT_EQ(hw["refused"], nullptr);
        EXPECT_TRUE(hw["spindle"].is_string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(r["verdict"], nullptr);
        if (!c.quiet) {
            // Each figure as its phase measures it, and all of them after the last.
            const size_t seek =
                run.err.find("hardware: randomSeekMs " + f["randomSeekMs"].dump() + "\n");
            const size_t figure = run.err.find("figure: outerKbs " + f["outerKbs"].dump() + "\n");
            EXPECT_NE(seek, std::string::npos) << run.err;
            EXPECT_NE(figure, std::string::npos) << run.err;
            EXPECT_LT(seek, figure);
            EXPECT_NE(run.err.find("figure: cacheKbs " + joined(f["cacheKbs"], ", ") + "\n"),
                      std::string::npos)
                << run.err;
        }
        return;
    }
    const std::vector<std::string> log = LogLines(dir / "trevik.log");
    EXPECT_EQ(run.exitCode, StatusOfLog(log)) << run.err;
    EXPECT_EQ(r["hardware"], nullptr);
    EXPECT_FALSE(r["steps"].empty());
    EXPECT_EQ(r["summary"]["fatalErrors"],
              std::count_if(r["steps"].begin(), r["steps"].end(),
                            [](const json& step) { return step["result"] == 21; }));
}

INSTANTIATE_TEST_SUITE_P(Host, EveryMode,
                         testing::Values(ModeCase{"FastDemo", "fast", "demo", false},
                                         ModeCase{"SmartDemoQuiet", "smart", "demo", true},
                                         ModeCase{"FullDemo", "full", "demo", false},
                                         ModeCase{"ExploreDemo", "explore", "demo", true},
                                         ModeCase{"HardwareDemo", "hardware", "demo", false},
                                         ModeCase{"SmartPreset", "smart", "52x", false},
                                         ModeCase{"FullPreset", "full", "8x", true},
                                         ModeCase{"HardwarePreset", "hardware", "24x", true}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return info.param.name;
                         });

struct NoTestCase {
    const char* name;
    const char* mode;
    const char* profile;  // written as drive.json; empty: the zeroed image
    int status;
    const char* says;
    const char* endedEarly;  // null: the test gave its result
};

struct NoTest : Batch, ::testing::WithParamInterface<NoTestCase> {};

TEST_P(NoTest, EndsWithItsOwnStatus) {
    const NoTestCase& c = GetParam();
    std::vector<std::string> args = {"--batch", c.mode, "--report", "r.json"};
    if (std::string(c.profile).empty()) {
        // A disc with nothing where its descriptors should be.
        std::ofstream(dir / "zeros.iso", std::ios::binary) << std::string(400 * 2048, '\0');
        args.insert(args.end(), {"--cd", "zeros.iso"});
    } else {
        std::ofstream(dir / "drive.json") << c.profile;
        args.insert(args.end(), {"--sim", "drive.json"});
    }
    const auto run = RunTrevik(dir.path(), args);
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    const json r = Report();
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    EXPECT_EQ(r["steps"], json::array());
    EXPECT_EQ(r["exitCode"], c.status);
    EXPECT_EQ(r["endedEarly"], c.endedEarly != nullptr ? json(c.endedEarly) : json(nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Host, NoTest,
    testing::Values(
        NoTestCase{"NoDisc", "smart", R"({"preset": "52x", "faults": {"noDisc": true}})", 85,
                   "no test: 'Insert CD and press ENTER' still shown after 3 retries",
                   "'Insert CD and press ENTER' still shown after 3 retries"},
        NoTestCase{"BadVtoc", "fast", "", 86,
                   "no test: 'Bad VTOC - change CD and press ENTER' still shown after 3 retries",
                   "'Bad VTOC - change CD and press ENTER' still shown after 3 retries"},
        NoTestCase{"HardwareRefusesASmallDisc", "hardware",
                   R"({"preset": "52x", "disc": {"sectors": 100000}})", 84, "exit status: 84",
                   nullptr}),
    [](const testing::TestParamInfo<NoTestCase>& info) { return info.param.name; });

// Below 1,000 sectors the program tests any disc with EXPLORE: for a hardware run that is a
// refusal of the hardware test, not a drive that passed it.
TEST_F(Batch, HardwareOnADiscBelow1000SectorsIsRefused) {
    std::ofstream(dir / "drive.json") << R"({"preset": "52x", "disc": {"sectors": 900}})";
    const auto run =
        RunTrevik(dir.path(), {"--batch", "hardware", "--sim", "drive.json", "--report", "r.json"});
    EXPECT_EQ(run.exitCode, 84) << run.err;
    EXPECT_NE(run.err.find("trevik: the hardware test refused the disc: under 1000 sectors, it "
                           "was tested with EXPLORE\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("exit status: 84\n"), std::string::npos) << run.err;
    const json r = Report();
    EXPECT_EQ(r["exitCode"], 84);
    EXPECT_EQ(r["hardware"], nullptr);
}

// A box the batch cannot answer so that the test goes on ends the run before its result: the
// box is said on standard error as it appears, listed in the warnings, and is the reason.
struct StoppedByABoxCase {
    const char* name;
    std::vector<std::string> args;
    bool title;  // the title picture in the directory
    int status;
    const char* boxTitle;
    const char* text;
};

struct StoppedByABox : Batch, ::testing::WithParamInterface<StoppedByABoxCase> {};

TEST_P(StoppedByABox, SaysTheBoxAndReportsItAsTheReason) {
    const StoppedByABoxCase& c = GetParam();
    if (!c.title) {
        std::filesystem::remove(dir / "trevik30.vfx");
    }
    std::vector<std::string> args = {"--batch", "fast", "--demo", "--report", "r.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "progress");
        if (quiet) {
            args.push_back("--quiet");
        }
        const auto run = RunTrevik(dir.path(), args);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        // Quiet, the box is all standard error says; else it comes among the program's
        // console text.
        const std::string said = std::string("trevik: ") + c.boxTitle + ": " + c.text + "\n";
        EXPECT_EQ(run.err.find(said), quiet ? 0u : run.err.rfind(said)) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        const json r = Report();
        EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
        EXPECT_EQ(r["warnings"], json::array({c.text}));
        EXPECT_EQ(r["endedEarly"], std::string(c.boxTitle) + ": " + c.text);
        EXPECT_EQ(r["exitCode"], c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, StoppedByABox,
    testing::Values(
        StoppedByABoxCase{
            "NoTitlePicture", {}, false, 82, "ERROR", "VFX not found in current directory!"},
        // Enough heap for the transfer buffer, not for the menu's save-under.
        StoppedByABoxCase{
            "HeapTooSmall", {"--machine", "heap=230000"}, true, 2, "FATAL", "No memory to buffer"}),
    [](const testing::TestParamInfo<StoppedByABoxCase>& info) { return info.param.name; });

// How much of the demo disc each mode reads, from the drive's own trace: every sector any
// read request asked for, counted once. The user's guide (docs/guide.md) gives these figures in a
// table; no mode reads the whole disc.
TEST_F(Batch, EachModeReadsTheShareOfTheDiscTheReadmeGives) {
    const std::string readme =
        ReadFile(std::filesystem::path(TREVIK_SOURCE_DIR) / "docs" / "guide.md");
    for (const char* mode : {"fast", "smart", "full", "explore"}) {
        SCOPED_TRACE(mode);
        const auto run = RunTrevik(dir.path(), {"--batch", mode, "--demo", "--quiet", "--report",
                                                "r.json", "--trace-cd", "t.csv"});
        ASSERT_TRUE(run.exitCode == 81 || run.exitCode == 82) << run.err;
        std::ifstream in(dir / "t.csv");
        std::string line;
        std::getline(in, line);
        // Every request, and those the drive answered whole (result 0).
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        std::vector<std::pair<uint64_t, uint64_t>> delivered;
        while (std::getline(in, line)) {
            std::stringstream fields(line);
            std::string f[5];
            for (std::string& field : f) {
                std::getline(fields, field, ',');
            }
            if (f[1] == "read" || f[1] == "vtoc") {
                const uint64_t first = std::stoull(f[2]);
                ranges.emplace_back(first, first + std::stoull(f[3]));
                if (f[4] == "0") {
                    delivered.push_back(ranges.back());
                }
            }
        }
        const auto distinct = [](std::vector<std::pair<uint64_t, uint64_t>> spans, uint64_t limit) {
            std::sort(spans.begin(), spans.end());
            uint64_t sectors = 0;
            uint64_t covered = 0;  // the end of the sectors counted so far
            for (const auto& [first, whole] : spans) {
                const uint64_t end = std::min(whole, limit);
                const uint64_t from = std::max(first, covered);
                if (end > from) {
                    sectors += end - from;
                    covered = end;
                }
            }
            return sectors;
        };
        const uint64_t sectors = distinct(ranges, UINT64_MAX);
        const json r = Report();
        const uint64_t discSectors = r["disc"]["sectors"];
        ASSERT_EQ(discSectors, 332'850u);
        // The report's coverage: the sectors of the disc the drive delivered, each once.
        const uint64_t read = distinct(delivered, discSectors);
        EXPECT_LT(read, sectors) << "the demo's bad sectors are not counted";
        EXPECT_EQ(r["coverage"]["sectors"], read);
        EXPECT_EQ(r["coverage"]["of"], discSectors);
        EXPECT_DOUBLE_EQ(r["coverage"]["percent"].get<double>(),
                         static_cast<double>(read * 1000 / discSectors) / 10);
        std::string name = mode;
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        char row[96];
        std::snprintf(row, sizeof row, "| %s | %llu,%03llu | %.2f%% |", name.c_str(),
                      static_cast<unsigned long long>(sectors / 1000),
                      static_cast<unsigned long long>(sectors % 1000),
                      100.0 * static_cast<double>(sectors) / static_cast<double>(discSectors));
        EXPECT_NE(readme.find(row), std::string::npos) << row;
        EXPECT_LT(sectors * 10, discSectors) << "a sample, far from the whole disc";
    }
}

// `-` is standard output: the report (or the steps) alone, with the program's console text
// and the progress on standard error, so a pipe reads nothing but the JSON.
TEST_F(Batch, ADashWritesTheReportToStandardOutputAlone) {
    const auto before = std::chrono::system_clock::now();
    const auto run = RunTrevik(dir.path(), {"--batch", "smart", "--demo", "--report", "-"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_GE(run.exitCode, 80) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    const report::ReadReport back = report::FromJson(run.out);
    ASSERT_EQ(back.error, "") << run.out;
    EXPECT_EQ(report::ToJson(back.report), run.out);
    const json r = json::parse(run.out);
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    EXPECT_TRUE(r["verdict"].is_object());
    EXPECT_EQ(r["exitCode"], run.exitCode);
    EXPECT_EQ(r["clock"], "virtual");
    EXPECT_NE(run.err.find("normal shutdown..."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exit status: "), std::string::npos);

    // The start as local time with its offset: the same instant as the wall clock's.
    const std::string started = r["started"];
    std::tm local{};
    int offsetHours = 0;
    int offsetMinutes = 0;
    char sign = 0;
    ASSERT_EQ(started.size(), 25u) << started;
    ASSERT_EQ(std::sscanf(started.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &local.tm_year,
                          &local.tm_mon, &local.tm_mday, &local.tm_hour, &local.tm_min,
                          &local.tm_sec, &sign, &offsetHours, &offsetMinutes),
              9)
        << started;
    ASSERT_TRUE(sign == '+' || sign == '-') << started;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    const long offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600L + offsetMinutes * 60L);
    const auto at = std::chrono::system_clock::from_time_t(::timegm(&local) - offset);
    EXPECT_GE(at, std::chrono::floor<std::chrono::seconds>(before)) << started;
    EXPECT_LE(at, after) << started;

    // Quiet: standard error says nothing, standard output holds the report all the same.
    const auto quiet =
        RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--quiet", "--steps", "-"});
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(
        quiet.out.rfind("pass,sector,count,timeCs,timeUs,bytesPerSecond,requests,result\n", 0), 0u)
        << quiet.out;
    EXPECT_EQ(quiet.out.find("normal shutdown"), std::string::npos);

    // Both on standard output is a usage error, before anything runs.
    const auto both =
        RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--report", "-", "--steps", "-"});
    EXPECT_EQ(both.exitCode, 64);
    EXPECT_EQ(both.out, "");
    EXPECT_NE(both.err.find("trevik: '--steps -' and '--report -' both write to standard output\n"),
              std::string::npos)
        << both.err;

    // A key-script run's console text makes way too.
    const auto keys = RunTrevik(dir.path(), {"--sim", "52x", "--headless", "--report", "-",
                                             "--keys", "enter,enter,enter,wait:1500s,esc,enter"});
    ASSERT_EQ(keys.exitCode, 0) << keys.err;
    EXPECT_EQ(report::FromJson(keys.out).error, "") << keys.out;
    EXPECT_NE(keys.err.find("normal shutdown..."), std::string::npos) << keys.err;

    // As a shell pipes it.
    if (std::system("command -v jq >/dev/null 2>&1") == 0) {
        const auto piped = testing_support::RunProcess(
            "sh",
            {"-c", "'" + testing_support::TrevikBinary() +
                       "' --batch smart --demo --report - 2>/dev/null | jq -c .verdict"},
            dir.path());
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(json::parse(piped.out), r["verdict"]) << piped.out;
    }
}

TEST_F(Batch, ALostLogIsAWarningAndTheTestGoesOn) {
    const auto logged = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--report", "a.json"});
    std::filesystem::remove(dir / "trevik.log");
    std::filesystem::create_directory(dir / "trevik.log");
    const auto lost = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--report", "b.json"});
    EXPECT_EQ(lost.exitCode, logged.exitCode) << lost.err;
    const json a = Report("a.json");
    const json b = Report("b.json");
    EXPECT_EQ(a["warnings"], json::array());
    ASSERT_FALSE(b["warnings"].empty());
    for (const json& warning : b["warnings"]) {
        EXPECT_EQ(warning, "Log file not found...");
    }
    // The boxes take machine time, so the drive's times differ; what it reads does not.
    const auto sectors = [](const json& report) {
        std::vector<uint32_t> list;
        for (const json& step : report["steps"]) {
            list.push_back(step["sector"]);
        }
        return list;
    };
    const auto errorZones = [](const json& report) {
        std::vector<json> list;
        for (const json& zone : report["zones"]) {
            if (zone["kind"] == "error") {
                list.push_back(zone);
            }
        }
        return list;
    };
    EXPECT_EQ(sectors(b), sectors(a));
    EXPECT_EQ(errorZones(b), errorZones(a));
    EXPECT_EQ(b["verdict"], a["verdict"]);
}

// A report or steps file that cannot be opened is found before the test: the run ends with
// 73 at once, with no test run and nothing written; a FIFO with no reader is refused, not
// waited on.
TEST_F(Batch, AReportThatCannotBeOpenedGives73BeforeTheTest) {
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> outputs;
        std::string message;
    };
    const Case cases[] = {
        {{"--report", "none/r.json", "--steps", "s.csv"},
         "trevik: cannot write the report 'none/r.json': No such file or directory\n"},
        {{"--report", "r.json", "--steps", "folder"},
         "trevik: cannot write the steps file 'folder': it is a directory\n"},
        {{"--report", "fifo", "--steps", "s.csv"},
         "trevik: cannot write the report 'fifo': it is a FIFO that nobody reads\n"},
        {{"--report", "r.json", "--screenshot", "none/end.png"},
         "trevik: cannot write screenshot 'none/end.png': No such file or directory\n"},
        {{"--steps", "s.csv", "--screenshot", "folder"},
         "trevik: cannot write screenshot 'folder': it is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {
            "20", testing_support::TrevikBinary(), "--batch", "fast", "--demo", "--quiet"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const auto run = testing_support::RunProcess("timeout", args, dir.path());
        EXPECT_EQ(run.exitCode, 73);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "trevik.log")) << "the test never ran";
        EXPECT_FALSE(std::filesystem::exists(dir / "s.csv"));
        EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().filename().string().rfind(".r.json", 0), 0u);
            EXPECT_NE(entry.path().filename().string().rfind(".s.csv", 0), 0u);
        }
        for (const char* name : {"trevik.log", "s.csv", "r.json"}) {
            std::filesystem::remove(dir / name);
        }
    }
}

TEST_F(Batch, AKeyScriptRunWritesTheReportToo) {
    const auto run = RunTrevik(dir.path(), {"--sim", "52x", "--headless", "--report", "r.json",
                                            "--keys", "enter,enter,enter,wait:1500s,esc,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json r = Report();
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    EXPECT_EQ(r["mode"], "headless");
    EXPECT_EQ(r["plan"], "FAST MODE - one pass quick test");
    EXPECT_EQ(r["passes"][0]["name"], "WALKER");
    EXPECT_TRUE(r["verdict"].is_object());
}

// A disc whose title and maker are outside ASCII: the program shows and logs their bytes as
// code page 437, and the report holds the same characters as UTF-8.
TEST_F(Batch, ADiscTextOutsideAsciiReachesTheReportAsItsCodePage) {
    // The profile's texts are UTF-8, so the disc's bytes are those of "CAF\u00c9 \u2502": C3 89
    // and E2 94 82 among them, which code page 437 shows as box lines and letters.
    const std::string title = "CAF\xc3\x89 \xe2\x94\x82";
    const std::string maker = "\xc3\xa9t\xc3\xa9";
    std::ofstream(dir / "drive.json")
        << R"({"preset": "52x", "disc": {"sectors": 60000, "title": ")" << title
        << R"(", "preparer": ")" << maker << R"("}})";
    const auto run =
        RunTrevik(dir.path(), {"--batch", "fast", "--sim", "drive.json", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json r = Report();
    EXPECT_EQ(testing_support::CheckSchema(r, Schema()), "");
    const std::vector<std::string> log = LogLines(dir / "trevik.log");
    const auto logged = [&log](const std::string& prefix) {
        for (const std::string& line : log) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        return std::string("(not logged)");
    };
    // The log has the disc's own bytes, padded.
    const std::string loggedTitle = logged("CD TITLE: ");
    EXPECT_EQ(loggedTitle.rfind(title, 0), 0u) << loggedTitle;
    const std::string loggedMaker = logged("CD MAKER: ");
    EXPECT_EQ(loggedMaker.rfind(maker, 0), 0u) << loggedMaker;
    EXPECT_EQ(r["disc"]["title"], testing_support::IconvCp437(loggedTitle));
    EXPECT_EQ(r["disc"]["maker"], testing_support::IconvCp437(loggedMaker));
    EXPECT_EQ(r["disc"]["title"].get<std::string>().rfind(
                  "CAF\xe2\x94\x9c\xc3\xab \xce\x93\xc3\xb6\xc3\xa9", 0),
              0u);
}

TEST(ReportSchema, RefusesAReportThatBreaksIt) {
    json good = {{"kind", "error"}, {"first", 10}, {"length", 32}, {"files", json::array()}};
    const json& zone = Schema()["properties"]["zones"]["items"];
    EXPECT_EQ(testing_support::CheckSchema(good, zone), "");
    struct Case {
        const char* key;
        json value;
        const char* error;
    };
    const Case cases[] = {
        {"kind", "slow", "$.kind: \"slow\" not in"},
        {"first", -1, "$.first: below the minimum"},
        {"length", "32", "$.length: not of type"},
    };
    for (const Case& c : cases) {
        json bad = good;
        bad[c.key] = c.value;
        EXPECT_EQ(testing_support::CheckSchema(bad, zone).rfind(c.error, 0), 0u) << c.key;
    }
    good.erase("files");
    EXPECT_EQ(testing_support::CheckSchema(good, zone), "$: no key \"files\"");
}

}  // namespace
