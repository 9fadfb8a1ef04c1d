// Whole surface tests of the real binary on the simulated drive: the log entry of each plan,
// line by line, with every time and rate it reports checked against the drive's trace, the
// zones against the demo disc's own bad and slow sectors, and a scan stopped by the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pc/cd/sim_profile.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

struct Row {
    double startMs = 0;
    uint32_t sector = 0;
    uint32_t count = 0;
    double durationMs = 0;
    double EndMs() const { return startMs + durationMs; }
};

std::vector<Row> ReadTrace(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f[6];
        for (std::string& field : f) {
            std::getline(fields, field, ',');
        }
        if (f[1] == "read") {
            rows.push_back({std::stod(f[0]), static_cast<uint32_t>(std::stoul(f[2])),
                            static_cast<uint32_t>(std::stoul(f[3])), std::stod(f[5])});
        }
    }
    return rows;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// The reads of each scan, in order: a scan opens with its one-sector readiness check; the
// LEADOUT's 30 sectors and the program's one-sector reads outside the scans are left out.
std::vector<std::vector<Row>> Scans(const std::vector<Row>& rows, size_t firstScanRow) {
    std::vector<std::vector<Row>> scans;
    for (size_t i = firstScanRow; i < rows.size(); ++i) {
        if (rows[i].count == 1) {
            scans.emplace_back();
            continue;  // the readiness check is not timed
        }
        if (!scans.empty()) {
            scans.back().push_back(rows[i]);
        }
    }
    while (!scans.empty() && scans.back().empty()) {
        scans.pop_back();  // the read at sector 1000 after the test
    }
    return scans;
}

double SpanSeconds(const std::vector<Row>& scan) {
    return (scan.back().EndMs() - scan.front().startMs) / 1000;
}

// Whole seconds as the program keeps them; near a whole second the clock's steps may land on
// either side.
void ExpectWholeSeconds(long measured, double truth, const char* what) {
    const double fraction = truth - std::floor(truth);
    if (fraction < 0.02 || fraction > 0.98) {
        EXPECT_NEAR(measured, std::lround(truth), 1) << what << " " << truth;
    } else {
        EXPECT_EQ(measured, static_cast<long>(std::floor(truth))) << what << " " << truth;
    }
}

struct Zone {
    bool unstable;
    uint32_t first;
    int32_t length;
};

struct Entry {
    std::vector<std::string> lines;  // from the mode line to the separator
    std::vector<Zone> zones;
    long seconds = -1;
    long rate = -1;  // -1: not computed
    long errors = -1;
    long unstables = -1;
};

// The numbers of a line that has the format's fixed text around them; false when the line is
// not of that format. sscanf's literal characters and %n make the match exact.
bool Match(const std::string& line, const char* format, long* first, long* second) {
    int consumed = -1;
    const int fields = second != nullptr
                           ? std::sscanf(line.c_str(), format, first, second, &consumed)
                           : std::sscanf(line.c_str(), format, first, &consumed);
    return fields == (second != nullptr ? 2 : 1) && consumed == static_cast<int>(line.size());
}

Entry ParseEntry(const std::string& log, const std::string& modeLine) {
    Entry entry;
    bool in = false;
    for (const std::string& line : Lines(log)) {
        in = in || line == modeLine;
        if (!in) {
            continue;
        }
        entry.lines.push_back(line);
        long a = 0;
        long b = 0;
        if (Match(line, "UNSTABLE: sect %ld (zone +%ld sectors)%n", &a, &b)) {
            entry.zones.push_back({true, static_cast<uint32_t>(a), static_cast<int32_t>(b)});
        } else if (Match(line, "ERRORS: sect %ld (zone +%ld sectors)%n", &a, &b)) {
            entry.zones.push_back({false, static_cast<uint32_t>(a), static_cast<int32_t>(b)});
        } else if (Match(line, "TEST TIME:%lds, AVERAGE TRANSFER:%ld Kb/s%n", &a, &b)) {
            entry.seconds = a;
            entry.rate = b;
        } else if (Match(line, "TEST TIME:%lds, AVERAGE TRANSFER NOT COMPUTED%n", &a, nullptr)) {
            entry.seconds = a;
        } else if (Match(line, "SUMMARY: FATAL ERRORS:%ld, UNSTABLE TRACKS:%ld%n", &a, &b)) {
            entry.errors = a;
            entry.unstables = b;
        }
        if (line == std::string(55, '\xC4')) {
            break;
        }
    }
    return entry;
}

