// trevik-report --compare over the reports of real read tests of the simulated drive: the
// same disc read twice, its damage grown in the second run, the comparison's new and grown
// areas the difference of the two profiles' error zones; and the tool's exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/compare.h"
#include "report/report_json.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::RunProcess;
using testing_support::RunTrevik;
using testing_support::TempDir;

std::string ReportTool() {
    return TREVIK_BINARY_DIR "/trevik-report";
}

// A 52x drive with a synthetic disc of the given sectors and error zones, as a profile file.
std::string WriteProfile(const TempDir& dir, const std::string& name, uint32_t sectors,
                         const std::string& errorZones) {
    std::ofstream(dir / name) << R"({"preset": "52x", "disc": {"sectors": )" << sectors
                              << R"(, "postGapSectors": 0}, "errorZones": [)" << errorZones << "]}";
    return name;
}

// A stretch of a profile's error sectors.
struct Sectors {
    uint64_t first;
    uint64_t count;
};

bool Overlaps(uint64_t first, uint64_t count, const std::vector<Sectors>& zones) {
    for (const Sectors& z : zones) {
        if (first < z.first + z.count && z.first < first + count) {
            return true;
        }
    }
    return false;
}

// Reads the disc of profile with trevik --batch read into report.
void ReadDisc(const TempDir& dir, const std::string& profile, const std::string& report) {
    const auto run =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile, "--quiet", "--report", report});
    ASSERT_EQ(run.exitCode, 81) << run.err;
}

report::RunReport Load(const std::filesystem::path& path) {
    const report::ReadReport read = report::FromJson(ReadWholeFile(path));
    EXPECT_EQ(read.error, "") << path;
    return read.report;
}

TEST(CompareE2e, TheSameDiscReadAgainWithMoreDamageShowsTheProfilesDifference) {
    TempDir dir;
    // The second disc: the zone at 15,000 grown by 7 sectors, a new one at 25,000.
    const std::string before =
        WriteProfile(dir, "a.json", 30'000, R"({"first": 15000, "count": 5})");
    const std::string after = WriteProfile(
        dir, "b.json", 30'000, R"({"first": 15000, "count": 12}, {"first": 25000, "count": 3})");
    const std::string other =
        WriteProfile(dir, "c.json", 29'000, R"({"first": 15000, "count": 5})");
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, before, "ra.json"));
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, after, "rb.json"));
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, other, "rc.json"));

    const report::RunReport a = Load(dir / "ra.json");
    const report::RunReport b = Load(dir / "rb.json");
    const report::Comparison worse = report::Compare(a, b);
    EXPECT_EQ(worse.changes, (std::vector<report::ZoneChange>{
                                 {"bad", "grown", 15'000, 12, 7, {}},
                                 {"bad", "new", 25'000, 3, 3, {}},
                             }))
        << report::CompareText(worse);
    EXPECT_EQ(worse.Status(), report::kCompareWorse);
    // Read the other way, the same difference is the damage gone.
    const report::Comparison better = report::Compare(b, a);
    EXPECT_EQ(better.changes, (std::vector<report::ZoneChange>{
                                  {"bad", "shrunk", 15'000, 5, 7, {}},
                                  {"bad", "gone", 25'000, 3, 3, {}},
                              }))
        << report::CompareText(better);
    EXPECT_EQ(better.Status(), report::kCompareNoWorse);

    std::ofstream(dir / "broken.json") << R"({"version": 1})";
    struct ToolCase {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard output, or standard error for a refusal
    };
    const ToolCase cases[] = {
        {{"--compare", "ra.json", "ra.json"}, 0, "B is no worse than A\n"},
        {{"--compare", "ra.json", "rb.json"}, 1, "bad area new at sector 25000, 3 sectors\n"},
        {{"--compare", "rb.json", "ra.json"}, 0, "bad area gone at sector 25000, 3 sectors\n"},
        {{"--compare", "ra.json", "rc.json"},
         2,
         "not comparable: different discs: read sectors 30000 and 29000\n"},
        {{"--compare", "ra.json", "broken.json"}, 2, "'broken.json' is not a report of format 1"},
        {{"--compare", "ra.json", "missing.json"}, 2, "cannot read the report 'missing.json'"},
        {{"--compare", "ra.json"}, 64, "usage:"},
        {{"--compare", "ra.json", "rb.json", "--plot", "c.png"}, 64, "--compare takes"},
    };
    for (const ToolCase& c : cases) {
        const auto run = RunProcess(ReportTool(), c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.status) << c.says << "\n" << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
}

TEST(CompareE2e, ASurfaceTestsNewErrorZonesAreWhereTheSecondDiscGainedItsErrors) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    // The second disc: the zone at 20,000 twice as long, and a new one at 40,000.
    const std::vector<Sectors> added = {{20'200, 200}, {40'000, 200}};
    const std::string before =
        WriteProfile(dir, "a.json", 60'000, R"({"first": 20000, "count": 200})");
    const std::string after = WriteProfile(
        dir, "b.json", 60'000, R"({"first": 20000, "count": 400}, {"first": 40000, "count": 200})");
    for (const auto& [profile, out] : {std::pair{before, "ra.json"}, std::pair{after, "rb.json"}}) {
        const auto run = RunTrevik(
            dir.path(), {"--batch", "fast", "--sim", profile, "--quiet", "--report", out});
        ASSERT_EQ(run.exitCode, 81) << run.err;
    }
    const report::RunReport a = Load(dir / "ra.json");
    const report::RunReport b = Load(dir / "rb.json");
    const report::Comparison c = report::Compare(a, b);
    // Every error zone of B on the sectors the disc gained is new, and nothing else changed.
    size_t expectedNew = 0;
    for (const report::Zone& z : b.mergedZones) {
        expectedNew += z.kind == "error" && Overlaps(z.first, z.length, added) ? 1 : 0;
    }
    EXPECT_GE(expectedNew, 2U);
    EXPECT_EQ(c.changes.size(), expectedNew) << report::CompareText(c);
    for (const report::ZoneChange& z : c.changes) {
        EXPECT_EQ(z.kind + " " + z.change, "error new") << z.first;
        EXPECT_TRUE(Overlaps(z.first, z.sectors, added)) << z.first;
    }
    EXPECT_TRUE(Overlaps(c.changes.back().first, c.changes.back().sectors, {{40'000, 200}}));
    EXPECT_EQ(c.Status(), report::kCompareWorse);
}

}  // namespace
