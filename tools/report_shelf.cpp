// trevik-report --db FILE: the discs of a shelf, one disc's history and its plot, the discs that
// are decaying, and every stored report written back out (docs/shelf.md, "What the shelf
// tells"). The database is only read: it is opened read-only and never created or migrated.

#include "report_shelf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/output_check.h"
#include "host/output_file.h"
#include "host/shelf_query.h"
#include "host/terminal_text.h"
#include "plot/history_plot.h"
#include "plot/plot.h"
#include "report/compare.h"
#include "report/report_json.h"

namespace report_tool {

const char* const kShelfUsage =
    "       trevik-report --db FILE --discs\n"
    "       trevik-report --db FILE --history DISC [--plot FILE.png|.svg|.pdf]\n"
    "       trevik-report --db FILE --decaying [--since DATE]\n"
    "       trevik-report --db FILE --export DIR\n";

const char* const kShelfHelp =
    "\n"
    "--db FILE reads the shelf of runs that trevik --db records; it never writes it.\n"
    "--discs lists every disc: its identifier, title, runs, last run, last verdict and trend\n"
    "(first run, no worse, slower, worse, not comparable: its last run against the one before\n"
    "of that mode). --history DISC (its identifier, or a unique start of it) lists its runs and\n"
    "what changed from the run before of the same mode; --plot draws its areas run by run.\n"
    "--decaying lists the discs whose error zones or bad areas grew or whose verdict worsened\n"
    "(worse), or whose slow or unstable zones grew (slower): each disc's latest run of a mode\n"
    "against the run before it, or with --since DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC)\n"
    "against its last run that ended before DATE. --export DIR writes every stored report to\n"
    "DIR as ID-YYYYMMDDTHHMMSSZ.json, never over a file.\n"
    "Exit status: 0 done (--decaying: no disc worse or slower); 1 --decaying found a disc\n"
    "worse; 3 --decaying found none worse but one or more slower; 64 a bad command line; 65 a\n"
    "file that is not a database, is damaged, has a newer schema or holds no shelf; 66 a\n"
    "database that is missing or cannot be read, or a disc not on the shelf; 73 a file that\n"
    "cannot be written.\n";

namespace {

constexpr int kExitDone = 0;
constexpr int kExitWorse = 1;
// --decaying: no disc worse, but one or more slower (a slow or unstable zone new or grown).
constexpr int kExitSlower = 3;
constexpr int kExitUsage = 64;
constexpr int kExitRefused = 65;
constexpr int kExitNoInput = 66;
constexpr int kExitCannotWrite = 73;

// A disc's identifier: 12 lowercase hex digits.
constexpr size_t kIdDigits = 12;
// A run's end as the shelf keeps it: "YYYY-MM-DDTHH:MM:SSZ".
constexpr size_t kStampChars = 20;
// --export tries ID-DATE-2.json ... up to this before it gives up on a name.
constexpr int kMaxNameSuffix = 10'000;

// A line of what came from the disc and the database, escaped for the terminal.
void Print(const std::string& line) {
    std::printf("%s\n", host::TerminalText(line).c_str());
}

bool IsHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// The form the shelf keeps a run's end in, checked field by field.
bool IsStamp(std::string_view s) {
    if (s.size() != kStampChars || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s[19] != 'Z') {
        return false;
    }
    for (const size_t at : {0u, 5u, 8u, 11u, 14u, 17u}) {
        if (!IsDigits(s.substr(at, at == 0 ? 4 : 2))) {
            return false;
        }
    }
    const int year = Number(s.substr(0, 4));
    const int month = Number(s.substr(5, 2));
    const int day = Number(s.substr(8, 2));
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= days && Number(s.substr(11, 2)) < 24 && Number(s.substr(14, 2)) < 60 &&
           Number(s.substr(17, 2)) < 60;
}

// --since's DATE as a run's end is kept, or nothing: a day (its start, UTC), or a time in UTC
// ("Z" or "+00:00").
std::optional<std::string> SinceStamp(std::string_view text) {
    std::string stamp(text);
    if (stamp.size() == 10) {
        stamp += "T00:00:00Z";
    } else if (stamp.size() == 25 && stamp.ends_with("+00:00")) {
        stamp = stamp.substr(0, 19) + "Z";
    }
    return IsStamp(stamp) ? std::optional<std::string>(stamp) : std::nullopt;
}

// A text of the report on one line: the screen's padding trimmed and its runs of blanks made
// one.
std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::string TitleOf(const host::ShelfDiscRow& disc) {
    const std::string title = disc.title ? OneLine(*disc.title) : std::string();
    return title.empty() ? "(no title)" : "\"" + title + "\"";
}

std::string VerdictOf(const host::ShelfRunRow& run) {
    std::string verdict;
    if (run.verdict) {
        verdict = OneLine(*run.verdict + " " + run.verdictDetail.value_or(""));
    }
    const std::string exit = "exit " + std::to_string(run.exitStatus);
    return verdict.empty() ? exit : verdict + " (" + exit + ")";
}

std::string SourceOf(const host::ShelfRunRow& run) {
    std::string source = run.sourceKind;
    const std::string& what = !run.sourceProfile.empty() ? run.sourceProfile
                              : !run.sourcePath.empty()  ? run.sourcePath
                                                         : run.sourceName;
    if (!what.empty()) {
        source += " " + what;
    }
    const std::string drive =
        OneLine(run.driveVendor + " " + run.driveModel + " " + run.driveRevision);
    if (!drive.empty()) {
        source += " (" + drive + ")";
    }
    return source;
}

const char* KindName(const std::string& kind) {
    if (kind == "error") {
        return "error zone";
    }
    if (kind == "unstable") {
        return "unstable zone";
    }
    if (kind == "bad") {
        return "bad area";
    }
    return "slow zone";
}

std::string ChangeText(const report::ZoneChange& z) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s at sector %" PRIu64 ", %" PRIu64 " sectors",
                  KindName(z.kind), z.change.c_str(), z.first, z.sectors);
    std::string text = line;
    if (z.change == "grown" || z.change == "shrunk") {
        text +=
            " (" + std::string(z.change == "grown" ? "+" : "-") + std::to_string(z.changed) + ")";
    }
    for (size_t i = 0; i < z.files.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + z.files[i];
    }
    return text;
}

