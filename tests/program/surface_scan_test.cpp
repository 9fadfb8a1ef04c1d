// The timed scan against a disc whose every read takes a chosen time: the reads of a step,
// the error and unstable rules with their zones, the graph, the ways a scan ends, and the
// scans the plans should never hand it.
#include "surface_fixture.h"

namespace {

using surfacetest::DiscRead;
using surfacetest::SurfaceTest;
using surfacetest::TimedDisc;

constexpr uint64_t kMs = pc::kNsPerMs;

struct Span {
    uint32_t sector;
    uint16_t count;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const std::vector<DiscRead>& reads) {
    std::vector<Span> spans;
    for (const DiscRead& r : reads) {
        spans.push_back({r.sector, r.count});
    }
    return spans;
}

TEST_F(SurfaceTest, EachStepReadsItsBlockInFourParts) {
    struct Case {
        uint16_t count;
        uint16_t q;
        uint16_t r;
    };
    // The last part takes what the three equal parts leave; below 4 sectors the first three
    // read nothing.
    for (const Case c : {Case{32, 8, 8}, Case{10, 2, 4}, Case{3, 0, 3}}) {
        SCOPED_TRACE(c.count);
        TimedDisc& disc = Insert(100000);
        EXPECT_EQ(ScanRange(1000, 100, c.count, 2), 3);
        std::vector<Span> expected{{1000, 1}};  // the readiness check
        for (uint32_t s : {1000u, 1100u}) {
            expected.insert(expected.end(),
                            {{s, c.q}, {s + c.q, c.q}, {s + 2u * c.q, c.q}, {s + 3u * c.q, c.r}});
        }
        EXPECT_EQ(Spans(disc.reads), expected);
        EXPECT_EQ(LastScan.Stop, ScanStop::Completed);
    }
}

TEST_F(SurfaceTest, OnlyNotReadyEndingAStepIsAReadError) {
    TimedDisc& disc = Insert(100000);
    // A not-ready sector inside the second part of the step at 2000; another failure code on
    // the first part of the step at 3000.
    disc.result = [](uint32_t sector, uint16_t count) -> uint8_t {
        if (sector <= 2010 && 2010 < sector + count) {
            return 21;
        }
        return sector == 3000 ? 12 : 0;
    };
    EXPECT_EQ(ScanRange(1000, 500, 32, 6), 7);
    EXPECT_EQ(FatalErrors, 1);
    ASSERT_EQ(ZoneList.Count, 1);
    EXPECT_EQ(ZoneList.Kind[0], ZoneError);
    EXPECT_EQ(ZoneList.FirstSector[0], 2000u);
    EXPECT_EQ(ZoneList.Length[0], 32);
    size_t at2000 = 0;
    size_t at3000 = 0;
    for (const DiscRead& r : disc.reads) {
        at2000 += r.sector >= 2000 && r.sector < 2032;
        at3000 += r.sector >= 3000 && r.sector < 3032;
    }
    EXPECT_EQ(at2000, 2u) << "the reads of a step stop at the first not-ready answer";
    EXPECT_EQ(at3000, 4u) << "any other code lets the step go on";
}

TEST_F(SurfaceTest, SlowStepsJumpsZonesAndTheCap) {
    TimedDisc& disc = Insert(100000);
    // Steps of 4 sectors from sector 50, 100 apart: the first lies below one step from the
    // disc's start. The step's first read carries its time.
    const uint32_t hundredths[] = {70, 74, 100, 400, 10, 40};
    disc.readNs = [&hundredths](uint32_t sector, uint16_t count) -> uint64_t {
        if (count != 1 || sector < 50 || (sector - 50) % 100 != 0) {
            return 0;
        }
        return hundredths[(sector - 50) / 100] * 10 * kMs;
    };
    BarColor = 48;
    EXPECT_EQ(ScanRange(50, 100, 4, 6), 7);
    ASSERT_EQ(LastScan.Steps, 6);
    for (int i = 0; i < 6; ++i) {
        const int expected = hundredths[i] >= 350 ? 350 : static_cast<int>(hundredths[i]);
        EXPECT_NEAR(LastScan.StepTime[i], expected, 1) << "step " << i + 1;
    }
    EXPECT_EQ(LastScan.StepTime[3], 350) << "a 4 s step is drawn and judged as 350";

    // Unstable: 70 (first step, no zone: it lies below one step), 100, 350 and 40.
    EXPECT_EQ(UnstableTracks, 4);
    ASSERT_EQ(ZoneList.Count, 3);
    const uint32_t zoneStarts[] = {150, 250, 450};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZoneList.Kind[i], ZoneUnstable);
        EXPECT_EQ(ZoneList.FirstSector[i], zoneStarts[i]) << "the step before the jump";
        EXPECT_EQ(ZoneList.Length[i], 104);
    }

    // Segment i runs from column i + 5 (the previous time) to i + 6; it is red when either
    // end is above 60.
    const uint8_t colours[] = {32, 32, 32, 32, 32, 48};
    uint16_t previous = 20;
    for (uint16_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(Pixel(i + 5, GraphBaseline - previous), colours[i - 1]) << "segment " << i;
        previous = LastScan.StepTime[i - 1];
    }
    EXPECT_EQ(Pixel(12, GraphBaseline - previous), 48) << "the last segment ends in column 12";
}