// The lines of an entry without the zone list, whose figures come from the drive.
std::vector<std::string> WithoutZones(const Entry& entry) {
    std::vector<std::string> lines;
    for (const std::string& line : entry.lines) {
        if (line.rfind("UNSTABLE: sect", 0) != 0 && line.rfind("ERRORS: sect", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct SurfaceRun : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::CopyTitlePicture(dir.path()); }

    // Title, warning, the menu icon menuRights to the right, the test, a key at the report,
    // then EXIT TEST and the closing screen.
    testing_support::ProcessResult Run(const std::string& sim, int menuRights,
                                       const std::string& during = "wait:1500s") {
        std::string keys = "enter,enter,";
        for (int i = 0; i < menuRights; ++i) {
            keys += "right,";
        }
        keys += "enter," + during + ",shot:report.png,esc,enter";
        return RunTrevik(dir.path(),
                         {"--sim", sim, "--headless", "--trace-cd", "trace.csv", "--keys", keys});
    }
    std::string Log() { return testing_support::ReadFile(dir / "trevik.log"); }
    std::vector<Row> Trace() { return ReadTrace(dir / "trace.csv"); }
};

// The row of the LEADOUT read: the test's first 30-sector read; the scans follow it.
size_t LeadoutRow(const std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].count == 30) {
            return i;
        }
    }
    return rows.size();
}

// The identifier fields of the panel: 32 bytes of the title, 34 of the maker.
std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

struct SmartOnPreset : SurfaceRun, ::testing::WithParamInterface<std::string> {};