bool Grew(const report::ZoneChange& z) {
    return z.change == "new" || z.change == "grown";
}

// One run against an earlier one of its mode, in a word: "worse" (the comparison's own: an
// error zone or bad area new or grown, or a worse verdict), "slower" (not worse, but a slow or
// unstable zone new or grown), "no worse", or "not comparable" (different discs by their
// reports, or a report that does not read back).
struct Judgement {
    std::string word;
    std::string why;  // for "not comparable"
    report::Comparison comparison;
    bool Decaying() const { return word == "worse" || word == "slower"; }
};

// The shelf opened, its runs read, and the reports parsed as they are needed.
class ShelfView {
  public:
    explicit ShelfView(std::unique_ptr<host::ShelfReader> reader) : reader_(std::move(reader)) {}

    bool Load(std::string& error) {
        std::vector<host::ShelfDiscRow> discs;
        if (!reader_->Discs(discs, error) || !reader_->Runs(runs_, error)) {
            return false;
        }
        for (host::ShelfDiscRow& disc : discs) {
            discs_.emplace(disc.id, std::move(disc));
        }
        return true;
    }

    const std::vector<host::ShelfRunRow>& Runs() const { return runs_; }
    const std::map<std::string, host::ShelfDiscRow>& Discs() const { return discs_; }

    host::ShelfDiscRow Disc(const std::string& id) const {
        const auto found = discs_.find(id);
        return found != discs_.end() ? found->second : host::ShelfDiscRow{id, {}, {}, {}};
    }

    // The runs of each disc, in order.
    std::map<std::string, std::vector<const host::ShelfRunRow*>> ByDisc() const {
        std::map<std::string, std::vector<const host::ShelfRunRow*>> runs;
        for (const host::ShelfRunRow& run : runs_) {
            runs[run.discId].push_back(&run);
        }
        return runs;
    }

    // The run's report, or null with why.
    const report::RunReport* Report(int64_t runId, std::string& why) {
        auto found = reports_.find(runId);
        if (found == reports_.end()) {
            std::string error;
            const std::optional<std::string> json = reader_->ReportOf(runId, error);
            report::ReadReport read;
            if (json) {
                read = report::FromJson(*json);
            } else {
                read.error = error;
            }
            found = reports_.emplace(runId, std::move(read)).first;
        }
        if (!found->second.error.empty()) {
            why = "the report of run " + std::to_string(runId) +
                  " does not read back: " + found->second.error;
            return nullptr;
        }
        return &found->second.report;
    }

    // The run's report byte for byte as stored.
    std::optional<std::string> StoredReport(int64_t runId, std::string& error) {
        return reader_->ReportOf(runId, error);
    }

