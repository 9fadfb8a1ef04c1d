// What the surface test measures against what the simulated drive did: every step time of
// the graph, the seconds and the transfer rate of SMART's FLUSH phase, and the unstable zones,
// on every preset. The truth is the drive's own trace of each request (the machine time it
// arrived and how long it took), never the program's own arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "gfx/ticker.h"
#include "pc/cd/image_source.h"
#include "pc/cd/medium.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/cd/synthetic_disc.h"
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
    double seekMs = 0;
    double EndMs() const { return startMs + durationMs; }
};

std::vector<TraceRow> ReadTrace(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    std::vector<TraceRow> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f[8];
        for (std::string& field : f) {
            std::getline(fields, field, ',');
        }
        if (f[1] != "read") {
            continue;
        }
        rows.push_back({std::stod(f[0]), static_cast<uint32_t>(std::stoul(f[2])),
                        static_cast<uint32_t>(std::stoul(f[3])), std::stoi(f[4]), std::stod(f[5]),
                        std::stod(f[7])});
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

// A surface test on a simulated drive whose every request is traced.
struct DriveTruth : SurfaceTest {
    pc::SimulatedDrive* drive = nullptr;
    std::FILE* trace = nullptr;
    std::filesystem::path tracePath;

    void Attach(const pc::SimProfile& profile, std::unique_ptr<pc::ImageSource> image = nullptr) {
        auto source = std::make_unique<pc::SimulatedDrive>(profile, std::move(image));
        drive = source.get();
        tracePath = dir / "trace.csv";
        trace = std::fopen(tracePath.c_str(), "w");
        ASSERT_NE(trace, nullptr);
        drive->SetTrace(trace);
        machine.SetCdSource(std::move(source));
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        // The ticker runs during a test, and its steps are part of what is timed.
        SetScrollTxt(0, 419, 640, "A TICKER RUNS DURING THE TEST \xFF");
    }
    void Attach(const std::string& preset) {
        pc::SimProfile profile;
        std::string error;
        ASSERT_TRUE(pc::LoadSimProfile(preset, profile, error)) << error;
        Attach(profile);
    }
    void TearDown() override {
        if (drive != nullptr) {
            KillScroll();
            drive->SetTrace(nullptr);
            std::fclose(trace);
        }
        SurfaceTest::TearDown();
    }
    void EveryPassAgainstTheTrace(const std::string& what);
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

struct PresetTruth : DriveTruth, ::testing::WithParamInterface<std::string> {
    void SetUp() override {
        DriveTruth::SetUp();
        Attach(GetParam());
    }
};

// Every pass over the disc in the drive, each against the trace: SMART's FLUSH and WALKER
// phases (FAST's pass is the same WALKER over the whole disc) and FULL's JAMMER probes. Prints
// a row of the measured-vs-truth table.
void DriveTruth::EveryPassAgainstTheTrace(const std::string& what) {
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
    ExpectSecondsMatch(ScanSeconds, Seconds(rows.back().EndMs() - rows.front().startMs),
                       "JAMMER seconds");

    // A row of the measured-vs-truth table.
    std::printf("| %s | %u s | %.3f s | %lu Kb/s | %lu Kb/s | %.2f | %.2f | %.2f |\n", what.c_str(),
                static_cast<unsigned>(flushSeconds), flushTruth.seconds,
                static_cast<unsigned long>(RateKbs), static_cast<unsigned long>(trueRate),
                flushWorst, walkerWorst, jammerWorst);
}

TEST_P(PresetTruth, StepTimesSecondsAndRateOfEveryPass) {
    EveryPassAgainstTheTrace(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, PresetTruth, ::testing::ValuesIn(pc::SimPresetNames()));

// The name of a preset as a test's name.
std::string PresetName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

struct MediaTruth : DriveTruth, ::testing::WithParamInterface<std::string> {};

// EXPLORE on a DVD or a BD: the search finds the drive's last sector and no zone beyond the
// declared end (the medium has none), and the two phases over the disc it measured take the
// time the drive took.
TEST_P(MediaTruth, ExploreMeasuresTheWholeDiscAndTimesItsPhases) {
    Attach(GetParam());
    const uint32_t last = drive->MediumSectors() - 1;
    NewRows();
    ExplorePlan(DiscInfo.DiscSectors - ChunkSectors);
    const std::string log = Log();
    char size[64];
    std::snprintf(size, sizeof size, "SIZE (E): %lu sec (%llu Kb)",
                  static_cast<unsigned long>(last),
                  static_cast<unsigned long long>(uint64_t{last} * 2));
    EXPECT_NE(log.find(size), std::string::npos) << log;
    EXPECT_NE(log.find("Z-RECORD: NONE FOUND"), std::string::npos) << log;
    ASSERT_EQ(DiscInfo.DiscSectors, last);

    // FLUSH reads its chunks in quarters of 8 sectors, nothing else does; WALKER follows
    // after its readiness check.
    const std::vector<TraceRow> rows = NewRows();
    std::vector<TraceRow> flush;
    size_t lastFlush = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].count == 8) {
            flush.push_back(rows[i]);
            lastFlush = i;
        }
    }
    const uint32_t lastChunk = last - 32;
    ASSERT_EQ(flush.size(), 4u * GraphSteps);
    EXPECT_EQ(flush.front().sector, lastChunk - GraphSteps * 32);
    EXPECT_EQ(flush.back().sector + 8, lastChunk);
    const TrueSeconds flushTruth = Seconds(flush.back().EndMs() - flush.front().startMs);
    ExpectSecondsMatch(FirstPhaseSeconds, flushTruth, "FLUSH seconds");
    if (!flushTruth.nearWhole) {
        EXPECT_EQ(RateKbs, ((627u * 32u * 2048u) >> 10) / flushTruth.whole);
    }
    const std::vector<TraceRow> walker(rows.begin() + static_cast<std::ptrdiff_t>(lastFlush) + 2,
                                       rows.end());
    ExpectStepTimesMatch(walker, 0, SplitSector / GraphSteps, "WALKER");
    ExpectSecondsMatch(ScanSeconds, Seconds(walker.back().EndMs() - walker.front().startMs),
                       "WALKER seconds");
}

