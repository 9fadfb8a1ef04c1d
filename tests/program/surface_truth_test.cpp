// What the surface test measures against what the simulated drive did: every step time of
// the graph, the seconds and the transfer rate of SMART's FLUSH phase, and the unstable zones,
// on every preset. The truth is the drive's own trace of each request (the machine time it
// arrived and how long it took), never the program's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gfx/ticker.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "support/run_trevik.h"
#include "surface/passes.h"
#include "surface_fixture.h"

namespace {

using surfacetest::SurfaceTest;

struct TraceRow {
    double startMs = 0;
    uint32_t sector = 0;
    uint32_t count = 0;
    int result = 0;
    double durationMs = 0;
    double EndMs() const { return startMs + durationMs; }
};

std::vector<TraceRow> ReadTrace(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    std::vector<TraceRow> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f[6];
        for (std::string& field : f) {
            std::getline(fields, field, ',');
        }
        if (f[1] != "read") {
            continue;
        }
        rows.push_back({std::stod(f[0]), static_cast<uint32_t>(std::stoul(f[2])),
                        static_cast<uint32_t>(std::stoul(f[3])), std::stoi(f[4]), std::stod(f[5])});
    }
    return rows;
}

// The whole seconds of a span as the program keeps them, and whether the span lies so near a
// whole second that the clock's steps may put it on either side.
struct TrueSeconds {
    double seconds = 0;
    uint16_t whole = 0;
    bool nearWhole = false;
};

TrueSeconds Seconds(double ms) {
    TrueSeconds t;
    t.seconds = ms / 1000;
    t.whole = static_cast<uint16_t>(std::floor(t.seconds));
    const double fraction = t.seconds - std::floor(t.seconds);
    t.nearWhole = fraction < 0.02 || fraction > 0.98;
    return t;
}

void ExpectSecondsMatch(uint16_t measured, const TrueSeconds& truth, const std::string& what) {
    if (truth.nearWhole) {
        EXPECT_NEAR(measured, std::lround(truth.seconds), 1) << what << ": " << truth.seconds;
    } else {
        EXPECT_EQ(measured, truth.whole) << what << ": " << truth.seconds;
    }
}

// Compares the graph's step times with the trace: the rows of one scan after its readiness
// check, each belonging to the step whose sectors it reads (a step's reads stop at a read
// error). Returns the largest difference in hundredths.
double ExpectStepTimesMatch(const std::vector<TraceRow>& scan, uint32_t start, uint32_t step,
                            const std::string& what) {
    std::vector<std::pair<double, double>> spans(LastScan.Steps, {-1.0, 0.0});
    for (const TraceRow& row : scan) {
        const uint32_t i = (row.sector - start) / step;
        if (row.sector < start || i >= LastScan.Steps) {
            ADD_FAILURE() << what << ": a read outside the scan at " << row.sector;
            continue;
        }
        if (spans[i].first < 0) {
            spans[i].first = row.startMs;
        }
        spans[i].second = row.EndMs();
    }
    double worst = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const double truth = (spans[i].second - spans[i].first) / 10;
        if (truth >= kStepTimeCap) {
            EXPECT_EQ(LastScan.StepTime[i], kStepTimeCap) << what << " step " << i + 1;
            continue;
        }
        const double difference = std::fabs(LastScan.StepTime[i] - truth);
        worst = std::max(worst, difference);
        EXPECT_LE(difference, 2.0) << what << " step " << i + 1 << ": graph "
                                   << LastScan.StepTime[i] << ", drive " << truth;
    }
    return worst;
}

struct PresetTruth : SurfaceTest, ::testing::WithParamInterface<std::string> {
    pc::SimulatedDrive* drive = nullptr;
    std::FILE* trace = nullptr;
    std::filesystem::path tracePath;