    Judgement Judge(const host::ShelfRunRow& earlier, const host::ShelfRunRow& later) {
        Judgement j;
        std::string why;
        const report::RunReport* a = Report(earlier.id, why);
        const report::RunReport* b = a != nullptr ? Report(later.id, why) : nullptr;
        if (b == nullptr) {
            j.word = "not comparable";
            j.why = why;
            return j;
        }
        j.comparison = report::Compare(*a, *b);
        const report::Comparison& c = j.comparison;
        if (!c.notComparable.empty()) {
            j.word = "not comparable";
            j.why = c.notComparable;
        } else if (c.worse) {
            j.word = "worse";
        } else if (std::any_of(c.changes.begin(), c.changes.end(), Grew)) {
            j.word = "slower";
        } else {
            j.word = "no worse";
        }
        return j;
    }

  private:
    std::unique_ptr<host::ShelfReader> reader_;
    std::vector<host::ShelfRunRow> runs_;
    std::map<std::string, host::ShelfDiscRow> discs_;
    std::map<int64_t, report::ReadReport> reports_;
};

// The run before runs[at] of its mode, or null.
const host::ShelfRunRow* PreviousOfMode(const std::vector<const host::ShelfRunRow*>& runs,
                                        size_t at) {
    for (size_t i = at; i-- > 0;) {
        if (runs[i]->mode == runs[at]->mode) {
            return runs[i];
        }
    }
    return nullptr;
}

int ListDiscs(ShelfView& shelf) {
    const auto byDisc = shelf.ByDisc();
    for (const auto& [id, disc] : shelf.Discs()) {
        std::string line = id + " " + TitleOf(disc);
        const auto found = byDisc.find(id);
        if (found == byDisc.end()) {
            Print(line + ": no runs");
            continue;
        }
        const std::vector<const host::ShelfRunRow*>& runs = found->second;
        const host::ShelfRunRow& last = *runs.back();
        const host::ShelfRunRow* previous = PreviousOfMode(runs, runs.size() - 1);
        const std::string trend = previous ? shelf.Judge(*previous, last).word : "first run";
        line += ": " + std::to_string(runs.size()) + (runs.size() == 1 ? " run" : " runs") +
                ", last " + last.ended + " " + last.mode + ", " + VerdictOf(last) + ", " + trend;
        Print(line);
    }
    std::printf("discs: %zu\n", shelf.Discs().size());
    return kExitDone;
}

// The key figures of a run from its report.
std::string FiguresOf(const report::RunReport& r) {
    const auto sectors = [](const auto& zones) {
        uint64_t total = 0;
        for (const auto& z : zones) {
            total += z.sectors;
        }
        return total;
    };
    char text[200];
    if (r.read) {
        std::snprintf(text, sizeof text,
                      "finished %" PRIu64 " of %" PRIu64 " sectors, bad areas: %zu (%" PRIu64
                      " sectors), slow zones: %zu (%" PRIu64 " sectors)",
                      r.read->coverage.finished, r.read->sectors, r.read->badAreas.size(),
                      sectors(r.read->badAreas), r.read->slowZones.size(),
                      sectors(r.read->slowZones));
        return text;
    }
    if (r.hardware) {
        return std::to_string(r.hardware->figures.size()) + " hardware figures";
    }
    const std::vector<report::Zone>& zones = r.mergedZones.empty() ? r.zones : r.mergedZones;
    size_t count[2] = {0, 0};
    uint64_t length[2] = {0, 0};
    for (const report::Zone& z : zones) {
        const size_t k = z.kind == "error" ? 0 : 1;
        ++count[k];
        length[k] += z.length;
    }
    std::snprintf(text, sizeof text,
                  "error zones: %zu (%" PRIu64 " sectors), unstable zones: %zu (%" PRIu64
                  " sectors)",
                  count[0], length[0], count[1], length[1]);
    std::string figures = text;
    if (r.coverage) {
        figures += ", read " + std::to_string(r.coverage->sectors) +
                   (r.coverage->of ? " of " + std::to_string(*r.coverage->of) : std::string()) +
                   " sectors";
    }
    return figures;
}