TEST_P(SmartOnPreset, TimeAndRateAreTheDrivesOwn) {
    const auto run = Run(GetParam(), 1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Entry entry = ParseEntry(Log(), "SMART MODE - standard 2-phase test");
    const std::vector<std::string> expected = {
        "SMART MODE - standard 2-phase test",
        "CD TITLE: " + Padded("TREVIK_SIMULATED_DISC", 32),
        "CD MAKER: " + Padded("TREVIK SYNTHETIC DISC BUILDER", 34),
        "REC.DATE: 14-MAY-1997",
        "CD SIZE : 332850 sec (665700 Kb) - 98% room used",
        "SESSIONS: 1 ",
        "LEADOUT: OK",
        "FLUSH: TEST COMPLETED.",
        "WALKER: TEST COMPLETED.",
        "TEST TIME:" + std::to_string(entry.seconds) +
            "s, AVERAGE TRANSFER:" + std::to_string(entry.rate) + " Kb/s",
        "SUMMARY: FATAL ERRORS:0, UNSTABLE TRACKS:" + std::to_string(entry.unstables),
        entry.unstables >= 3
            ? "RESUME: some unstabilities found, no errors acquired. Use carefully."
            : "RESUME: CD read OK, unstables and errors NOT found. Excellent CD!",
        std::string(55, '\xC4'),
    };
    EXPECT_EQ(WithoutZones(entry), expected);

    const std::vector<Row> rows = Trace();
    const auto scans = Scans(rows, LeadoutRow(rows) + 1);
    ASSERT_EQ(scans.size(), 2u);
    ASSERT_EQ(scans[0].size(), 626u * 4u);
    const double flushSeconds = SpanSeconds(scans[0]);
    const double walkerSeconds = SpanSeconds(scans[1]);
    // The rate: whole kilobytes of the 627 chunks the scan counts, over whole seconds.
    const double fraction = flushSeconds - std::floor(flushSeconds);
    const long kb = (627L * 32 * 2048) >> 10;
    if (fraction >= 0.02 && fraction <= 0.98) {
        EXPECT_EQ(entry.rate, kb / static_cast<long>(std::floor(flushSeconds))) << flushSeconds;
    } else {
        EXPECT_NEAR(entry.rate, kb / std::floor(flushSeconds), kb / std::floor(flushSeconds) / 5)
            << flushSeconds;
    }
    // The test's time is the two phases' whole seconds added.
    const long whole =
        static_cast<long>(std::floor(flushSeconds)) + static_cast<long>(std::floor(walkerSeconds));
    EXPECT_NEAR(entry.seconds, whole, 2) << flushSeconds << " + " << walkerSeconds;
    // The log gives the WALKER's seconds only in the sum; when its true time lies near a whole
    // second, its own whole seconds may be either neighbour.
    const auto walkerWhole = static_cast<long>(std::floor(walkerSeconds));
    const double walkerFraction = walkerSeconds - static_cast<double>(walkerWhole);
    if (walkerFraction >= 0.02 && walkerFraction <= 0.98) {
        ExpectWholeSeconds(entry.seconds - walkerWhole, flushSeconds, "FLUSH seconds");
    } else {
        EXPECT_NEAR(entry.seconds - walkerWhole, std::floor(flushSeconds), 1)
            << flushSeconds << " + " << walkerSeconds;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, SmartOnPreset,
                         ::testing::Values("1x", "2x", "4x", "8x", "12x", "24x", "32x", "52x"));

// Every zone a test lists lies on the disc's own bad or slow sectors.
void ExpectZonesOnTheDisc(const Entry& entry, const std::string& profile) {
    pc::SimProfile demo;
    std::string error;
    ASSERT_TRUE(pc::LoadSimProfile(profile, demo, error)) << error;
    for (const Zone& zone : entry.zones) {
        const uint32_t end = zone.first + static_cast<uint32_t>(zone.length);
        bool overlaps = false;
        if (zone.unstable) {
            for (const pc::SimSlowZone& slow : demo.slowZones) {
                overlaps |=
                    zone.first < slow.firstSector + slow.sectorCount && slow.firstSector < end;
            }
        } else {
            for (const pc::SimErrorZone& bad : demo.errorZones) {
                overlaps |= zone.first < bad.firstSector + bad.sectorCount && bad.firstSector < end;
            }
        }
        EXPECT_TRUE(overlaps) << (zone.unstable ? "UNSTABLE " : "ERRORS ") << zone.first << " +"
                              << zone.length;
    }
}

// The verdict the report's rows give for a test that no key stopped.
std::string VerdictLine(long errors, long unstables, long total) {
    if (errors >= 9) {
        return total > 20 ? "RESUME: TrashCan required - massive errors found. Sorry." : "";
    }
    if (errors == 0) {
        return unstables >= 3
                   ? "RESUME: some unstabilities found, no errors acquired. Use carefully."
                   : "RESUME: CD read OK, unstables and errors NOT found. Excellent CD!";
    }
    return "RESUME: Some errors found, but CD usable. Use very carefully!";
}

TEST_F(SurfaceRun, DemoDiscInEveryMode) {
    const std::vector<std::string> panel = {
        "CD TITLE: " + Padded("TREVIK_DEMO_DISC", 32),
        "CD MAKER: " + Padded("TREVIK DEMONSTRATION DISC", 34),
        "REC.DATE: 14-MAY-1997",
    };
    const std::string size = "CD SIZE : 332850 sec (665700 Kb) - 98% room used";
    struct Case {
        const char* modeLine;
        int menuRights;
        std::vector<std::string> identity;  // the panel or the explore lines
        std::vector<std::string> passLines;
        bool twoPhases;
    };
    std::vector<std::string> fastPanel = panel;
    fastPanel.insert(fastPanel.end(), {size, "SESSIONS: 1 "});
    std::vector<std::string> explore = panel;
    explore.insert(
        explore.end(),
        {"SECT (T): 2048 b/s, accept this size", "SIZE (T): 332850 sec (665700 Kb) - 98% room used",
         "SIZE (E): 332999 sec (665998 Kb) - 98% room used", "Z-RECORD: STANDARD"});
    const Case cases[] = {
        {"FAST MODE - one pass quick test", 0, fastPanel, {"WALKER: TEST COMPLETED."}, false},
        {"SMART MODE - standard 2-phase test",
         1,
         fastPanel,
         {"FLUSH: TEST COMPLETED.", "WALKER: TEST COMPLETED."},
         true},
        {"FULL MODE - one pass torough test", 2, fastPanel, {"JAMMER: TEST COMPLETED."}, false},
        {"EXPLORE MODE - 2-phase test for strange disks",
         3,
         explore,
         {"FLUSH: TEST COMPLETED.", "WALKER: TEST COMPLETED."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeLine);
        std::filesystem::remove(dir / "trevik.log");
        // The demo disc's longest test, FULL, models under two minutes.
        const auto run = Run("demo", c.menuRights, "wait:500s");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Entry entry = ParseEntry(Log(), c.modeLine);
        ASSERT_GE(entry.lines.size(), 10u) << Log();

        // The entry line by line; the figures are checked against the trace below.
        std::vector<std::string> expected{c.modeLine};
        expected.insert(expected.end(), c.identity.begin(), c.identity.end());
        expected.push_back("LEADOUT: OK");
        expected.insert(expected.end(), c.passLines.begin(), c.passLines.end());
        expected.push_back(c.twoPhases
                               ? "TEST TIME:" + std::to_string(entry.seconds) +
                                     "s, AVERAGE TRANSFER:" + std::to_string(entry.rate) + " Kb/s"
                               : "TEST TIME:" + std::to_string(entry.seconds) +
                                     "s, AVERAGE TRANSFER NOT COMPUTED");
        expected.push_back("SUMMARY: FATAL ERRORS:" + std::to_string(entry.errors) +
                           ", UNSTABLE TRACKS:" + std::to_string(entry.unstables));
        expected.push_back(VerdictLine(entry.errors, entry.unstables, 627));
        expected.push_back(std::string(55, '\xC4'));
        EXPECT_EQ(WithoutZones(entry), expected);

        // The zone list sits between the time line and the summary, and every zone lies on
        // the demo disc's own bad or slow sectors.
        const size_t time = 1 + c.identity.size() + 1 + c.passLines.size();
        EXPECT_EQ(entry.lines.size(), expected.size() + entry.zones.size());
        EXPECT_EQ(entry.lines[time + 1 + entry.zones.size()].rfind("SUMMARY:", 0), 0u);
        ExpectZonesOnTheDisc(entry, "demo");
        long errorZones = 0;
        long unstableZones = 0;
        for (const Zone& zone : entry.zones) {
            (zone.unstable ? unstableZones : errorZones) += 1;
        }
        // The list is not full, so every error is listed.
        EXPECT_EQ(entry.errors, errorZones);
        EXPECT_GE(entry.unstables, unstableZones);
        EXPECT_GT(entry.errors, 0) << "the demo disc's bad zone is met";
        EXPECT_GT(unstableZones, 0) << "and its slow zones";

        const std::vector<Row> rows = Trace();
        const auto scans = Scans(rows, LeadoutRow(rows) + 1);
        ASSERT_EQ(scans.size(), c.twoPhases ? 2u : 1u);
        if (!c.twoPhases) {
            ExpectWholeSeconds(entry.seconds, SpanSeconds(scans[0]), "the pass's seconds");
            continue;
        }
        const double flushSeconds = SpanSeconds(scans[0]);
        const double walkerSeconds = SpanSeconds(scans[1]);
        ExpectWholeSeconds(entry.seconds - static_cast<long>(std::floor(walkerSeconds)),
                           flushSeconds, "FLUSH seconds");
        const long kb = (627L * 32 * 2048) >> 10;
        const double fraction = flushSeconds - std::floor(flushSeconds);
        if (fraction >= 0.02 && fraction <= 0.98) {
            EXPECT_EQ(entry.rate, kb / static_cast<long>(std::floor(flushSeconds)));
        }
    }
}

TEST_F(SurfaceRun, HeldMouseButtonBreaksTheTest) {
    const auto run = Run("demo", 0, "wait:3s,click,wait:60s,enter,wait:1s");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Entry entry = ParseEntry(Log(), "FAST MODE - one pass quick test");
    ASSERT_GE(entry.lines.size(), 9u) << Log();
    EXPECT_EQ(entry.lines[7], "WALKER: TEST INTERRUPTED!");
    EXPECT_EQ(entry.lines[entry.lines.size() - 2],
              "USER BREAK: Test interrupted by User. No Results, no Mercy, no Regret...");
    EXPECT_LT(entry.seconds, 10);
}

}  // namespace

namespace {

struct ExploreCase {
    const char* what;
    const char* profile;
    uint32_t measured;    // the last readable sector the explore finds
    uint16_t chunk;       // sectors of a FLUSH step
    uint32_t leadout;     // the first sector of the LEADOUT read; 0: not tested
    uint32_t walkerFrom;  // the first sector of the WALKER phase
};

TEST_F(SurfaceRun, ExploreReadsWhatItMeasured) {
    // The synthetic disc holds 333,000 sectors; its descriptor declares them less the
    // post-gap.
    const ExploreCase cases[] = {
        {"no post-gap", R"({"disc": {"postGapSectors": 0}})", 332999, 32, 333000 - 64, 0},
        {"19 sectors", R"({"disc": {"postGapSectors": 19}})", 332999, 32, 332981 - 64, 0},
        {"150 sectors", R"({"disc": {"postGapSectors": 150}})", 332999, 32, 332850 - 64, 0},
        {"350 sectors", R"({"disc": {"postGapSectors": 350}})", 332999, 32, 332650 - 64, 0},
        {"2352-byte sectors", R"({"disc": {"sectorBytes": 2352}})", 332999, 28, 332850 - 64, 0},
        {"fallen-read driver", R"({"faults": {"fallenRead": true}})", 332999, 32, 0, 16},
    };
    for (const ExploreCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "trevik.log");
        std::ofstream(dir / "drive.json") << c.profile;
        // EXPLORE of a 24x drive models under two minutes.
        const auto run = Run("drive.json", 3, "wait:400s");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Entry entry = ParseEntry(Log(), "EXPLORE MODE - 2-phase test for strange disks");
        const std::string log = Log();
        EXPECT_NE(log.find("SIZE (E): " + std::to_string(c.measured) + " sec"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("LEADOUT: OK") != std::string::npos, c.leadout != 0) << log;
        EXPECT_NE(log.find("FLUSH: TEST COMPLETED.\r\nWALKER: TEST COMPLETED.\r\nTEST TIME:"),
                  std::string::npos)
            << log;

        const std::vector<Row> rows = Trace();
        const size_t leadout = LeadoutRow(rows);
        if (c.leadout != 0) {
            ASSERT_LT(leadout, rows.size());
            EXPECT_EQ(rows[leadout].sector, c.leadout) << "where the descriptor said";
        } else {
            EXPECT_EQ(leadout, rows.size()) << "no LEADOUT read";
        }
        // The FLUSH phase: the last 626 chunks before the last chunk of the measured disc,
        // each in four reads of a quarter chunk.
        const uint32_t lastChunk = c.measured - c.chunk;
        size_t flushStart = rows.size();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].count == 1 && rows[i].sector == lastChunk - 626u * c.chunk) {
                flushStart = i;
            }
        }
        ASSERT_LT(flushStart, rows.size());
        const auto scans = Scans(rows, flushStart);
        ASSERT_GE(scans.size(), 2u);
        EXPECT_EQ(scans[0].size(), 4u * 626u);
        EXPECT_EQ(scans[0].front().count, c.chunk / 4u);
        EXPECT_EQ(scans[0].back().sector + scans[0].back().count, lastChunk);
        EXPECT_EQ(scans[1].front().sector, c.walkerFrom);
        // The rate comes from the FLUSH phase's true time, chunks of this size.
        const long kb = (627L * c.chunk * (c.chunk == 28 ? 2352 : 2048)) >> 10;
        const double seconds = SpanSeconds(scans[0]);
        if (seconds - std::floor(seconds) > 0.02) {
            EXPECT_EQ(entry.rate, kb / static_cast<long>(std::floor(seconds))) << seconds;
        }
    }
}

