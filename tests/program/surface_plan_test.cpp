// The plans on a disc whose reads the test times: which passes run over which sectors, the
// small-disc split of SMART, the first sector a driver quirk moves, the statistics in their
// widths, and a test that finds more zones than the list holds.
#include "surface/passes.h"
#include "surface/report.h"
#include "surface_fixture.h"

namespace {

using surfacetest::DiscRead;
using surfacetest::SurfaceTest;
using surfacetest::TimedDisc;

struct PlanTest : SurfaceTest {
    TimedDisc* disc = nullptr;

    // A disc of sectors sectors (all readable, as its descriptor says), prepared as the menu
    // loop prepares a test.
    uint32_t Prepare(uint32_t sectors) {
        disc = &Insert(sectors + 64);
        DiscInfo = DiscInfoRecord{};
        DiscInfo.SectorBytes = 2048;
        DiscInfo.DiscSectors = sectors;
        DiscInfo.DiscKb = sectors * 2;
        ChunkSectors = 32;
        LastChunkSector = sectors - ChunkSectors;
        DiscSteps = LastChunkSector / ChunkSectors;
        return LastChunkSector;
    }
    // The reads after the LEADOUT's 30 sectors, grouped by scan (each opens with a one-sector
    // readiness check).
    std::vector<std::vector<DiscRead>> Scans() const {
        std::vector<std::vector<DiscRead>> scans;
        for (const DiscRead& r : disc->reads) {
            if (r.count == 30) {
                continue;
            }
            if (r.count == 1) {
                scans.emplace_back();
            }
            if (!scans.empty()) {
                scans.back().push_back(r);
            }
        }
        return scans;
    }
};

TEST_F(PlanTest, SmartSplitsDiscsAbove20095Sectors) {
    struct Case {
        uint32_t sectors;
        bool twoPhases;
    };
    for (const Case c : {Case{20095, false}, Case{20096, true}}) {
        SCOPED_TRACE(c.sectors);
        std::filesystem::remove(dir / "trevik.log");
        ResetTestCounters();
        const uint32_t lastChunk = Prepare(c.sectors);
        SmartPlan(lastChunk);
        const auto scans = Scans();
        const std::string log = Log();
        EXPECT_EQ(disc->reads.front().sector, lastChunk - 32) << "the LEADOUT";
        if (c.twoPhases) {
            EXPECT_EQ(log.find("Small CD"), std::string::npos);
            ASSERT_EQ(scans.size(), 2u);
            EXPECT_EQ(scans[0][0].sector, lastChunk - 20032) << "FLUSH from the split";
            EXPECT_EQ(scans[0].back().sector + scans[0].back().count, lastChunk);
            EXPECT_EQ(scans[1][0].sector, 0u) << "WALKER from the first sector";
            EXPECT_EQ(FlushSteps, 627);
            EXPECT_EQ(WalkerSteps, 627);
            EXPECT_EQ(ExpectedSteps, 0);
        } else {
            EXPECT_NE(log.find("LEADOUT: OK\r\nSmall CD - standard one pass test\r\n"),
                      std::string::npos)
                << log;
            ASSERT_EQ(scans.size(), 1u);
            // Every whole chunk from the start to the disc's end: 627 of them.
            EXPECT_EQ(FlushSteps, 628);
            EXPECT_EQ(ExpectedSteps, 626);
            EXPECT_EQ(scans[0].back().sector + scans[0].back().count, 627u * 32u);
            EXPECT_EQ(WalkerSteps, 0);
        }
    }
}

TEST_F(PlanTest, FallenReadDriverMovesTheStartOfEverySamplingPass) {
    struct Case {
        const char* what;
        void (*plan)(uint32_t);
        uint32_t sectors;
        uint32_t firstSector;  // of the first scan
    };
    const Case cases[] = {
        {"FAST", FastPlan, 333000, 16},
        {"FULL", FullPlan, 333000, 16},
        {"SMART, small disc", SmartPlan, 20000, 16},
        {"SMART, large disc: the FLUSH phase keeps its place", SmartPlan, 333000,
         333000 - 32 - 20032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTestCounters();
        DriverQuirk = 16;
        const uint32_t lastChunk = Prepare(c.sectors);
        c.plan(lastChunk);
        const auto scans = Scans();
        ASSERT_FALSE(scans.empty());
        EXPECT_EQ(scans[0][0].sector, c.firstSector);
        if (scans.size() > 1) {
            EXPECT_EQ(scans[1][0].sector, 16u) << "the WALKER phase";
        }
    }
}

TEST_F(PlanTest, SamplingPlansShowNoRateAndTakeStatisticsFromTheirPass) {
    for (void (*plan)(uint32_t) : {FastPlan, FullPlan}) {
        ResetTestCounters();
        const uint32_t lastChunk = Prepare(333000);
        // One error zone the samples meet.
        disc->result = [](uint32_t sector, uint16_t count) -> uint8_t {
            return sector < 200000 && sector + count > 199000 ? 21 : 0;
        };
        plan(lastChunk);
        EXPECT_EQ(RateKbs, 0u);
        const uint16_t steps = WalkerSteps + JammerSteps;
        EXPECT_EQ(steps, 627);
        ASSERT_GT(FatalErrors, 0);
        EXPECT_EQ(ErrorPercent, FatalErrors * 100 / 627);
        EXPECT_EQ(ReadKb, (627u * 32u * 2048u) >> 10);
    }
}

TEST_F(PlanTest, StatisticsKeepTheirWidths) {
    DiscInfo.SectorBytes = 2048;
    ChunkSectors = 32;
    // 700 unstable steps: 70,000 keeps its low 16 bits, 4,464.
    UnstableTracks = 700;
    FatalErrors = 3;
    ComputeStatistics(627, 10);
    EXPECT_EQ(UnstablePercent, 4464 / 627);
    EXPECT_EQ(ErrorPercent, 0);
    EXPECT_EQ(ReadKb, 40128u);
    EXPECT_EQ(RateKbs, 4012u);
    ComputeStatistics(627, 0);
    EXPECT_EQ(RateKbs, 0u) << "no time, no rate";
}

TEST_F(PlanTest, LeadoutOfADiscSmallerThan64SectorsStartsAtSectorZero) {
    struct Case {
        uint32_t sectors;
        uint32_t first;  // the LEADOUT's first sector
    };
    // The LEADOUT reads 30 sectors 64 before the end; on a smaller disc it reads from sector 0.
    const Case cases[] = {{40, 0}, {63, 0}, {64, 0}, {65, 1}, {1000, 936}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        std::filesystem::remove(dir / "trevik.log");
        ResetTestCounters();
        Prepare(c.sectors);
        TimedDisc& only = Insert(c.sectors);  // nothing beyond the declared end reads
        LeadoutPass(LastChunkSector);
        ASSERT_EQ(only.reads.size(), 1u);
        EXPECT_EQ(only.reads[0].sector, c.first);
        EXPECT_EQ(only.reads[0].count, 30);
        EXPECT_EQ(FatalErrors, 0);
        EXPECT_EQ(Log(), "LEADOUT: OK\r\n");
    }
}

TEST_F(PlanTest, DiscThatDoesNotAnswerFailsTheTest) {
    const uint32_t lastChunk = Prepare(333000);
    disc->result = [](uint32_t sector, uint16_t) -> uint8_t { return sector < 100 ? 21 : 0; };
    disc->onRead = [this](size_t) {
        if (!machine.keyboard().HasKey()) {
            machine.keyboard().Push(13);  // for the "Disk not ready" box, then the report
        }
    };
    FastPlan(lastChunk);
    EXPECT_EQ(WalkerSteps, kScanNotReady);
    disc->onRead = [](size_t) {};
    machine.keyboard().Push(13);
    ShowTestReport(WalkerSteps);
    const std::string log = Log();
    const size_t failed = log.find("LEADOUT: OK\r\nCD FAILED: Massive errors found");
    EXPECT_NE(failed, std::string::npos) << log;
}

TEST_F(PlanTest, SixHundredUnstableZonesInOneTest) {
    const uint32_t lastChunk = Prepare(333000);
    // SMART's 1,252 steps alternate slow and fast: every slow step is a jump.
    size_t blockReads = 0;
    disc->readNs = [&blockReads](uint32_t, uint16_t count) -> uint64_t {
        if (count == 1 || count == 30) {
            return pc::kNsPerMs;
        }
        const size_t step = blockReads++ / 4;
        return (step % 2 == 1 && blockReads % 4 == 1) ? 500 * pc::kNsPerMs : pc::kNsPerMs;
    };
    SmartPlan(lastChunk);
    EXPECT_EQ(FlushSteps, 627);
    EXPECT_EQ(WalkerSteps, 627);
    EXPECT_EQ(UnstableTracks, 626);
    EXPECT_EQ(ZoneList.Count, kZoneListSize);
    machine.keyboard().Push(13);
    ShowTestReport(FlushSteps + WalkerSteps);
    const std::string log = Log();
    size_t lines = 0;
    for (size_t at = log.find("UNSTABLE: sect "); at != std::string::npos;
         at = log.find("UNSTABLE: sect ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 512u) << "the first 512 zones";
    EXPECT_NE(
        log.find("UNSTABLE: sect " + std::to_string(lastChunk - 20032) + " (zone +64 sectors)\r\n"),
        std::string::npos)
        << "the first zone: the FLUSH's first step and its second";
    EXPECT_NE(log.find("SUMMARY: FATAL ERRORS:0, UNSTABLE TRACKS:626\r\n"), std::string::npos);
}

}  // namespace