std::vector<plot::HistoryArea> AreasOf(const report::RunReport& r) {
    std::vector<plot::HistoryArea> areas;
    if (r.read) {
        for (const report::ReadZone& z : r.read->badAreas) {
            areas.push_back({plot::HistoryKind::Bad, z.first, z.sectors});
        }
        for (const report::ReadZone& z : r.read->slowZones) {
            areas.push_back({plot::HistoryKind::Slow, z.first, z.sectors});
        }
    }
    for (const report::Zone& z : r.mergedZones.empty() ? r.zones : r.mergedZones) {
        areas.push_back({z.kind == "error" ? plot::HistoryKind::Error : plot::HistoryKind::Unstable,
                         z.first, z.length});
    }
    return areas;
}

int History(ShelfView& shelf, const std::string& wanted, const std::string& plotPath) {
    std::vector<std::string> matches;
    for (const auto& [id, disc] : shelf.Discs()) {
        if (id.starts_with(wanted)) {
            matches.push_back(id);
        }
    }
    if (matches.empty()) {
        Say("no disc '" + wanted + "' on the shelf");
        return kExitNoInput;
    }
    if (matches.size() > 1) {
        Say("'" + wanted + "' begins " + std::to_string(matches.size()) +
            " discs' identifiers: give more of it");
        return kExitUsage;
    }
    const host::ShelfDiscRow disc = shelf.Disc(matches[0]);
    std::vector<const host::ShelfRunRow*> runs = shelf.ByDisc()[disc.id];
    Print("disc " + disc.id + " " + TitleOf(disc) + ": " + std::to_string(runs.size()) +
          (runs.size() == 1 ? " run" : " runs"));
    std::vector<plot::HistoryRow> rows;
    // The plot spans the sectors the runs read (the shelf's own size of a disc read by the read
    // test is its medium's capacity).
    uint64_t discSectors = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const host::ShelfRunRow& run = *runs[i];
        std::string line = "run " + std::to_string(i + 1) + ": " + run.ended + " " + run.mode +
                           ", " + SourceOf(run) + ": " + VerdictOf(run);
        std::string why;
        const report::RunReport* r = shelf.Report(run.id, why);
        Print(line + "; " + (r != nullptr ? FiguresOf(*r) : why));
        if (r != nullptr) {
            rows.push_back({run.ended + " " + run.mode, AreasOf(*r)});
            if (r->read) {
                discSectors = std::max(discSectors, r->read->sectors);
            } else if (r->coverage && r->coverage->of) {
                discSectors = std::max(discSectors, *r->coverage->of);
            }
        } else {
            rows.push_back({run.ended + " " + run.mode, {}});
        }
        const host::ShelfRunRow* previous = PreviousOfMode(runs, i);
        if (previous == nullptr) {
            continue;
        }
        const size_t number =
            static_cast<size_t>(std::find(runs.begin(), runs.end(), previous) - runs.begin()) + 1;
        const Judgement j = shelf.Judge(*previous, run);
        Print("  against run " + std::to_string(number) + ": " + j.word +
              (j.why.empty() ? "" : ": " + j.why));
        for (const report::ZoneChange& z : j.comparison.changes) {
            Print("    " + ChangeText(z));
        }
        if (j.comparison.worseVerdict) {
            Print("    verdict worse: exit " + std::to_string(j.comparison.exitA) + " then " +
                  std::to_string(j.comparison.exitB));
        }
    }
    if (plotPath.empty()) {
        return kExitDone;
    }
    const plot::Drawn drawn =
        plot::DrawHistory("disc " + disc.id + " " + TitleOf(disc), discSectors, rows,
                          *plot::FormatOf(plotPath), plot::HistorySize(rows.size()));
    const std::string error = drawn.error.empty() ? WriteWhole(plotPath, drawn.bytes) : drawn.error;
    if (!error.empty()) {
        Say("cannot write the plot '" + plotPath + "': " + error);
        return kExitCannotWrite;
    }
    return kExitDone;
}

