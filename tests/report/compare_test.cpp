// Two reports compared: what makes B worse, no worse, or not comparable with A, and how a
// zone's change is named and counted.

#include "report/compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using report::Comparison;
using report::RunReport;
using report::ZoneChange;

// A smart run of a disc with one error zone and one unstable zone, its verdict "errors".
RunReport Surface() {
    RunReport r;
    r.mode = "smart";
    r.source.kind = "simulated";
    r.source.profile = "52x";
    r.disc.title = "DISC";
    r.disc.sectors = 300'000;
    r.disc.checksum = 1234;
    r.zones = {{"error", 1000, 32, {"/a.bin"}},
               {"error", 1032, 32, {"/a.bin"}},
               {"unstable", 9000, 32, {}}};
    r.mergedZones = {{"error", 1000, 64, {"/a.bin"}}, {"unstable", 9000, 32, {}}};
    // The steps over the zones: the errors' failed, the unstable one slow but read.
    r.steps = {{"FLUSH", 1000, 32, 5, 50'000, 1, 21},
               {"FLUSH", 1032, 32, 5, 50'000, 1, 21},
               {"FLUSH", 9000, 32, 40, 400'000, 1, 0}};
    r.verdict = report::Verdict{"some Errors found,", "but CD usable", std::nullopt};
    r.exitCode = 81;
    return r;
}

// A read test of a disc with one bad area and one slow zone.
RunReport Read() {
    RunReport r;
    r.mode = "read";
    r.medium = report::Medium{"cd", 1, "none", 337'500, 153'600, 1};
    r.read = report::Read{};
    r.read->sectors = 30'000;
    r.read->volumeTitle = "ARCHIVE_2026";
    r.read->ended = "finished";
    r.read->badAreas = {{15'000, 5, {"/b.bin"}, {}, {}, {}}};
    r.read->slowZones = {{20'000, 100, {}, 900.0, 3000.0, 6.0}};
    r.exitCode = 81;
    return r;
}

struct StatusCase {
    const char* name;
    std::function<RunReport()> a;
    std::function<void(RunReport&)> change;  // makes B from A
    int status;
};

TEST(Compare, EachChangeGivesItsStatus) {
    const StatusCase cases[] = {
        {"the same run", Surface, [](RunReport&) {}, 0},
        {"a new error zone", Surface,
         [](RunReport& b) {
             b.mergedZones.push_back({"error", 50'000, 32, {}});
         },
         1},
        {"an error zone grown", Surface, [](RunReport& b) { b.mergedZones[0].length = 96; }, 1},
        {"an error zone shrunk", Surface, [](RunReport& b) { b.mergedZones[0].length = 32; }, 0},
        {"an error zone gone", Surface,
         [](RunReport& b) { b.mergedZones.erase(b.mergedZones.begin()); }, 0},
        {"a new unstable zone", Surface,
         [](RunReport& b) {
             b.mergedZones.push_back({"unstable", 70'000, 32, {}});
         },
         0},
        {"a worse verdict", Surface, [](RunReport& b) { b.exitCode = 82; }, 1},
        {"a better verdict", Surface, [](RunReport& b) { b.exitCode = 80; }, 0},
        {"a verdict against a broken-off run", Surface, [](RunReport& b) { b.exitCode = 83; }, 0},
        {"another mode", Surface, [](RunReport& b) { b.mode = "full"; }, 2},
        {"another title", Surface, [](RunReport& b) { b.disc.title = "OTHER"; }, 2},
        {"another size", Surface, [](RunReport& b) { b.disc.sectors = 300'001; }, 2},
        {"another checksum", Surface, [](RunReport& b) { b.disc.checksum = 4321; }, 2},
        {"another drive", Surface, [](RunReport& b) { b.source.profile = "8x"; }, 0},
        {"a new bad area", Read,
         [](RunReport& b) {
             b.read->badAreas.push_back({29'000, 1, {}, {}, {}, {}});
         },
         1},
        {"a bad area grown", Read, [](RunReport& b) { b.read->badAreas[0].first = 14'999; }, 1},
        {"a bad area gone", Read, [](RunReport& b) { b.read->badAreas.clear(); }, 0},
        {"a new slow zone", Read,
         [](RunReport& b) {
             b.read->slowZones.push_back({1000, 50, {}, 800.0, 1500.0, 5.0});
         },
         0},
        {"another medium", Read, [](RunReport& b) { b.medium->kind = "dvd"; }, 2},
        {"a read of other sectors", Read, [](RunReport& b) { b.read->sectors = 29'000; }, 2},
        {"a read of another volume", Read, [](RunReport& b) { b.read->volumeTitle = "OTHER"; }, 2},
        {"a volume title only one read gives", Read,
         [](RunReport& b) { b.read->volumeTitle.reset(); }, 0},
    };
    for (const StatusCase& c : cases) {
        const RunReport a = c.a();
        RunReport b = a;
        c.change(b);
        const Comparison comparison = report::Compare(a, b);
        EXPECT_EQ(comparison.Status(), c.status) << c.name << "\n"
                                                 << report::CompareText(comparison);
        EXPECT_EQ(comparison.notComparable.empty(), c.status != 2) << c.name;
    }
}

TEST(Compare, AZoneChangeCountsTheSectorsItAddedOrLost) {
    RunReport a = Surface();
    RunReport b = a;
    // A's error zone of 64 at 1000 split in two and grown at its end; its unstable zone gone;
    // a new error zone.
    b.mergedZones = {{"error", 1000, 16, {"/a.bin"}},
                     {"error", 1040, 40, {"/a.bin", "/b.bin"}},
                     {"error", 5000, 8, {"/c.bin"}}};
    const Comparison c = report::Compare(a, b);
    const std::vector<ZoneChange> expected = {
        // 1000..1015 lost none of its own, but A's zone lost 1016..1039 (24): counted to the
        // first of B's zones it overlaps.
        {"error", "shrunk", 1000, 16, 24, {"/a.bin"}},
        // 1064..1079 are new.
        {"error", "grown", 1040, 40, 16, {"/a.bin", "/b.bin"}},
        {"error", "new", 5000, 8, 8, {"/c.bin"}},
        {"unstable", "gone", 9000, 32, 32, {}},
    };
    EXPECT_EQ(c.changes, expected) << report::CompareText(c);
    EXPECT_TRUE(c.worse);
    EXPECT_FALSE(c.worseVerdict);
    const std::string text = report::CompareText(c);
    EXPECT_NE(text.find("error zone grown at sector 1040, 40 sectors (+16): /a.bin, /b.bin\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("unstable zone gone at sector 9000, 32 sectors\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("B is worse than A\n"), std::string::npos) << text;
    // A zone where B read nothing (its test stopped before it) is not gone but unread.
    b.steps.pop_back();
    EXPECT_EQ(report::Compare(a, b).changes.back().change, "unread");
}

TEST(Compare, AReportWithoutMergedZonesIsComparedByItsOwnZones) {
    RunReport a = Surface();
    a.mergedZones.clear();  // written before the merged zones were recorded
    const RunReport b = Surface();
    const Comparison c = report::Compare(a, b);
    EXPECT_EQ(c.changes, std::vector<ZoneChange>{}) << report::CompareText(c);
    EXPECT_EQ(c.Status(), report::kCompareNoWorse);
}

}  // namespace