TEST_F(SurfaceRun, ExploreOfADiscSmallerThanAChunkScansNothing) {
    std::ofstream(dir / "drive.json") << R"({"disc": {"sectors": 40, "postGapSectors": 0}})";
    const auto run = Run("drive.json", 3, "wait:60s");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Entry entry = ParseEntry(Log(), "EXPLORE MODE - 2-phase test for strange disks");
    // The LEADOUT reads the disc's first 30 sectors; no pass reads anything, and a disc that
    // was not read gets the verdict of an unread disc, which logs no line of its own.
    const std::vector<std::string> tail(entry.lines.end() - 4, entry.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "LEADOUT: OK",
                        "TEST TIME:0s, AVERAGE TRANSFER NOT COMPUTED",
                        "SUMMARY: FATAL ERRORS:0, UNSTABLE TRACKS:0",
                        std::string(55, '\xC4'),
                    }));
    const std::vector<Row> rows = Trace();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return row.sector == 0 && row.count == 30;
    })) << "the LEADOUT at sector 0";
    for (const Row& row : rows) {
        EXPECT_TRUE(row.count != 32 / 4 || row.sector < 40) << "no scan runs off the disc";
    }
    // The batch run calls it a failed disc.
    const auto batch = RunTrevik(dir.path(), {"--batch", "explore", "--sim", "drive.json"});
    EXPECT_EQ(batch.exitCode, 82) << batch.err;
    EXPECT_NE(batch.err.find("verdict: RESUME: CD-ROM not read. Absolutely."), std::string::npos)
        << batch.err;
}