int Decaying(ShelfView& shelf, const std::optional<std::string>& since) {
    size_t judged = 0, worse = 0, slower = 0, notComparable = 0;
    for (const auto& [id, all] : shelf.ByDisc()) {
        // Each mode of the disc on its own, in the order of its first run.
        std::vector<std::string> modes;
        for (const host::ShelfRunRow* run : all) {
            if (std::find(modes.begin(), modes.end(), run->mode) == modes.end()) {
                modes.push_back(run->mode);
            }
        }
        for (const std::string& mode : modes) {
            std::vector<const host::ShelfRunRow*> runs;
            std::copy_if(all.begin(), all.end(), std::back_inserter(runs),
                         [&](const host::ShelfRunRow* r) { return r->mode == mode; });
            const host::ShelfRunRow* latest = runs.back();
            const host::ShelfRunRow* earlier = nullptr;
            if (!since) {
                earlier = runs.size() > 1 ? runs[runs.size() - 2] : nullptr;
            } else {
                for (const host::ShelfRunRow* r : runs) {
                    if (r->ended < *since) {
                        earlier = r;
                    }
                }
            }
            if (earlier == nullptr || earlier == latest) {
                continue;
            }
            ++judged;
            const Judgement j = shelf.Judge(*earlier, *latest);
            if (j.word == "not comparable") {
                ++notComparable;
            }
            if (!j.Decaying()) {
                continue;
            }
            ++(j.word == "worse" ? worse : slower);
            std::string what;
            for (const report::ZoneChange& z : j.comparison.changes) {
                if (Grew(z)) {
                    what += (what.empty() ? "" : "; ") + ChangeText(z);
                }
            }
            if (j.comparison.worseVerdict) {
                what += (what.empty() ? "" : "; ") + std::string("verdict worse: exit ") +
                        std::to_string(j.comparison.exitA) + " then " +
                        std::to_string(j.comparison.exitB);
            }
            Print(id + " " + TitleOf(shelf.Disc(id)) + " " + mode + ": " + earlier->ended + " to " +
                  latest->ended + ": " + j.word + ": " + what);
        }
    }
    std::printf("judged: %zu, worse: %zu, slower: %zu, not comparable: %zu\n", judged, worse,
                slower, notComparable);
    if (worse > 0) {
        return kExitWorse;
    }
    return slower > 0 ? kExitSlower : kExitDone;
}

// Writes bytes whole into the new file name in the folder dir; 0 or errno. A file that could
// not be written whole is removed.
int WriteNew(int dir, const std::string& name, const std::string& bytes) {
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(dir, name.c_str(), 0);
    }
    return error;
}

// Puts bytes into the folder dir under the first of base.json, base-2.json ... that is not
// taken, never over a file; 0 or errno, and the name tried last. The bytes are written whole
// under a hidden name of this process first and then renamed to their name (never over one),
// so a process stopped half way leaves no report that is cut short under a report's name. A
// file system that cannot rename without replacing gets each name written directly.
int ExportOne(int dir, const std::string& base, const std::string& bytes, std::string& name) {
    const auto nameOf = [&](int n) {
        return base + (n == 1 ? "" : "-" + std::to_string(n)) + ".json";
    };
    const std::string partial = "." + base + "." + std::to_string(::getpid()) + ".partial";
    ::unlinkat(dir, partial.c_str(), 0);  // one left by an earlier process of this number
    name = nameOf(1);
    if (const int error = WriteNew(dir, partial, bytes); error != 0) {
        return error;
    }
    int result = EEXIST;
    for (int n = 1; result == EEXIST && n <= kMaxNameSuffix; ++n) {
        name = nameOf(n);
        result =
            ::renameat2(dir, partial.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    if (result == 0) {
        return 0;
    }
    ::unlinkat(dir, partial.c_str(), 0);
    if (result != EINVAL && result != ENOSYS && result != EOPNOTSUPP) {
        return result;
    }
    result = EEXIST;
    for (int n = 1; result == EEXIST && n <= kMaxNameSuffix; ++n) {
        name = nameOf(n);
        result = WriteNew(dir, name, bytes);
    }
    return result;
}

int Export(ShelfView& shelf, const std::string& dirPath) {
    if (::mkdir(dirPath.c_str(), 0777) != 0 && errno != EEXIST) {
        Say("cannot make the folder '" + dirPath + "': " + std::strerror(errno));
        return kExitCannotWrite;
    }
    const int dir = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Say("cannot open the folder '" + dirPath + "': " + std::strerror(errno));
        return kExitCannotWrite;
    }
    // In the order they were recorded: of two runs of one disc that ended in one second, the
    // later one gets the -2.
    std::vector<const host::ShelfRunRow*> runs;
    for (const host::ShelfRunRow& run : shelf.Runs()) {
        runs.push_back(&run);
    }
    std::sort(runs.begin(), runs.end(),
              [](const host::ShelfRunRow* a, const host::ShelfRunRow* b) { return a->id < b->id; });
    size_t written = 0;
    int status = kExitDone;
    for (const host::ShelfRunRow* run : runs) {
        // The name comes from the identifier and the date alone, both checked: nothing else of
        // the database reaches the file system.
        if (run->discId.size() != kIdDigits || !IsHex(run->discId) || !IsStamp(run->ended)) {
            Say("run " + std::to_string(run->id) +
                " has no disc identifier or end time to name its file: not written");
            status = kExitCannotWrite;
            continue;
        }
        std::string stamp;
        for (const char c : run->ended) {
            if (c != '-' && c != ':') {
                stamp += c;
            }
        }
        const std::string base = run->discId + "-" + stamp;
        std::string error;
        const std::optional<std::string> bytes = shelf.StoredReport(run->id, error);
        if (!bytes) {
            Say(error);
            status = kExitCannotWrite;
            continue;
        }
        std::string name;
        if (const int result = ExportOne(dir, base, *bytes, name); result != 0) {
            Say("cannot write '" + dirPath + "/" + name + "': " + std::strerror(result));
            ::close(dir);
            std::printf("reports written: %zu\n", written);
            return kExitCannotWrite;
        }
        ++written;
    }
    ::close(dir);
    std::printf("reports written: %zu\n", written);
    return status;
}

int Usage(const std::string& why) {
    if (!why.empty()) {
        Say(why);
    }
    std::fputs("usage:\n", stderr);
    std::fputs(kShelfUsage, stderr);
    return kExitUsage;
}

}  // namespace