struct ReportedZone {
    uint32_t first = 0;
    uint16_t length = 0;
    bool operator==(const ReportedZone&) const = default;
};

std::vector<ReportedZone> ErrorZones() {
    std::vector<ReportedZone> zones;
    for (uint16_t i = 0; i < ZoneList.Count; ++i) {
        if (ZoneList.Kind[i] == ZoneError) {
            zones.push_back({ZoneList.FirstSector[i], ZoneList.Length[i]});
        }
    }
    return zones;
}

// A bad sector spoils its whole error-correction block: each pass reports an error at every
// step whose reads meet a spoiled block and nowhere else, though the bad sectors themselves
// lie just outside what WALKER and JAMMER read.
TEST_P(MediaTruth, ErrorZonesAreWhereTheDriveSpoilsItsBlocks) {
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(pc::LoadSimProfile(GetParam(), profile, error)) << error;
    profile.slowDownAfterErrors = false;
    const uint32_t block = pc::FactsOf(profile.disc.medium).eccBlockSectors;
    const uint32_t lastChunk = profile.disc.DeclaredSectors() - 32;
    const uint32_t split = lastChunk - GraphSteps * 32;
    const uint32_t walkerStep = split / GraphSteps;
    const uint32_t jammerStep = lastChunk / GraphSteps;
    const uint32_t probeGap = jammerStep / 6;
    const auto lastOfBlock = [block](uint32_t sector) {
        return sector / block * block + block - 1;
    };
    // The last sector of the block that ends what a step reads, from the given step on where
    // that sector lies beyond the step's reads.
    const auto badBeyond = [&](uint32_t step, uint32_t from, uint32_t reads) {
        for (uint32_t i = from;; ++i) {
            const uint32_t end = i * step + reads;
            if (lastOfBlock(end - 1) >= end) {
                return lastOfBlock(end - 1);
            }
        }
    };
    const uint32_t bad[] = {badBeyond(walkerStep, 150, 10), badBeyond(jammerStep, 400, 2),
                            split + 300 * 32 + 7};
    for (const uint32_t sector : bad) {
        profile.errorZones.push_back(pc::SimErrorZone{sector, 1, 21, 0});
    }
    Attach(profile);
    ASSERT_EQ(drive->EccBlockSectors(), block);
    const auto spoiled = [&](uint32_t first, uint32_t count) {
        for (const uint32_t sector : bad) {
            const uint32_t start = sector / block * block;
            if (first < start + block && start < first + count) {
                return true;
            }
        }
        return false;
    };

    ChunkSectors = 32;
    SplitSector = split;
    std::vector<ReportedZone> expected;
    for (uint32_t i = 0; i < GraphSteps; ++i) {
        if (spoiled(split + i * 32, 32)) {
            expected.push_back({split + i * 32, 32});
        }
    }
    NewRows();
    FlushPass(split, lastChunk);
    EXPECT_EQ(ErrorZones(), expected) << "FLUSH";

    expected.clear();
    for (uint32_t i = 0; i < GraphSteps; ++i) {
        if (spoiled(i * walkerStep, 10)) {
            expected.push_back({i * walkerStep, 10});
        }
    }
    ASSERT_EQ(expected.size(), 1u);
    ClearZoneList();
    WalkerPass(0, split);
    EXPECT_EQ(ErrorZones(), expected) << "WALKER";

    expected.clear();
    for (uint32_t i = 0; i < GraphSteps; ++i) {
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t sample = i * jammerStep + k * probeGap;
            if (spoiled(sample, 2)) {
                expected.push_back({sample, static_cast<uint16_t>(probeGap)});
                break;
            }
        }
    }
    ASSERT_GE(expected.size(), 1u);
    ClearZoneList();
    JammerPass(0, lastChunk);
    EXPECT_EQ(ErrorZones(), expected) << "JAMMER";

    // And the drive answered an error to exactly the reads that met a spoiled block.
    for (const TraceRow& row : NewRows()) {
        EXPECT_EQ(row.result != 0, spoiled(row.sector, row.count))
            << row.sector << " +" << row.count;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMediaPreset, PresetTruth,
                         ::testing::ValuesIn(pc::SimMediaPresetNames()), PresetName);