TEST_F(SurfaceRun, DriverThatReadsPastTheCeilingEndsTheProgram) {
    std::ofstream(dir / "drive.json") << R"({"faults": {"fakeRead": true}})";
    const auto run = Run("drive.json", 3, "wait:600s");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(Log().find("LEADOUT:"), std::string::npos) << "no pass ran";
}

}  // namespace

namespace {

TEST_F(SurfaceRun, TwentiethErrorStopsThePassButIsNoUserBreak) {
    std::ofstream(dir / "drive.json")
        << R"({"errorZones": [{"first": 100000, "count": 200000, "retryMs": 100}]})";
    const auto run = Run("drive.json", 0, "wait:300s");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Entry entry = ParseEntry(Log(), "FAST MODE - one pass quick test");
    ASSERT_GE(entry.lines.size(), 12u) << Log();
    EXPECT_EQ(entry.lines[7], "WALKER: TEST INTERRUPTED!");
    EXPECT_EQ(entry.errors, 20);
    EXPECT_EQ(entry.lines[entry.lines.size() - 2],
              "RESUME: TrashCan required - massive errors found. Sorry.");
    // The pass stopped at the step of its twentieth error, the first 20 error zones listed.
    ASSERT_EQ(entry.zones.size(), 20u);
    EXPECT_TRUE(!entry.zones.back().unstable);
    const std::vector<Row> rows = Trace();
    EXPECT_LE(rows.back().sector, 1000u) << "the read at sector 1000 comes last";
    EXPECT_LT(rows[rows.size() - 2].sector, 100000u + 20u * 532u);
}

}  // namespace

namespace {

TEST_F(SurfaceRun, SlowZonesWithoutErrorsAreUnstabilities) {
    std::ofstream(dir / "drive.json") << R"({"slowZones": [
        {"first": 90000, "count": 3000, "minMs": 300, "maxMs": 300},
        {"first": 180000, "count": 3000, "minMs": 300, "maxMs": 300},
        {"first": 270000, "count": 3000, "minMs": 300, "maxMs": 300}]})";
    const auto run = Run("drive.json", 0, "wait:300s");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Entry entry = ParseEntry(Log(), "FAST MODE - one pass quick test");
    ASSERT_GE(entry.lines.size(), 10u) << Log();
    EXPECT_EQ(entry.errors, 0);
    EXPECT_GE(entry.unstables, 3);
    EXPECT_EQ(entry.lines[entry.lines.size() - 2],
              "RESUME: some unstabilities found, no errors acquired. Use carefully.");
    EXPECT_GE(entry.zones.size(), 3u);
    ExpectZonesOnTheDisc(entry, (dir / "drive.json").string());
}

}  // namespace