void Say(const std::string& message) {
    std::fprintf(stderr, "trevik-report: %s\n", host::TerminalText(message).c_str());
}

std::string WriteWhole(const std::string& path, const std::string& bytes) {
    std::string error;
    std::unique_ptr<host::OutputFile> file = host::OutputFile::Open(path, error);
    if (file == nullptr) {
        return error;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file->Stream());
    return file->Commit();
}

int RunShelf(int argc, char** argv) {
    std::string db, history, plotPath, exportDir, since;
    bool discs = false, decaying = false, sinceGiven = false;
    int actions = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '\0';
        if (arg == "--db" && hasValue && db.empty()) {
            db = argv[++i];
        } else if (arg == "--discs" && !discs) {
            discs = true;
            ++actions;
        } else if (arg == "--decaying" && !decaying) {
            decaying = true;
            ++actions;
        } else if (arg == "--history" && hasValue && history.empty()) {
            history = argv[++i];
            ++actions;
        } else if (arg == "--export" && hasValue && exportDir.empty()) {
            exportDir = argv[++i];
            ++actions;
        } else if (arg == "--plot" && hasValue && plotPath.empty()) {
            plotPath = argv[++i];
        } else if (arg == "--since" && hasValue && !sinceGiven) {
            since = argv[++i];
            sinceGiven = true;
        } else {
            return Usage("'" + std::string(arg) + "': not an option of the shelf's commands");
        }
    }
    if (db.empty() || actions != 1) {
        return Usage("--db FILE takes one of --discs, --history DISC, --decaying, --export DIR");
    }
    if (!plotPath.empty() && history.empty()) {
        return Usage("--plot belongs to --history");
    }
    if (sinceGiven && !decaying) {
        return Usage("--since belongs to --decaying");
    }
    std::optional<std::string> sinceStamp;
    if (sinceGiven && !(sinceStamp = SinceStamp(since))) {
        return Usage("--since: '" + since +
                     "' is not a date: expected YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)");
    }
    std::string wanted = history;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!history.empty() && (wanted.size() > kIdDigits || !IsHex(wanted))) {
        return Usage("--history: '" + history +
                     "' is not a disc's identifier: expected up to 12 hex digits");
    }
    if (!plotPath.empty()) {
        if (!plot::FormatOf(plotPath)) {
            return Usage("--plot: '" + plotPath + "' is not a .png, .svg or .pdf file by its name");
        }
        if (host::SameFile(plotPath, db)) {
            return Usage("'" + plotPath + "' would overwrite the database '" + db + "'");
        }
    }

    host::ShelfReaderOpenResult opened = host::ShelfReader::Open(db);
    if (opened.status != host::ShelfReadStatus::Ok) {
        Say(opened.error);
        return opened.status == host::ShelfReadStatus::Refused ? kExitRefused : kExitNoInput;
    }
    ShelfView shelf(std::move(opened.reader));
    if (std::string error; !shelf.Load(error)) {
        Say(error);
        return kExitNoInput;
    }
    if (discs) {
        return ListDiscs(shelf);
    }
    if (!history.empty()) {
        return History(shelf, wanted, plotPath);
    }
    if (decaying) {
        return Decaying(shelf, sinceStamp);
    }
    return Export(shelf, exportDir);
}

}  // namespace report_tool
