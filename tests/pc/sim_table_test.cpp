// The figures of every preset, measured through MSCDEX on a virtual clock as a tester would
// measure them, equal to the drive's ground truth, printed in docs/simulated-drive.md exactly
// as measured, and inside the ranges that the document gives for the drive's generation: the
// CD presets in one table, the DVD and BD presets (rates in their medium's x, and the layer
// change of a dual-layer disc) in another.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cd/sim_geometry.h"
#include "pc/cd/simulated_drive.h"
#include "sim_pc.h"

namespace {

using testing_support::SimPc;

constexpr double kMs = 1e6;
constexpr uint32_t kDiscSectors = 333'000;
constexpr uint32_t kMiddleSector = 166'500;
constexpr uint32_t kOuterSector = kDiscSectors - 16;

// What the table shows of one preset.
struct Figures {
    double rate[3] = {};  // x at the inner edge, the middle and the outer edge
    double rpm[2] = {};   // inner and outer edge
    double trackMs = 0;
    double thirdMs = 0;
    double fullMs = 0;
    double fullAccessMs = 0;
    double randomMs = 0;
    double chainedMs = 0;
    uint32_t bufferKb = 0;
    uint32_t readAheadKb = 0;
    double spinUpS = 0;
};

// The rate a tester gets from a read of 16 sectors that the spindle meets at speed: the
// sectors over the transfer part of the read's time. Equal to the ground truth within the
// change of radius over 16 sectors.
double MeasuredRateX(const std::string& preset, uint32_t sector) {
    SimPc pc(preset);
    pc.Read(sector, 16);
    const double seconds = static_cast<double>(pc.drive->LastTiming().transferNs) / 1e9;
    const double rate = 16 / seconds;
    EXPECT_NEAR(rate, pc.drive->RateAt(sector, pc.machine.clock().NowNs()), rate * 1e-3)
        << preset << " at " << sector;
    return rate / 75;
}

// The seek part of a read at to right after a read at from.
double MeasuredSeekMs(const std::string& preset, uint32_t from, uint32_t to) {
    SimPc pc(preset);
    pc.Read(from, 1);
    pc.Read(to, 1);
    const auto seek = static_cast<double>(pc.drive->LastTiming().seekNs);
    EXPECT_NEAR(seek, static_cast<double>(pc.drive->SeekTimeNs(from, to)), seek * 2e-3 + 1e3)
        << preset << " " << from << " to " << to;
    return seek / kMs;
}

// The places of the full-stroke access on a CD: a sector near the inner edge and one near
// the outer edge of the data zone.
constexpr uint32_t kStrokeInner = 300;
constexpr uint32_t kStrokeOuter = 300'000;

// Full-stroke access as data sheets give it: one-sector reads from inner out to outer and
// back, each after the drive has settled where the last one left it, timed whole (command,
// seek, the spindle's change of speed, latency and transfer); the mean of ten each way, the
// settles a little apart so that the latencies spread over the turn.
double FullStrokeAccessMs(const std::string& preset, uint32_t inner, uint32_t outer) {
    constexpr int kTrips = 10;
    SimPc pc(preset);
    pc.Read(inner, 1);
    uint64_t measured = 0;
    for (int i = 0; i < kTrips; ++i) {
        for (const uint32_t to : {outer, inner}) {
            pc.Idle(2 * pc::kNsPerSecond + static_cast<uint64_t>(i) * 1'700 * pc::kNsPerUs);
            const pc::SimTiming predicted =
                pc.drive->PredictRead(to, 1, pc.machine.clock().NowNs());
            pc.TimedMs(to, 1);
            EXPECT_EQ(pc.lastNs, predicted.TotalNs()) << to;
            measured += pc.lastNs;
        }
    }
    return static_cast<double>(measured) / (2 * kTrips) / kMs;
}

uint32_t Lcg(uint32_t& state, uint32_t sectors) {
    state = state * 1'103'515'245u + 12'345u;
    return (state >> 8) % sectors;
}

// Independent random access: 200 reads of one sector, each at a random sector right after a
// read at another random one, timed whole.
double RandomAccessMs(const std::string& preset) {
    SimPc pc(preset);
    const uint32_t sectors = pc.drive->MediumSectors();
    pc.Read(0, 1);
    uint32_t state = 12'345;
    uint64_t measured = 0;
    uint64_t truth = 0;
    constexpr int kPairs = 200;
    for (int i = 0; i < kPairs; ++i) {
        const uint32_t from = Lcg(state, sectors);
        const uint32_t to = Lcg(state, sectors);
        pc.Read(from, 1);
        const pc::SimTiming predicted = pc.drive->PredictRead(to, 1, pc.machine.clock().NowNs());
        truth += predicted.TotalNs();
        pc.TimedMs(to, 1);
        measured += pc.lastNs;
        const pc::SimTiming& seen = pc.drive->LastTiming();
        EXPECT_EQ(seen.seekNs, predicted.seekNs);
        EXPECT_EQ(seen.latencyNs, predicted.latencyNs);
        EXPECT_EQ(seen.spindleNs, predicted.spindleNs);
        if (seen.seekNs > 0) {
            // The head set off from just beyond the sector it read.
            EXPECT_NEAR(static_cast<double>(seen.seekNs),
                        static_cast<double>(pc.drive->SeekTimeNs(from, to)), 0.5 * kMs)
                << from << " to " << to;
        }
    }
    EXPECT_EQ(measured, truth);
    return static_cast<double>(measured) / kPairs / kMs;
}

// The hardware test's random series: 50 sectors, multiples of 300, from the run-time's
// generator that starts at 1, each read right after the one before.
double ChainedAccessMs(const std::string& preset) {
    SimPc pc(preset);
    pc.Read(0, 1);
    std::vector<pc::SimRead> series;
    uint32_t state = 1;
    for (int i = 0; i < 50; ++i) {
        state = state * 22'695'477u + 1;
        const uint32_t r = (state >> 16) & 0x7FFF;
        series.push_back(pc::SimRead{r * 1000 / 32'768 * 300, 1});
    }
    const double truth = pc.drive->MeanReadNs(series, pc.machine.clock().NowNs());
    uint64_t measured = 0;
    for (const pc::SimRead& read : series) {
        pc.TimedMs(read.sector, read.count);
        measured += pc.lastNs;
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(measured) / 50, truth);
    return static_cast<double>(measured) / 50 / kMs;
}

// Whether a block of n sectors, read in 16-sector requests and left to the read-ahead for a
// second, comes back whole from the buffer.
bool RereadsFromTheBuffer(const std::string& preset, uint32_t n) {
    SimPc pc(preset);
    constexpr uint32_t kFirst = 100'000;
    for (uint32_t done = 0; done < n; done += 16) {
        pc.Read(kFirst + done, static_cast<uint16_t>(std::min(16u, n - done)));
    }
    pc.Idle(pc::kNsPerSecond);
    const pc::SimBufferRange held = pc.drive->BufferedAt(pc.machine.clock().NowNs());
    EXPECT_LE(held.Sectors(), pc.drive->BufferSectors());
    bool whole = true;
    for (uint32_t done = 0; done < n; done += 16) {
        pc.Read(kFirst + done, static_cast<uint16_t>(std::min(16u, n - done)));
        whole =
            whole && pc.drive->LastTiming().transferNs == 0 && pc.drive->LastTiming().seekNs == 0;
    }
    EXPECT_EQ(whole, held.first <= kFirst) << preset << " " << n;
    return whole;
}

Figures Measure(const std::string& preset) {
    Figures f;
    const uint32_t sectors[] = {0, kMiddleSector, kOuterSector};
    SimPc pc(preset);
    for (int i = 0; i < 3; ++i) {
        f.rate[i] = MeasuredRateX(preset, sectors[i]);
    }
    // The rpm that carries the measured rate past the head at the disc's own spiral, at
    const pc::sim::Geometry& g = pc.drive->geometry();
    // the middle of the 16 sectors measured.
    f.rpm[0] = f.rate[0] * 75 * 60 / g.SectorsPerRevolution(g.RadiusAt(8));
    f.rpm[1] = f.rate[2] * 75 * 60 / g.SectorsPerRevolution(g.RadiusAt(kOuterSector + 8));
    EXPECT_NEAR(f.rpm[0], pc.drive->RpmAt(0, 0), f.rpm[0] * 1e-3);
    EXPECT_NEAR(f.rpm[1], pc.drive->RpmAt(kOuterSector, 0), f.rpm[1] * 1e-3);

    // One track back from a sector in the middle: the lens alone.
    const auto perTurn =
        static_cast<uint32_t>(std::lround(g.SectorsPerRevolution(g.RadiusAt(kMiddleSector))));
    f.trackMs = MeasuredSeekMs(preset, kMiddleSector, kMiddleSector - perTurn);
    const auto third = static_cast<uint32_t>(g.SectorAtRadius(pc::sim::kInnerRadiusM + 0.011));
    f.thirdMs = MeasuredSeekMs(preset, 0, third);
    f.fullMs = MeasuredSeekMs(preset, 0, kDiscSectors - 1);
    f.fullAccessMs = FullStrokeAccessMs(preset, kStrokeInner, kStrokeOuter);
    f.randomMs = RandomAccessMs(preset);
    f.chainedMs = ChainedAccessMs(preset);

    // The largest block the buffer gives back whole is what it keeps beside its read-ahead.
    uint32_t lo = 1;
    uint32_t hi = 2 * pc.drive->BufferSectors();
    while (lo + 1 < hi) {
        const uint32_t mid = (lo + hi) / 2;
        (RereadsFromTheBuffer(preset, mid) ? lo : hi) = mid;
    }
    EXPECT_EQ(lo, pc.drive->BufferSectors() - pc.drive->ReadAheadSectors()) << preset;
    f.bufferKb = pc.drive->BufferKb();
    f.readAheadKb = pc.drive->ReadAheadSectors() * 2;

    SimPc cold(preset);
    cold.Read(kMiddleSector, 1);
    EXPECT_EQ(cold.drive->LastTiming().spindleNs, cold.drive->SpinUpNs());
    f.spinUpS = static_cast<double>(cold.drive->LastTiming().spindleNs) / 1e9;
    return f;
}

std::string SpindleText(const pc::SimProfile& p) {
    char text[48];
    switch (p.mode) {
        case pc::SpindleMode::Clv:
            std::snprintf(text, sizeof text, "CLV %gx", p.speed);
            break;
        case pc::SpindleMode::Cav:
            std::snprintf(text, sizeof text, "CAV %gx", p.speed);
            break;
        case pc::SpindleMode::Pcav:
            std::snprintf(text, sizeof text, "P-CAV %gx, cap %gx", p.speed, p.capSpeed);
            break;
    }
    return text;
}

std::string Row(const std::string& preset, const Figures& f) {
    SimPc pc(preset);
    char text[400];
    std::snprintf(text, sizeof text,
                  "| `%s` | %s | %.2f / %.2f / %.2f | %.0f / %.0f | %.2f | %.1f | %.1f | %.1f | "
                  "%.1f | %.1f | %u / %u | %.1f |",
                  preset.c_str(), SpindleText(pc.drive->profile()).c_str(), f.rate[0], f.rate[1],
                  f.rate[2], f.rpm[0], f.rpm[1], f.trackMs, f.thirdMs, f.fullMs, f.fullAccessMs,
                  f.randomMs, f.chainedMs, f.bufferKb, f.readAheadKb, f.spinUpS);
    return text;
}

// The rows of the table under a heading of the document, by preset.
std::map<std::string, std::string> TableRows(const std::string& heading) {
    std::ifstream in(std::filesystem::path(TREVIK_SOURCE_DIR) / "docs" / "simulated-drive.md");
    std::map<std::string, std::string> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            inside = line == heading;
            continue;
        }
        if (inside && line.rfind("| `", 0) == 0) {
            const size_t end = line.find('`', 3);
            rows[line.substr(3, end - 3)] = line;
        }
    }
    return rows;
}

struct Range {
    double lo = 0;
    double hi = 0;
};

// The "lo to hi" cells of a row of the ranges table, after its preset and generation.
std::vector<Range> Ranges(const std::string& row) {
    std::vector<Range> ranges;
    std::stringstream cells(row);
    std::string cell;
    int column = 0;
    while (std::getline(cells, cell, '|')) {
        Range r;
        if (column++ >= 3 && std::sscanf(cell.c_str(), " %lf to %lf", &r.lo, &r.hi) == 2) {
            ranges.push_back(r);
        }
    }
    return ranges;
}

TEST(SimulatedDriveTable, EveryPresetMeasuresAsDocumentedAndWithinItsGeneration) {
    const auto figures = TableRows("### Figures per preset");
    const auto ranges = TableRows("### Ranges per generation");
    double previousRandom = 1e9;
    double previousThird = 1e9;
    double previousFull = 1e9;
    double previousFullAccess = 1e9;
    for (const std::string& preset : pc::SimPresetNames()) {
        if (preset == "demo") {
            continue;
        }
        SCOPED_TRACE(preset);
        const Figures f = Measure(preset);
        const std::string row = Row(preset, f);
        const auto documented = figures.find(preset);
        if (documented == figures.end()) {
            ADD_FAILURE() << "no row for " << preset << "; measured:\n" << row;
        } else {
            EXPECT_EQ(documented->second, row);
        }
        const auto range = ranges.find(preset);
        if (range == ranges.end()) {
            ADD_FAILURE() << "no ranges for " << preset;
            continue;
        }
        const std::vector<Range> r = Ranges(range->second);
        ASSERT_EQ(r.size(), 9u) << range->second;
        const double rpmMax = std::max(f.rpm[0], f.rpm[1]);
        const double values[] = {f.rate[2],      rpmMax,     f.trackMs,   f.thirdMs, f.fullMs,
                                 f.fullAccessMs, f.randomMs, f.chainedMs, f.spinUpS};
        const char* names[] = {"outer rate",     "rpm",
                               "track-to-track", "one-third stroke",
                               "full stroke",    "full-stroke access",
                               "random access",  "chained access",
                               "spin-up"};
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_GE(values[i], r[i].lo) << names[i];
            EXPECT_LE(values[i], r[i].hi) << names[i];
        }
        // A later generation is never slower to reach a sector.
        EXPECT_LE(f.randomMs, previousRandom);
        EXPECT_LE(f.thirdMs, previousThird);
        EXPECT_LE(f.fullMs, previousFull);
        EXPECT_LE(f.fullAccessMs, previousFullAccess);
        previousRandom = f.randomMs;
        previousThird = f.thirdMs;
        previousFull = f.fullMs;
        previousFullAccess = f.fullAccessMs;
    }
}

// What the table of the DVD and BD presets shows: the rates in the medium's own x at the
// inner and outer edge of the first layer, the rpm there, random access over the whole disc,
// the full stroke across the first layer, and the layer change of a read across the break.
struct MediaFigures {
    double rate[2] = {};
    double rpm[2] = {};
    double randomMs = 0;
    double fullMs = 0;
    double fullAccessMs = 0;
    double layerMs = -1;  // -1: one layer
    uint32_t bufferKb = 0;
};

// The rate of a 16-sector read at sector, in x of the medium, checked against the truth.
double MediumRateX(const std::string& preset, uint32_t sector) {
    SimPc pc(preset);
    pc.Read(sector, 16);
    const double seconds = static_cast<double>(pc.drive->LastTiming().transferNs) / 1e9;
    const double rate = 16 / seconds;
    EXPECT_NEAR(rate, pc.drive->RateAt(sector, pc.machine.clock().NowNs()), rate * 1e-3)
        << preset << " at " << sector;
    return rate / pc.drive->geometry().sectorsPerSecond1x;
}

// The seek part of a 32-sector read that crosses the layer break from the first layer's end,
// the head there already.
double LayerChangeMs(const std::string& preset) {
    SimPc pc(preset);
    const uint32_t lb = pc.drive->LayerBreak();
    pc.Read(lb - 64, 16);
    pc.Read(lb - 16, 32);
    const pc::SimTiming& seen = pc.drive->LastTiming();
    EXPECT_EQ(seen.delivered, 32u);
    EXPECT_EQ(seen.seekNs, pc.drive->SeekTimeNs(lb - 1, lb));
    return static_cast<double>(seen.seekNs) / kMs;
}

MediaFigures MeasureMedia(const std::string& preset) {
    MediaFigures f;
    SimPc pc(preset);
    const uint32_t layerEnd =
        pc.drive->LayerBreak() > 0 ? pc.drive->LayerBreak() : pc.drive->MediumSectors();
    const uint32_t sectors[] = {0, layerEnd - 16};
    const pc::sim::Geometry& g = pc.drive->geometry();
    for (int i = 0; i < 2; ++i) {
        f.rate[i] = MediumRateX(preset, sectors[i]);
        const double radius = g.RadiusAt(sectors[i] + 8);
        f.rpm[i] = f.rate[i] * g.sectorsPerSecond1x * 60 / g.SectorsPerRevolution(radius);
        EXPECT_NEAR(f.rpm[i], pc.drive->RpmAt(sectors[i], 0), f.rpm[i] * 1e-3);
    }
    f.randomMs = RandomAccessMs(preset);
    f.fullMs = MeasuredSeekMs(preset, 0, layerEnd - 1);
    // Full-stroke access timed between the same radii as on a CD: the same stroke of the sled
    // and, on a CLV drive, the same ratio of the spindle's speeds at its ends.
    const auto atCdRadius = [&g](uint32_t cdSector) {
        return static_cast<uint32_t>(std::lround(g.SectorAtRadius(pc::sim::RadiusAt(cdSector))));
    };
    f.fullAccessMs = FullStrokeAccessMs(preset, atCdRadius(kStrokeInner), atCdRadius(kStrokeOuter));
    if (pc.drive->LayerBreak() > 0) {
        f.layerMs = LayerChangeMs(preset);
    }
    f.bufferKb = pc.drive->BufferKb();
    return f;
}

std::string MediumText(const pc::Medium& m) {
    const pc::MediumFacts& facts = pc::FactsOf(m.kind);
    std::string text = facts.name == "dvd" ? "DVD" : facts.name == "bd" ? "BD" : "CD";
    char size[48];
    std::snprintf(size, sizeof size, " %u sectors", static_cast<unsigned>(m.sectors));
    text += facts.layers == 2 ? (m.trackPath == pc::TrackPath::Opposite ? " dual layer, opposite"
                                                                        : " dual layer, parallel")
                              : " single layer";
    return text + size;
}

std::string MediaRow(const std::string& preset, const MediaFigures& f) {
    SimPc pc(preset);
    char layer[16] = "-";
    if (f.layerMs >= 0) {
        std::snprintf(layer, sizeof layer, "%.1f", f.layerMs);
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "| `%s` | %s | %s | %.2f / %.2f | %.0f / %.0f | %.1f | %.1f | %.1f | %s | %u |",
                  preset.c_str(), MediumText(pc.drive->DiscMedium()).c_str(),
                  SpindleText(pc.drive->profile()).c_str(), f.rate[0], f.rate[1], f.rpm[0],
                  f.rpm[1], f.randomMs, f.fullMs, f.fullAccessMs, layer, f.bufferKb);
    return text;
}

TEST(SimulatedDriveTable, EveryDvdAndBdPresetMeasuresAsDocumentedAndWithinItsGeneration) {
    const auto figures = TableRows("### DVD and BD presets");
    const auto ranges = TableRows("### DVD and BD ranges per generation");
    for (const std::string& preset : pc::SimMediaPresetNames()) {
        SCOPED_TRACE(preset);
        const MediaFigures f = MeasureMedia(preset);
        const std::string row = MediaRow(preset, f);
        const auto documented = figures.find(preset);
        if (documented == figures.end()) {
            ADD_FAILURE() << "no row for " << preset << "; measured:\n" << row;
        } else {
            EXPECT_EQ(documented->second, row);
        }
        const auto range = ranges.find(preset);
        if (range == ranges.end()) {
            ADD_FAILURE() << "no ranges for " << preset;
            continue;
        }
        const std::vector<Range> r = Ranges(range->second);
        const bool dual = f.layerMs >= 0;
        ASSERT_EQ(r.size(), dual ? 6u : 5u) << range->second;
        const double values[] = {f.rate[1],      std::max(f.rpm[0], f.rpm[1]),
                                 f.randomMs,     f.fullMs,
                                 f.fullAccessMs, f.layerMs};
        const char* names[] = {"outer rate",         "rpm",         "random access", "full stroke",
                               "full-stroke access", "layer change"};
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_GE(values[i], r[i].lo) << names[i];
            EXPECT_LE(values[i], r[i].hi) << names[i];
        }
    }
}

}  // namespace