INSTANTIATE_TEST_SUITE_P(EveryMediaPreset, MediaTruth,
                         ::testing::ValuesIn(pc::SimMediaPresetNames()), PresetName);

// The dual-layer disc's opposite track path: FAST's pass over the whole disc and FULL's probes
// cross the layer break once, and the step that does is slower by the focus jump the trace
// books as seek; no other step books one.
TEST_F(DriveTruth, TheLayerChangeSlowsTheStepThatCrossesTheBreakAlone) {
    Attach("dvd-16x-dl");
    const uint32_t layerBreak = drive->LayerBreak();
    ASSERT_GT(layerBreak, 0u);
    const double changeMs = drive->profile().layerChangeMs;
    ChunkSectors = 32;
    const uint32_t lastChunk = DiscInfo.DiscSectors - ChunkSectors;
    const uint32_t step = lastChunk / GraphSteps;
    for (const bool probes : {false, true}) {
        SCOPED_TRACE(probes ? "JAMMER" : "WALKER");
        NewRows();
        EXPECT_EQ(probes ? JammerPass(0, lastChunk) : WalkerPass(0, lastChunk), 627);
        std::vector<TraceRow> rows = NewRows();
        rows.erase(rows.begin());  // the readiness check
        // Each step's span and seeks in the trace.
        std::vector<double> first(GraphSteps, -1);
        std::vector<double> end(GraphSteps, 0);
        std::vector<double> seek(GraphSteps, 0);
        uint32_t crossing = GraphSteps;
        for (const TraceRow& row : rows) {
            const uint32_t i = row.sector / step;
            ASSERT_LT(i, GraphSteps);
            if (first[i] < 0) {
                first[i] = row.startMs;
            }
            end[i] = row.EndMs();
            seek[i] += row.seekMs;
            if (row.sector >= layerBreak && crossing == GraphSteps) {
                crossing = i;
            }
        }
        ASSERT_GT(crossing, 0u);
        ASSERT_LT(crossing + 1, GraphSteps);
        const uint32_t c = crossing;
        const double seekExcess = seek[c] - (seek[c - 1] + seek[c + 1]) / 2;
        EXPECT_NEAR(seekExcess, changeMs, 2.0) << "the trace's seek of the crossing step";
        const auto span = [&](uint32_t i) { return end[i] - first[i]; };
        const double truthExcess = span(c) - (span(c - 1) + span(c + 1)) / 2;
        // A revolution of latency may fall either way.
        const double revolutionMs = 60'000 / drive->RpmAt(layerBreak, 0);
        EXPECT_NEAR(truthExcess, changeMs, revolutionMs + 2.0);
        const double graphExcess =
            LastScan.StepTime[c] - (LastScan.StepTime[c - 1] + LastScan.StepTime[c + 1]) / 2.0;
        EXPECT_NEAR(graphExcess, truthExcess / 10, 2.0) << "hundredths";
        // The graph is the trace's step for step, and no other read of the pass books a
        // layer change.
        ExpectStepTimesMatch(rows, 0, step, probes ? "JAMMER" : "WALKER");
        for (const TraceRow& row : rows) {
            if (row.sector / step != c) {
                EXPECT_LT(row.seekMs, changeMs / 2) << row.sector;
            }
        }
        // WALKER's ten sectors a step take the same few hundredths everywhere on a CAV
        // drive: the crossing step stands out of the whole graph. (FULL's probes cross
        // the inner tracks by sled seeks that take longer than the layer change.)
        for (uint32_t i = 0; i < GraphSteps && !probes; ++i) {
            if (i != c) {
                EXPECT_LT(LastScan.StepTime[i] + changeMs / 20, LastScan.StepTime[c])
                    << "step " << i;
            }
        }
    }
}