TEST_F(SurfaceTest, WaysAScanEnds) {
    struct Case {
        const char* what;
        uint16_t errorsBefore;
        bool keyInFirstStep;
        bool buttonHeld;
        uint32_t errorFrom;  // first step (1-based) whose reads fail; 0: none
        uint16_t result;
        ScanStop stop;
    };
    const Case cases[] = {
        {"steps run out", 0, false, false, 0, 11, ScanStop::Completed},
        {"a key in the first step", 0, true, false, 0, 2, ScanStop::UserBreak},
        {"a held mouse button", 0, false, true, 0, 2, ScanStop::UserBreak},
        {"the twentieth error", 19, false, false, 3, 4, ScanStop::ErrorLimit},
        {"twenty errors already", 20, false, false, 0, 2, ScanStop::ErrorLimit},
        {"errors, but fewer than twenty", 0, false, false, 5, 11, ScanStop::Completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTestCounters();
        ClearZoneList();
        FatalErrors = c.errorsBefore;
        TimedDisc& disc = Insert(100000);
        if (c.keyInFirstStep) {
            disc.onRead = [this](size_t n) {
                if (n == 2) {
                    machine.keyboard().Push(' ');
                }
            };
        }
        if (c.errorFrom != 0) {
            const uint32_t first = 1000 + (c.errorFrom - 1) * 100;
            disc.result = [first](uint32_t sector, uint16_t) -> uint8_t {
                return sector >= first && sector != 1000 ? 21 : 0;
            };
        }
        machine.mouse().SetButtons(c.buttonHeld ? 1 : 0);
        EXPECT_EQ(ScanRange(1000, 100, 32, 10), c.result);
        EXPECT_EQ(LastScan.Stop, c.stop);
        EXPECT_FALSE(machine.keyboard().HasKey()) << "the key is consumed";
        machine.mouse().SetButtons(0);
    }
}

TEST_F(SurfaceTest, DiscThatDoesNotAnswerAtTheStart) {
    TimedDisc& disc = Insert(100000);
    disc.result = [](uint32_t, uint16_t) -> uint8_t { return 2; };
    // The "Disk not ready" box waits for a key; it comes while the drive answers.
    disc.onRead = [this](size_t) { machine.keyboard().Push(13); };
    ScanSeconds = 7;
    EXPECT_EQ(ScanRange(1000, 100, 32, 10), kScanNotReady);
    EXPECT_EQ(ScanSeconds, 0);
    EXPECT_EQ(LastScan.Stop, ScanStop::NotReady);
    EXPECT_EQ(disc.reads.size(), 1u);

    // The probes try the second step's sector before they give up.
    disc.reads.clear();
    EXPECT_EQ(ScanProbes(1000, 120, 10), kScanNotReady);
    EXPECT_EQ(Spans(disc.reads), (std::vector<Span>{{1000, 1}, {1120, 1}}));
    disc.reads.clear();
    disc.result = [](uint32_t sector, uint16_t) -> uint8_t { return sector == 1000 ? 21 : 0; };
    disc.onRead = [](size_t) {};
    EXPECT_EQ(ScanProbes(1000, 120, 1), 2) << "the second step's sector answered";
}

TEST_F(SurfaceTest, ProbesReadSixSamplesAndMarkTheOneThatFailed) {
    struct Case {
        const char* what;
        uint32_t failing;  // 0: none
        size_t readsOfStep;
        uint32_t zone;
    };
    // step 120: samples of 2 sectors every 20 sectors from 600.
    const Case cases[] = {
        {"clean", 0, 6, 0},
        {"first sample", 600, 1, 600},
        {"sixth sample", 700, 6, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTestCounters();
        ClearZoneList();
        TimedDisc& disc = Insert(100000);
        disc.result = [&c](uint32_t sector, uint16_t count) -> uint8_t {
            return count == 2 && sector == c.failing ? 21 : 0;
        };
        EXPECT_EQ(ScanProbes(600, 120, 1), 2);
        std::vector<Span> expected{{600, 1}};
        for (uint32_t k = 0; k < c.readsOfStep; ++k) {
            expected.push_back({600 + 20 * k, 2});
        }
        EXPECT_EQ(Spans(disc.reads), expected);
        if (c.failing == 0) {
            EXPECT_EQ(ZoneList.Count, 0);
            continue;
        }
        EXPECT_EQ(FatalErrors, 1);
        ASSERT_EQ(ZoneList.Count, 1);
        EXPECT_EQ(ZoneList.FirstSector[0], c.zone);
        EXPECT_EQ(ZoneList.Length[0], 20) << "a sixth of the step";
    }
}

TEST_F(SurfaceTest, ProbeJumpsBothWaysAreRedAndUpwardOnesUnstable) {
    TimedDisc& disc = Insert(100000);
    // Probe times (six samples, the first carrying the time): 60 is where the rule starts.
    const uint32_t hundredths[] = {110, 60, 30, 75};
    disc.readNs = [&hundredths](uint32_t sector, uint16_t count) -> uint64_t {
        if (count != 2 || (sector - 1200) % 1200 != 0) {
            return 0;
        }
        return hundredths[(sector - 1200) / 1200] * 10 * kMs;
    };
    BarColor = 208;
    EXPECT_EQ(ScanProbes(1200, 1200, 4), 5);
    // 110 > 60 + 40 (unstable, zone from the previous probe's last sample); 60 and 30 fall;
    // 75 is a jump of 45 over 30.
    EXPECT_EQ(UnstableTracks, 2);
    ASSERT_EQ(ZoneList.Count, 2);
    EXPECT_EQ(ZoneList.FirstSector[0], 1000u);
    EXPECT_EQ(ZoneList.Length[0], 1202);
    EXPECT_EQ(ZoneList.FirstSector[1], 4600u);
    const uint8_t colours[] = {32, 32, 208, 32};  // |jump| above 40: 50, 50, 30, 45
    uint16_t previous = 60;
    for (uint16_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(Pixel(i + 5, GraphBaseline - previous), colours[i - 1]) << "segment " << i;
        previous = LastScan.StepTime[i - 1];
    }
}

TEST_F(SurfaceTest, ScansOfNoStepsAndOfMoreThanTheGraphHolds) {
    TimedDisc& disc = Insert(400000);
    ScanSeconds = 5;
    EXPECT_EQ(ScanRange(1000, 32, 32, 0), 0) << "nothing to scan: the pass did not run";
    EXPECT_EQ(ScanProbes(1000, 32, 0), 0);
    EXPECT_TRUE(disc.reads.empty());
    EXPECT_EQ(ScanSeconds, 0);
    EXPECT_EQ(LastScan.Stop, ScanStop::NotRun);

    // A count that wrapped: the scan stops where the graph meets the screen's right edge.
    BarColor = 48;
    EXPECT_EQ(ScanRange(1000, 32, 32, 65535), kGraphRoomSteps + 1);
    EXPECT_EQ(disc.reads.size(), 1u + 4u * kGraphRoomSteps);
    EXPECT_EQ(LastScan.Stop, ScanStop::Completed);
    EXPECT_EQ(Pixel(639, GraphBaseline - LastScan.StepTime[kGraphRoomSteps - 1]), 48)
        << "the last step ends in the screen's last column";
    disc.reads.clear();
    EXPECT_EQ(ScanProbes(1000, 120, 700), kGraphRoomSteps + 1);
}

}  // namespace
