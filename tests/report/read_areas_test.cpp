// The read test's map areas, bounded for the report: a short map listed as it is, a long one
// merged into stretches that still cover the disc in order, with the state that fills them.
#include <gtest/gtest.h>

#include "report/read_areas.h"

namespace {

using report::ReadArea;

TEST(ReadAreas, AMapOfFewAreasIsListedAsItIs) {
    const std::vector<ReadArea> areas = {{0, 10, "finished"}, {10, 5, "bad"}, {15, 5, "nonTried"}};
    EXPECT_EQ(report::BoundedAreas(areas, 20, 3), areas);
}

TEST(ReadAreas, AMapOfManyIsMergedIntoStretchesThatCoverTheDiscWithTheStateOfMost) {
    // 1,000 sectors: finished with a bad sector every 10 (200 areas) over the first half, a
    // non-tried second half; listed in at most 10 stretches of 100.
    std::vector<ReadArea> areas;
    for (uint64_t s = 0; s < 500; s += 10) {
        areas.push_back({s, 9, "finished"});
        areas.push_back({s + 9, 1, "bad"});
    }
    areas.push_back({500, 450, "nonTried"});
    areas.push_back({950, 50, "finished"});
    // The stretch 900..1000 is half non-tried, half finished: the tie goes to the state met
    // first, and it joins the non-tried before it.
    EXPECT_EQ(report::BoundedAreas(areas, 1000, 10),
              (std::vector<ReadArea>{{0, 500, "finished"}, {500, 500, "nonTried"}}));

    // Stretches of a count that does not divide, on a disc whose sectors times the stretches
    // pass 64 bits: they still end at the disc's end, none wrapped.
    const uint64_t huge = UINT64_MAX - 2;
    const std::vector<ReadArea> big = {{0, 1, "bad"},
                                       {1, huge / 3, "nonTried"},
                                       {huge / 3 + 1, huge - huge / 3 - 2, "finished"},
                                       {huge - 1, 1, "bad"}};
    const std::vector<ReadArea> merged = report::BoundedAreas(big, huge, 3);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], (ReadArea{0, huge / 3, "nonTried"}));
    EXPECT_EQ(merged[1].first, huge / 3);
    EXPECT_EQ(merged[1].first + merged[1].sectors, huge);
    EXPECT_EQ(merged[1].state, "finished");
}

}  // namespace