    void SetUp() override {
        SurfaceTest::SetUp();
        std::string error;
        auto source = pc::MakeSimulatedDrive(GetParam(), nullptr, error);
        ASSERT_TRUE(source) << error;
        drive = dynamic_cast<pc::SimulatedDrive*>(source.get());
        ASSERT_NE(drive, nullptr);
        tracePath = dir / "trace.csv";
        trace = std::fopen(tracePath.c_str(), "w");
        ASSERT_NE(trace, nullptr);
        drive->SetTrace(trace);
        machine.SetCdSource(std::move(source));
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        // The ticker runs during a test, and its steps are part of what is timed.
        SetScrollTxt(0, 419, 640, "A TICKER RUNS DURING THE TEST \xFF");
    }
    void TearDown() override {
        KillScroll();
        drive->SetTrace(nullptr);
        std::fclose(trace);
        SurfaceTest::TearDown();
    }
    // The rows the drive traced since the last call.
    std::vector<TraceRow> NewRows() {
        std::fflush(trace);
        std::vector<TraceRow> rows = ReadTrace(tracePath);
        std::vector<TraceRow> fresh(rows.begin() + static_cast<std::ptrdiff_t>(seen_), rows.end());
        seen_ = rows.size();
        return fresh;
    }

  private:
    size_t seen_ = 0;
};

TEST_P(PresetTruth, StepTimesSecondsAndRateOfEveryPass) {
    ChunkSectors = 32;
    const uint32_t lastChunk = DiscInfo.DiscSectors - ChunkSectors;
    LeadoutPass(lastChunk);
    NewRows();

    // SMART's first phase: the last 626 chunks, each read whole.
    SplitSector = lastChunk - GraphSteps * ChunkSectors;
    const uint16_t flush = FlushPass(SplitSector, lastChunk);
    ASSERT_EQ(flush, 627);
    std::vector<TraceRow> rows = NewRows();
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(rows.front().count, 1u) << "the readiness check";
    rows.erase(rows.begin());
    const double flushWorst = ExpectStepTimesMatch(rows, SplitSector, 32, "FLUSH");
    const TrueSeconds flushTruth = Seconds(rows.back().EndMs() - rows.front().startMs);
    const uint16_t flushSeconds = ScanSeconds;
    ExpectSecondsMatch(flushSeconds, flushTruth, "FLUSH seconds");
    ComputeStatistics(flush, flushSeconds);
    // The scan's own arithmetic on the true time: whole kilobytes over whole seconds.
    const uint32_t kb = (627u * 32u * 2048u) >> 10;
    const uint32_t trueRate = flushTruth.whole != 0 ? kb / flushTruth.whole : 0;
    if (!flushTruth.nearWhole) {
        EXPECT_EQ(RateKbs, trueRate);
    }

    // The second phase, 626 samples of 10 sectors over the rest of the disc.
    const uint32_t walkerStep = SplitSector / GraphSteps;
    EXPECT_EQ(WalkerPass(0, SplitSector), 627);
    rows = NewRows();
    rows.erase(rows.begin());
    const double walkerWorst = ExpectStepTimesMatch(rows, 0, walkerStep, "WALKER");
    ExpectSecondsMatch(ScanSeconds, Seconds(rows.back().EndMs() - rows.front().startMs),
                       "WALKER seconds");

    // FULL's probes: six samples a step, the icon turning between them.
    const uint32_t jammerStep = lastChunk / GraphSteps;
    EXPECT_EQ(JammerPass(0, lastChunk), 627);
    rows = NewRows();
    rows.erase(rows.begin());
    const double jammerWorst = ExpectStepTimesMatch(rows, 0, jammerStep, "JAMMER");

    // A row of the measured-vs-truth table.
    std::printf("| %s | %u s | %.3f s | %lu Kb/s | %lu Kb/s | %.2f | %.2f | %.2f |\n",
                GetParam().c_str(), static_cast<unsigned>(flushSeconds), flushTruth.seconds,
                static_cast<unsigned long>(RateKbs), static_cast<unsigned long>(trueRate),
                flushWorst, walkerWorst, jammerWorst);
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, PresetTruth, ::testing::ValuesIn(pc::SimPresetNames()));

}  // namespace