// A sparse image of the given size with a descriptor set that declares it: a disc of any
// medium at no cost of disc space.
std::unique_ptr<pc::ImageSource> SparseImage(const std::filesystem::path& path, uint32_t sectors) {
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, uint64_t{sectors} * pc::kSectorBytes);
    uint8_t set[2 * pc::kSectorBytes] = {};
    pc::VolumeDescriptorSpec primary;
    primary.volumeId = "MEDIA TEST";
    primary.volumeSpaceSectors = sectors;
    pc::BuildVolumeDescriptor(primary, set);
    pc::VolumeDescriptorSpec terminator;
    terminator.type = pc::VolumeDescriptorType::Terminator;
    pc::BuildVolumeDescriptor(terminator, set + pc::kSectorBytes);
    std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(16 * pc::kSectorBytes);
    image.write(reinterpret_cast<const char*>(set), sizeof set);
    image.close();
    std::string error;
    auto source = pc::ImageSource::Open(path.string(), error);
    EXPECT_NE(source, nullptr) << error;
    return source;
}

struct ImageCase {
    const char* name;
    uint32_t sectors;
    pc::MediumKind kind;
    const char* profile;  // a drive whose disc holds the image
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

struct ImageTruth : DriveTruth, ::testing::WithParamInterface<ImageCase> {};

// The image alone: every read succeeds at once, so each pass reads its whole plan with no
// error and no step takes a hundredth of drive time (the program's own drawing between reads
// is all a step costs), and EXPLORE measures the image to its last sector.
TEST_P(ImageTruth, AloneEveryPassReadsThePlanAtOnce) {
    const ImageCase& c = GetParam();
    auto image = SparseImage(dir / "disc.iso", c.sectors);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DiscMedium().kind, c.kind);
    machine.SetCdSource(std::move(image));
    ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
    ASSERT_EQ(DiscInfo.DiscSectors, c.sectors);
    ChunkSectors = 32;
    const uint32_t lastChunk = c.sectors - ChunkSectors;
    LeadoutPass(lastChunk);
    SplitSector = lastChunk - GraphSteps * ChunkSectors;
    const std::function<uint16_t()> passes[] = {
        [&] { return FlushPass(SplitSector, lastChunk); },
        [&] { return WalkerPass(0, lastChunk); },
        [&] { return JammerPass(0, lastChunk); },
    };
    for (const auto& pass : passes) {
        EXPECT_EQ(pass(), 627);
        EXPECT_EQ(ScanSeconds, 0);
        for (uint16_t i = 0; i < LastScan.Steps; ++i) {
            EXPECT_LE(LastScan.StepTime[i], 1) << "step " << i + 1;
        }
    }
    EXPECT_EQ(FatalErrors, 0);
    EXPECT_EQ(ZoneList.Count, 0);
    ExplorePlan(lastChunk);
    EXPECT_EQ(DiscInfo.DiscSectors, c.sectors - 1);
    EXPECT_NE(Log().find("Z-RECORD: NONE FOUND"), std::string::npos) << Log();
    EXPECT_EQ(FatalErrors, 0);
}

// The same image in a simulated drive of its medium: the drive reads it on that medium's
// spiral, and every pass takes the time the drive's trace says.
TEST_P(ImageTruth, InADriveOfItsMediumEveryPassIsTheTracesTime) {
    const ImageCase& c = GetParam();
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(pc::ParseSimProfile(c.profile, "test.json", profile, error)) << error;
    Attach(profile, SparseImage(dir / "disc.iso", c.sectors));
    EXPECT_EQ(drive->DiscMedium().kind, c.kind);
    EXPECT_EQ(drive->MediumSectors(), c.sectors);
    ASSERT_EQ(DiscInfo.DiscSectors, c.sectors);
    EveryPassAgainstTheTrace(std::string(c.name) + " image");
}

INSTANTIATE_TEST_SUITE_P(
    EveryMediumSize, ImageTruth,
    ::testing::Values(
        ImageCase{"dvd", 2'295'104, pc::MediumKind::DvdSingle, R"({"preset": "dvd-16x"})"},
        ImageCase{"dvd_dl", 4'173'824, pc::MediumKind::DvdDual, R"({"preset": "dvd-16x-dl"})"},
        ImageCase{"bd", 12'219'392, pc::MediumKind::BdSingle, R"({"preset": "bd-12x"})"},
        ImageCase{"bd_dl", 24'438'784, pc::MediumKind::BdDual,
                  R"({"preset": "bd-12x", "disc": {"medium": "bd", "layers": 2}})"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

}  // namespace
