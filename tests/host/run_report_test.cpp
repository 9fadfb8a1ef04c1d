// The run's figures the host works out itself over what the drive and the program gave: the
// zones merged where they touch, and the sectors delivered, each counted once.
#include "host/run_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/sector_set.h"

namespace {

using report::Zone;

TEST(MergeZones, JoinsZonesOfOneKindThatTouchOrOverlap) {
    struct Case {
        const char* what;
        std::vector<Zone> zones;
        std::vector<Zone> merged;
    };
    const Case cases[] = {
        {"touching",
         {{"error", 100, 32, {"/a"}}, {"error", 132, 32, {"/a", "/b"}}},
         {{"error", 100, 64, {"/a", "/b"}}}},
        {"a gap of one sector",
         {{"error", 100, 32, {}}, {"error", 133, 32, {}}},
         {{"error", 100, 32, {}}, {"error", 133, 32, {}}}},
        {"overlapping and inside",
         {{"unstable", 0, 100, {}}, {"unstable", 50, 10, {}}},
         {{"unstable", 0, 100, {}}}},
        {"listed out of order",
         {{"error", 64, 32, {}}, {"error", 0, 64, {}}},
         {{"error", 0, 96, {}}}},
        {"kinds apart, an unstable zone between two touching errors",
         {{"error", 0, 10, {}}, {"unstable", 5, 10, {}}, {"error", 10, 10, {}}},
         {{"error", 0, 20, {}}, {"unstable", 5, 10, {}}}},
        {"at the end of 32-bit sectors",
         {{"error", 4294967295u, 4294967295u, {}}, {"error", 0, 4294967295u, {}}},
         {{"error", 0, 4294967295u, {}}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::MergeZones(c.zones), c.merged) << c.what;
    }
}

TEST(SectorSet, CountsEachSectorOnceAndOnlyBelowTheDisc) {
    host::SectorSet set;
    set.Add(100, 32);
    set.Add(116, 32);  // overlaps
    set.Add(148, 2);   // touches
    set.Add(0, 10);
    set.Add(0, 0);  // nothing
    set.Add(4294967295u, 65535);
    EXPECT_EQ(set.Count(), 50u + 10u + 65535u);
    EXPECT_EQ(set.CountBelow(120), 20u + 10u);
    EXPECT_EQ(set.CountBelow(5), 5u);
    set.Add(5, 100);  // joins the first two runs
    EXPECT_EQ(set.CountBelow(4294967295u), 150u);
}

}  // namespace
