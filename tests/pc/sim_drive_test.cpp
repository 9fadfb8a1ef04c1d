// The simulated drive seen through MSCDEX on a virtual clock: what a program that times its
// reads would measure on each preset, and what every fault and quirk looks like to it.

#include "pc/cd/simulated_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cd/sim_geometry.h"
#include "pc/clock.h"
#include "sim_pc.h"
#include "support/temp_dir.h"

namespace {

using testing_support::kFill;
using testing_support::SimPc;
constexpr double kMs = 1e6;

// The rate a program measures: one read to put the head there, then a run of sequential
// reads; the drive streams on while each command is taken, so the run costs its transfer.
double MeasuredSpeed(SimPc& pc, uint32_t sector) {
    constexpr uint16_t kCount = 16;
    constexpr uint32_t kReads = 10;
    pc.Read(sector, 1);
    double ms = 0;
    for (uint32_t i = 0; i < kReads; ++i) {
        ms += pc.TimedMs(sector + 1 + i * kCount, kCount);
    }
    return kCount * kReads / (ms / 1000.0) / 75.0;
}

struct RateCase {
    const char* preset;
    uint32_t sector;
    double speed;
    double tolerance;
};

TEST(SimulatedDrive, ReadsAtTheRateOfTheSpindleMode) {
    const RateCase cases[] = {
        {"1x", 1'000, 1.0, 0.02},    {"1x", 295'000, 1.0, 0.02},  {"4x", 150'000, 4.0, 0.05},
        {"12x", 1'000, 12.0, 0.1},   {"12x", 295'000, 12.0, 0.1}, {"24x", 1'000, 10.4, 0.2},
        {"24x", 295'000, 22.8, 0.3}, {"52x", 1'000, 22.5, 0.4},   {"52x", 150'000, 38.6, 0.6},
        {"52x", 295'000, 49.0, 0.7},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(c.sector));
        SimPc pc(c.preset);
        const double measured = MeasuredSpeed(pc, c.sector);
        EXPECT_NEAR(measured, c.speed, c.tolerance);
        EXPECT_NEAR(pc.drive->RateSectorsPerSecond(c.sector) / 75.0, c.speed, c.tolerance);
    }
}

TEST(SimulatedDrive, PcavReadsLikeCavUpToItsCap) {
    pc::SimProfile profile = SimPc::Preset("24x");
    profile.mode = pc::SpindleMode::Pcav;
    profile.capSpeed = 16;
    for (const RateCase& c :
         {RateCase{"P-CAV", 1'000, 10.4, 0.2}, RateCase{"P-CAV", 150'000, 16.0, 0.2},
          RateCase{"P-CAV", 295'000, 16.0, 0.2}}) {
        SCOPED_TRACE(c.sector);
        SimPc pc(profile);
        EXPECT_NEAR(MeasuredSpeed(pc, c.sector), c.speed, c.tolerance);
    }
}

TEST(SimulatedDrive, SeeksGrowWithDistanceInTheLensAndSledRegimes) {
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        const pc::SimProfile& p = pc.drive->profile();
        const pc::sim::Geometry& g = pc.drive->geometry();
        // Jumps outwards from sector 20,000 by a number of tracks.
        const double startTurns = g.TurnsAt(20'000);
        const auto seekMs = [&](double tracks) {
            const auto to =
                static_cast<uint32_t>(std::lround(g.SectorAtTurns(startTurns + tracks)));
            return static_cast<double>(pc.drive->SeekTimeNs(20'000, to)) / kMs;
        };
        double previous = 0;
        for (double tracks :
             {1.0, 2.0, 3.0, 10.0, 30.0, 60.0, 300.0, 3'000.0, 10'000.0, 19'000.0}) {
            const double ms = seekMs(tracks);
            EXPECT_GE(ms, previous) << tracks;
            previous = ms;
        }
        // A few tracks with the lens in about a millisecond, some tens without the sled; as
        // far as the lens reaches it is quicker than the sled's start and settle.
        EXPECT_LE(seekMs(3), 1.8);
        EXPECT_LE(seekMs(30), 6.0);
        EXPECT_LT(seekMs(p.seekLensTracks), p.seekBaseMs);
        EXPECT_GE(seekMs(p.seekLensTracks + 2), p.seekBaseMs);
        // The sled: from the square root of the distance to its first power.
        const double third = seekMs(11e-3 / g.pitchM) - p.seekBaseMs;
        const double full = seekMs(33e-3 / g.pitchM - 1) - p.seekBaseMs;
        EXPECT_GE(full / third, std::sqrt(3.0) * 0.99);
        EXPECT_LE(full / third, 3.0 * 1.01);

        // What a read's trace shows is the law: from just after sector 0 to each target.
        for (uint32_t target : {5'000u, 110'000u, 332'000u}) {
            SimPc fresh(preset);
            fresh.Read(0, 1);
            fresh.Read(target, 1);
            EXPECT_NEAR(static_cast<double>(fresh.drive->LastTiming().seekNs),
                        static_cast<double>(fresh.drive->SeekTimeNs(0, target)), 0.2 * kMs)
                << target;
        }
    }
}

TEST(SimulatedDrive, AJumpBackOfATrackMovesOnlyTheLens) {
    for (const char* preset : {"1x", "12x", "52x"}) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        const pc::sim::Geometry& g = pc.drive->geometry();
        const auto perTurn =
            static_cast<uint32_t>(std::lround(g.SectorsPerRevolution(g.RadiusAt(150'000))));
        pc.Read(150'000, 1);
        pc.Read(150'000 - perTurn, 1);
        EXPECT_EQ(pc.drive->LastTiming().seekNs,
                  static_cast<uint64_t>(std::llround(pc.drive->profile().seekTrackMs * kMs)));
        EXPECT_LE(pc.drive->LastTiming().seekNs, 1 * pc::kNsPerMs);
    }
}

// A drive that has read ahead as far as it reads ahead holds its track beyond what it
// brought in. A request a few sectors behind the last one jumps back across that, within the
// lens's reach on every preset: a lens jump of a few milliseconds at most, never the sled's
// start and settle, and the rest of the wait is for the sector to come round.
TEST(SimulatedDrive, AJumpBackBehindTheReadAheadMovesOnlyTheLens) {
    std::vector<std::string> presets = pc::SimPresetNames();
    const std::vector<std::string>& media = pc::SimMediaPresetNames();
    presets.insert(presets.end(), media.begin(), media.end());
    for (const std::string& preset : presets) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        const pc::SimProfile& p = pc.drive->profile();
        const pc::sim::Geometry& g = pc.drive->geometry();
        // Halfway across the disc's data zone, on a whole error-correction block.
        const auto first = static_cast<uint32_t>(g.SectorAtRadius(0.0415)) / 32 * 32;
        const uint32_t back = first - 20;
        pc.Read(first, 16);
        pc.Idle(pc::kNsPerSecond);
        const pc::SimBufferRange held = pc.drive->BufferedAt(pc.machine.clock().NowNs());
        ASSERT_EQ(held.end, first + 16 + pc.drive->ReadAheadSectors());
        const double tracks = g.TurnsAt(held.end) - g.TurnsAt(back);
        EXPECT_LE(tracks, p.seekLensTracks);

        std::FILE* trace = std::tmpfile();
        ASSERT_NE(trace, nullptr);
        pc.drive->SetTrace(trace);
        pc.TimedMs(back, 1);
        pc.drive->SetTrace(nullptr);
        const pc::SimTiming& t = pc.drive->LastTiming();
        // The head sits somewhere in the turn after the read-ahead's last sector.
        EXPECT_NEAR(static_cast<double>(t.seekNs),
                    static_cast<double>(pc.drive->SeekTimeNs(held.end, back)),
                    0.45 * p.seekTrackMs * kMs);
        EXPECT_LE(static_cast<double>(t.seekNs),
                  p.seekTrackMs * std::sqrt(std::ceil(tracks) + 1) * kMs + 1e3);
        EXPECT_LT(t.seekNs, 4 * pc::kNsPerMs);
        EXPECT_LT(static_cast<double>(t.seekNs), p.seekBaseMs * kMs);
        const double revolutionNs = 60e9 / pc.drive->RpmAt(back, pc.machine.clock().NowNs());
        EXPECT_LT(static_cast<double>(t.latencyNs), revolutionNs * 1.02);

        // The trace books the same parts.
        std::rewind(trace);
        char line[256] = {};
        char last[256] = {};
        while (std::fgets(line, sizeof line, trace) != nullptr) {
            std::memcpy(last, line, sizeof line);
        }
        std::fclose(trace);
        double cells[13] = {};
        char request[8] = {};
        ASSERT_EQ(
            std::sscanf(last, "%lf,%7[a-z],%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &cells[0],
                        request, &cells[2], &cells[3], &cells[4], &cells[5], &cells[6], &cells[7],
                        &cells[8], &cells[9], &cells[10], &cells[11], &cells[12]),
            13)
            << last;
        EXPECT_EQ(cells[2], back);
        EXPECT_NEAR(cells[7], static_cast<double>(t.seekNs) / kMs, 1e-3);
        EXPECT_NEAR(cells[9], static_cast<double>(t.latencyNs) / kMs, 1e-3);
    }
}

TEST(SimulatedDrive, ShortForwardStepsFollowTheSpiral) {
    SimPc pc("24x");
    pc.Read(100'000, 1);
    pc.Idle(50 * pc::kNsPerMs);  // read-ahead stops: it has gone as far as it reads ahead
    const pc::SimBufferRange held = pc.drive->BufferedAt(pc.machine.clock().NowNs());
    EXPECT_EQ(held.end, 100'001 + pc.drive->ReadAheadSectors());
    pc.TimedMs(held.end + 20, 2);
    EXPECT_EQ(pc.drive->LastTiming().seekNs, 0u);
    EXPECT_GT(pc.drive->LastTiming().latencyNs, 0u);
    pc.TimedMs(200'000, 2);
    EXPECT_GT(pc.drive->LastTiming().seekNs, 0u);
}

TEST(SimulatedDrive, RereadsWithinTheBufferComeAtBurstSpeed) {
    for (const char* preset : {"1x", "4x", "24x", "52x"}) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        const pc::SimProfile& p = pc.drive->profile();
        const auto bufferSectors =
            static_cast<uint16_t>(std::min<uint32_t>(pc.drive->BufferSectors(), 32));
        pc.Read(200'000, bufferSectors);
        const double rereadMs = pc.TimedMs(200'000, bufferSectors);
        const double burstMs =
            p.commandUs / 1000.0 + bufferSectors * 2048.0 * 1000.0 / (p.burstKbPerSecond * 1024.0);
        EXPECT_NEAR(rereadMs, burstMs, 0.01);
        EXPECT_EQ(pc.drive->LastTiming().seekNs, 0u);
    }
}

// The hardware test's cache series: twelve repetitions of the same block, in 16-sector reads
// from 32 KB up; the blocks of 8 KB to 256 KB start at 290,000, 285,000, ... 265,000.
double CacheSeriesMs(SimPc& pc, uint32_t first, uint32_t kb) {
    const uint64_t start = pc.machine.clock().NowNs();
    for (int rep = 0; rep < 12; ++rep) {
        if (kb < 32) {
            pc.Read(first, static_cast<uint16_t>(kb / 2));
            continue;
        }
        for (uint32_t part = 0; part < kb / 32; ++part) {
            pc.Read(first + 16 * part, 16);
        }
    }
    return static_cast<double>(pc.machine.clock().NowNs() - start) / kMs;
}

TEST(SimulatedDrive, TheCacheSeriesIsFastestAtWhatTheBufferKeeps) {
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        pc.Read(295'000, 1);
        double bestRate = 0;
        uint32_t bestKb = 0;
        uint32_t first = 290'000;
        for (uint32_t kb : {8u, 16u, 32u, 64u, 128u, 256u}) {
            const double rate = kb * 12 / CacheSeriesMs(pc, first, kb);
            first -= 5'000;
            if (rate > bestRate) {
                bestRate = rate;
                bestKb = kb;
            }
        }
        // The largest block that the buffer keeps beside its read-ahead.
        const uint32_t keptKb = (pc.drive->BufferSectors() - pc.drive->ReadAheadSectors()) * 2;
        EXPECT_EQ(bestKb, std::min(keptKb, 256u));
    }
}

TEST(SimulatedDrive, ReadsLargerThanTheBufferFallBackToTheDisc) {
    SimPc pc("24x");
    const uint32_t sectors = pc.drive->BufferSectors() * 2;
    for (uint32_t i = 0; i < sectors; i += 16) {
        pc.Read(100'000 + i, 16);
    }
    pc.TimedMs(100'000, 16);
    EXPECT_GT(pc.drive->LastTiming().seekNs, 0u);
    EXPECT_EQ(pc.drive->LastTiming().bufferNs, 0u);
}

TEST(SimulatedDrive, SpinsUpAgainAfterTheIdleTime) {
    SimPc pc("24x");
    const pc::SimProfile& p = pc.drive->profile();
    pc.Read(1'000, 1);
    EXPECT_EQ(pc.drive->LastTiming().spindleNs, uint64_t{p.spinUpMs} * 1'000'000);

    pc.Idle((p.idleSeconds - 1) * pc::kNsPerSecond);
    pc.Read(50'000, 1);
    EXPECT_EQ(pc.drive->LastTiming().spindleNs, 0u);

    pc.Idle((p.idleSeconds + 1) * pc::kNsPerSecond);
    const double ms = pc.TimedMs(50'000, 1);
    EXPECT_EQ(pc.drive->LastTiming().spindleNs, uint64_t{p.spinUpMs} * 1'000'000);
    EXPECT_GT(ms, p.spinUpMs);
}

// The hardware test's spindle steps: from the outer edge back to the start, then twelve
// steps of 128 sectors in 16-sector reads.
std::vector<double> SpindleStepsMs(SimPc& pc) {
    pc.Read(295'000, 1);
    pc.Idle(2 * pc::kNsPerSecond);  // the spindle settles at the outer edge's speed
    pc.Read(295'001, 16);
    pc.Read(0, 1);
    std::vector<double> steps;
    for (uint32_t k = 0; k < 12; ++k) {
        const uint64_t start = pc.machine.clock().NowNs();
        for (uint32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(pc.Read(128 * k + 16 * j, 16), 0);
        }
        steps.push_back(static_cast<double>(pc.machine.clock().NowNs() - start) / kMs);
    }
    return steps;
}

TEST(SimulatedDrive, ClvSpindleRecoversAfterTheJumpToTheStart) {
    // A motor slower than the preset's, so that the change of speed outlasts the seek back.
    pc::SimProfile slow = SimPc::Preset("12x");
    slow.accelRpmPerSecond = 4000;
    SimPc clv(slow);
    const std::vector<double> steps = SpindleStepsMs(clv);
    // At speed a step of 128 sectors takes 128 / 900 s.
    EXPECT_GT(steps[0], steps[11] * 1.2);
    EXPECT_NEAR(steps[11], 128.0 / 900.0 * 1000.0, 1.0);
    for (size_t k = 1; k < steps.size(); ++k) {
        EXPECT_LE(steps[k], steps[k - 1] + 0.01) << k;
    }

    // Back out to the outer edge the spindle is too fast: the drive brakes, then reads at
    // the flat rate.
    clv.Read(295'000, 1);
    EXPECT_GT(clv.drive->LastTiming().spindleNs, 0u);
    EXPECT_NEAR(MeasuredSpeed(clv, 295'100), 12.0, 0.1);

    SimPc cav("52x");
    const std::vector<double> even = SpindleStepsMs(cav);
    EXPECT_NEAR(even[1], even[11], even[11] * 0.02);
    EXPECT_NEAR(even[0], even[11], even[11] * 0.02);
}

// An old-style channel that reads only at speed: back from the outer edge, a CLV drive reads
// nothing until its spindle has made the whole change to the inner edge's rpm, and then reads
// at the full rate. A drive without the option reads at once, losing only transfer time.
TEST(SimulatedDrive, ReadsOnlyAtSpeedWaitsForTheWholeSpeedChange) {
    for (const bool onlyAtSpeed : {false, true}) {
        SCOPED_TRACE(onlyAtSpeed);
        pc::SimProfile profile = SimPc::Preset("8x");
        profile.accelRpmPerSecond = 1500;
        profile.readsOnlyAtSpeed = onlyAtSpeed;
        SimPc pc(profile);
        pc.Read(295'000, 1);
        pc.Idle(2 * pc::kNsPerSecond);
        pc.Read(295'001, 16);
        const double changeMs =
            static_cast<double>(pc.drive->SpindleChangeNsBetween(
                pc.drive->RadiusAt(295'016), pc.drive->RadiusAt(0), pc.machine.clock().NowNs())) /
            kMs;
        ASSERT_GT(changeMs, 1000) << "more than a second from the outer edge to the inner";
        pc.TimedMs(0, 16);
        const pc::SimTiming& t = pc.drive->LastTiming();
        const double revolutionMs = 60'000.0 / pc.drive->RpmAt(0, pc.machine.clock().NowNs());
        const double nominalMs = 16.0 / pc.drive->RateSectorsPerSecond(0) * 1000;
        if (onlyAtSpeed) {
            // The seek and the wait together last the change; then at most a revolution's
            // latency and the transfer at speed.
            EXPECT_NEAR(static_cast<double>(t.seekNs + t.spindleNs) / kMs, changeMs, 1.0);
            EXPECT_LT(static_cast<double>(t.latencyNs) / kMs, revolutionMs);
            EXPECT_NEAR(static_cast<double>(t.transferNs) / kMs, nominalMs, 0.05);
        } else {
            EXPECT_LT(static_cast<double>(t.TotalNs()) / kMs, changeMs / 2);
        }
    }
}

// A buffer that drops each sector the host has: a read that starts on the last sector of the
// one before finds it gone and waits for it to come round again, and a block read twice
// comes from the disc twice. Read-ahead beyond what was delivered still serves.
TEST(SimulatedDrive, ABufferThatDropsDeliveredSectors) {
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops);
        pc::SimProfile profile = SimPc::Preset("24x");
        profile.dropsDelivered = drops;
        SimPc pc(profile);
        pc.Read(295'000, 16);
        pc.Idle(5 * pc::kNsPerMs);  // read-ahead goes on beyond the request
        const pc::SimBufferRange held = pc.drive->BufferedAt(pc.machine.clock().NowNs());
        EXPECT_EQ(held.first, drops ? 295'016u : 295'000u);
        EXPECT_GT(held.end, 295'016u);

        pc.TimedMs(295'015, 16);  // overlaps the last sector delivered
        const pc::SimTiming& overlap = pc.drive->LastTiming();
        const double revolutionMs = 60'000.0 / pc.drive->RpmAt(295'015, 0);
        if (drops) {
            EXPECT_GT(overlap.seekNs, 0u) << "back one track";
            EXPECT_EQ(overlap.bufferNs, 0u);
            // The sector lies behind the read-ahead: it comes round most of a turn later.
            EXPECT_GT(static_cast<double>(overlap.latencyNs) / kMs, revolutionMs * 0.25);
        } else {
            EXPECT_EQ(overlap.seekNs, 0u);
            EXPECT_GT(overlap.bufferNs, 0u);
        }

        pc.Read(250'000, 16);
        pc.TimedMs(250'000, 16);  // the same block again
        EXPECT_EQ(pc.drive->LastTiming().bufferNs == 0, drops);
        pc.Idle(5 * pc::kNsPerMs);
        pc.TimedMs(250'016, 16);  // read-ahead beyond it
        EXPECT_GT(pc.drive->LastTiming().bufferNs, 0u);
    }
}

TEST(SimulatedDrive, DeliversEachSectorsOwnPattern) {
    SimPc pc("52x");
    ASSERT_EQ(pc.Read(123'456, 3), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pc.SectorTag(i), 123'456u + i);
        uint32_t word = 0;
        std::memcpy(&word, pc.buffer.data() + i * pc::kSectorBytes + 2044, 4);
        EXPECT_EQ(word, pc::SectorPatternWord(123'456 + i, 511));
    }
    ASSERT_EQ(pc.Read(16, 1), 0);
    EXPECT_EQ(pc.buffer[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pc.buffer.data() + 1), 5), "CD001");
}

TEST(SimulatedDrive, TheDemoDiscIdentifiesItselfAndHasAStandardPostGap) {
    SimPc pc("demo");
    const pc::Regs primary = pc.Vtoc(0);
    EXPECT_FALSE(primary.carry);
    EXPECT_EQ(primary.ax, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pc.buffer.data() + 40), 16),
              "TREVIK_DEMO_DISC");
    uint32_t declared = 0;
    std::memcpy(&declared, pc.buffer.data() + 80, 4);
    EXPECT_EQ(declared, 332'850u);
    EXPECT_EQ(pc.buffer[174], 97);
    EXPECT_EQ(pc.buffer[175], 5);
    EXPECT_EQ(pc.buffer[176], 14);
    EXPECT_EQ(pc.Vtoc(1).ax, 255);
    // The last readable sector lies 149 sectors beyond the declared size.
    EXPECT_EQ(pc.Read(332'999, 1), 0);
    EXPECT_EQ(pc.Read(333'000, 1), 21);
    // Its unreadable zone is where the two-phase plans read whole chunks.
    EXPECT_EQ(pc.Read(320'000 - 16, 32), 21);
    EXPECT_EQ(pc.SectorTag(15), 319'999u);
}

TEST(SimulatedDrive, TheEndOfTheMediumAnswers21Quickly) {
    SimPc pc("24x");
    pc.Read(1'000, 1);
    const uint32_t end = pc.drive->MediumSectors();
    EXPECT_EQ(pc.Read(end, 1), 21);
    EXPECT_LT(pc.lastNs, 5 * pc::kNsPerMs);
    // A read across the end delivers what lies before it.
    std::memset(pc.buffer.data(), kFill, pc.buffer.size());
    EXPECT_EQ(pc.Read(end - 2, 4), 21);
    EXPECT_EQ(pc.SectorTag(1), end - 1);
    EXPECT_EQ(pc.buffer[2 * pc::kSectorBytes], kFill);
    // The post-gap beyond the declared size reads.
    EXPECT_EQ(pc.Read(pc.drive->profile().disc.DeclaredSectors() + 10, 1), 0);
}

pc::SimProfile WithFault(const std::string& preset, void (*set)(pc::SimProfile&)) {
    pc::SimProfile profile = SimPc::Preset(preset);
    set(profile);
    return profile;
}

struct ReadStep {
    uint32_t sector;
    uint16_t count;
    uint16_t result;
};

struct FaultCase {
    const char* name;
    void (*set)(pc::SimProfile&);
    std::vector<ReadStep> steps;
};

TEST(SimulatedDrive, FaultSwitchesShowInTheReadResults) {
    const FaultCase cases[] = {
        {"none",
         [](pc::SimProfile&) {},
         {{0, 1, 0}, {360'000, 1, 21}, {0, 1, 0}, {140'000, 32, 0}}},
        {"no disc", [](pc::SimProfile& p) { p.faults.noDisc = true; }, {{0, 1, 21}, {100, 1, 21}}},
        {"fake read",
         [](pc::SimProfile& p) { p.faults.fakeRead = true; },
         {{360'000, 1, 0}, {374'999, 1, 0}, {0, 1, 0}}},
        {"unstable head",
         [](pc::SimProfile& p) { p.faults.unstableHeadReads = 2; },
         {{0, 1, 0}, {360'000, 1, 21}, {0, 1, 21}, {0, 1, 21}, {0, 1, 0}}},
        {"64 KB fails",
         [](pc::SimProfile& p) { p.faults.largeRead = pc::LargeReadFault::Fail; },
         {{140'000, 16, 0}, {140'000, 32, 21}, {140'000, 17, 21}}},
        {"fallen read",
         [](pc::SimProfile& p) { p.faults.fallenRead = true; },
         {{0, 1, 21}, {15, 1, 21}, {14, 4, 21}, {16, 1, 0}, {18, 1, 0}, {100, 1, 0}}},
        {"error zone",
         [](pc::SimProfile& p) {
             p.errorZones.push_back(pc::SimErrorZone{50'000, 100, 21, 2000});
         },
         {{49'990, 10, 0}, {49'990, 11, 21}, {50'099, 1, 21}, {50'100, 1, 0}}},
        {"own error code",
         [](pc::SimProfile& p) {
             p.errorZones.push_back(pc::SimErrorZone{70'000, 1, 12, 500});
         },
         {{70'000, 1, 12}, {70'001, 1, 0}}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimPc pc(WithFault("24x", c.set));
        for (const ReadStep& step : c.steps) {
            EXPECT_EQ(pc.Read(step.sector, step.count), step.result)
                << step.sector << " x " << step.count;
        }
    }
}

TEST(SimulatedDrive, ErrorZonesCostTheRetryTimeAndDeliverWhatReadBefore) {
    SimPc pc(WithFault("24x", [](pc::SimProfile& p) {
        p.errorZones.push_back(pc::SimErrorZone{50'000, 100, 21, 2000});
    }));
    pc.Read(49'000, 1);
    EXPECT_EQ(pc.Read(49'996, 8), 21);
    EXPECT_EQ(pc.drive->LastTiming().retryNs, 2000 * pc::kNsPerMs);
    EXPECT_GT(pc.lastNs, 2000 * pc::kNsPerMs);
    EXPECT_EQ(pc.SectorTag(3), 49'999u);
    EXPECT_EQ(pc.buffer[4 * pc::kSectorBytes], kFill);
}

TEST(SimulatedDrive, SlowZonesCostRetriesAndMayHoldALowerSpeed) {
    SimPc pc(WithFault("12x", [](pc::SimProfile& p) {
        p.slowZones.push_back(pc::SimSlowZone{100'000, 50, 50, 300, 4, 10'000});
    }));
    EXPECT_NEAR(MeasuredSpeed(pc, 200'000), 12.0, 0.1);
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t first = 99'990 + i * 3;
        pc.Read(first, 2);
        const uint64_t retry = pc.drive->LastTiming().retryNs;
        if (first + 2 > 100'000 && first < 100'050) {
            EXPECT_GE(retry, 50 * pc::kNsPerMs) << first;
            EXPECT_LE(retry, 300 * pc::kNsPerMs) << first;
        } else {
            EXPECT_EQ(retry, 0u) << first;
        }
    }
    // The drive holds 4x for ten seconds after the zone, then comes back to speed.
    pc.Idle(2 * pc::kNsPerSecond);
    EXPECT_NEAR(MeasuredSpeed(pc, 201'000), 4.0, 0.1);
    pc.Idle(12 * pc::kNsPerSecond);
    pc.Read(202'000, 1);
    pc.Idle(2 * pc::kNsPerSecond);
    EXPECT_NEAR(MeasuredSpeed(pc, 203'000), 12.0, 0.1);
}

TEST(SimulatedDrive, ShortLargeReadDeliversOnlyTheFirst16Sectors) {
    SimPc pc(WithFault("24x",
                       [](pc::SimProfile& p) { p.faults.largeRead = pc::LargeReadFault::Short; }));
    std::memset(pc.buffer.data(), kFill, pc.buffer.size());
    ASSERT_EQ(pc.Read(140'000, 32), 0);
    EXPECT_EQ(pc.SectorTag(15), 140'015u);
    EXPECT_NE(pc.buffer[32'767], kFill);
    for (size_t i = 32'768; i < 65'536; i += 509) {
        EXPECT_EQ(pc.buffer[i], kFill) << i;
    }
}

struct VtocCase {
    pc::VtocFault fault;
    const char* name;
    // Expected for index 0 and 1: carry, AX, whether the buffer was written.
    bool carry[2];
    uint16_t ax[2];
    bool written[2];
};

TEST(SimulatedDrive, ReadVtocQuirks) {
    const VtocCase cases[] = {
        {pc::VtocFault::Normal, "normal", {false, false}, {1, 255}, {true, true}},
        {pc::VtocFault::IndexPlusOne, "index plus one", {false, false}, {1, 2}, {true, true}},
        {pc::VtocFault::Nonsense, "nonsense", {false, false}, {0x80, 0x81}, {true, true}},
        {pc::VtocFault::Nothing, "nothing", {false, false}, {1, 255}, {false, false}},
        {pc::VtocFault::Unsupported, "unsupported", {true, true}, {1, 1}, {false, false}},
    };
    for (const VtocCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::SimProfile profile = SimPc::Preset("24x");
        profile.faults.vtoc = c.fault;
        SimPc pc(profile);
        for (uint8_t i = 0; i < 2; ++i) {
            const pc::Regs r = pc.Vtoc(i);
            EXPECT_EQ(r.carry, c.carry[i]) << int{i};
            EXPECT_EQ(r.ax, c.ax[i]) << int{i};
            EXPECT_EQ(pc.buffer[0] != kFill || pc.buffer[1] != kFill, c.written[i]) << int{i};
        }
        if (c.fault == pc::VtocFault::IndexPlusOne) {
            pc.Vtoc(0);
            EXPECT_EQ(pc.buffer[0], 1);
            EXPECT_EQ(pc.buffer[1], 0);
            EXPECT_EQ(pc.buffer[2], 20);
        }
    }
    SimPc noDisc(WithFault("24x", [](pc::SimProfile& p) { p.faults.noDisc = true; }));
    const pc::Regs r = noDisc.Vtoc(0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 21);
}

// A plan of reads that touches every part of the model: seeks, streams, the buffer, the
// slow and bad zones of the demo disc, the end of the medium.
// Every ground-truth query once; none of them may change what the drive does next.
void AskEverything(SimPc& pc, uint32_t sector) {
    const pc::SimulatedDrive& d = *pc.drive;
    const uint64_t now = pc.machine.clock().NowNs();
    d.PredictRead(sector + 5'000, 16, now);
    d.MeanReadNs({{sector, 4}, {sector / 2, 1}}, now);
    d.SeekTimeNs(sector, 0);
    d.RpmAt(sector, now);
    d.RateAt(sector, now);
    d.MeanLatencyNs(sector, now);
    d.RateSectorsPerSecond(sector);
    d.SpindleChangeNsBetween(0.025, d.RadiusAt(sector), now);
    d.BufferedAt(now + 500 * pc::kNsPerMs);
}

void RunPlan(SimPc& pc, bool ask = false) {
    const auto read = [&](uint32_t sector, uint16_t count) {
        if (ask) {
            AskEverything(pc, sector);
        }
        pc.Read(sector, count);
    };
    for (uint32_t s = 0; s < 300'000; s += 2'000) {
        read(s, 1);
    }
    for (uint32_t k = 0; k < 40; ++k) {
        read(60'000 + k * 100, 10);
        read(319'900 + k * 32, 32);
    }
    pc.Idle(200 * pc::kNsPerSecond);
    read(332'990, 20);
    pc.Vtoc(0);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A trace file the test owns: the drive writes it, the test closes it before reading it.
struct TraceFile {
    explicit TraceFile(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "w")) {}
    ~TraceFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    std::FILE* file;
};

TEST(SimulatedDrive, TheSameRunGivesTheSameTraceWhateverIsAsked) {
    testing_support::TempDir dir;
    // The second run asks every ground-truth query before each read.
    for (const char* name : {"a.csv", "b.csv"}) {
        SimPc pc("demo");
        TraceFile trace(dir / name);
        ASSERT_NE(trace.file, nullptr);
        pc.drive->SetTrace(trace.file);
        RunPlan(pc, name[0] == 'b');
        pc.drive->SetTrace(nullptr);
    }
    const std::string a = ReadAll(dir / "a.csv");
    EXPECT_EQ(a, ReadAll(dir / "b.csv"));
    EXPECT_EQ(a.rfind("time_ms,request,sector,count,result,duration_ms,command_ms,seek_ms,", 0),
              0u);
    EXPECT_NE(a.find(",vtoc,16,1,0,"), std::string::npos);
    EXPECT_NE(a.find(",read,319996,32,21,"), std::string::npos);
}

// Every row's parts, in whole microseconds, add up to its duration, and none is negative or
// larger than the whole.
void ExpectRowsAddUp(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ',')) {
            cells.push_back(cell);
        }
        ASSERT_EQ(cells.size(), 13u) << line;
        const auto us = [&](size_t i) { return std::llround(std::stod(cells[i]) * 1000); };
        long long parts = 0;
        for (size_t i = 6; i < 13; ++i) {
            parts += us(i);
            EXPECT_GE(us(i), 0) << line;
            EXPECT_LE(us(i), us(5)) << line;
        }
        EXPECT_EQ(parts, us(5)) << line;
        EXPECT_GE(us(5), 0) << line;
        ++rows;
    }
    EXPECT_GT(rows, 100);
}

TEST(SimulatedDrive, TraceRowsAddUpEvenForTheSlowestDrivesAllowed) {
    testing_support::TempDir dir;
    std::string error;
    // The demo, and the lowest speeds and slowest spindle a profile may name.
    pc::SimProfile slowest;
    ASSERT_TRUE(pc::ParseSimProfile(R"({"preset": "demo",
        "spindle": {"mode": "pcav", "speed": 1, "capSpeed": 1, "accelRpmPerSecond": 100},
        "errors": {"slowDown": false},
        "slowZones": [{"first": 60100, "count": 1800, "holdSpeed": 1, "holdMs": 600000}]})",
                                    "slow.json", slowest, error))
        << error;
    for (const pc::SimProfile& profile : {SimPc::Preset("demo"), slowest}) {
        SCOPED_TRACE(profile.name);
        SimPc pc(profile);
        {
            TraceFile trace(dir / "t.csv");
            ASSERT_NE(trace.file, nullptr);
            pc.drive->SetTrace(trace.file);
            RunPlan(pc);
            pc.drive->SetTrace(nullptr);
        }
        ExpectRowsAddUp(ReadAll(dir / "t.csv"));
    }
}

// What the program's tests ask of a drive, in their own patterns: the readiness check and
// the LEADOUT read; FLUSH's chunks of 32 sectors in four reads with the host's work between
// chunks; WALKER's samples; JAMMER's probes with the icon turning between them; the hardware
// test's block requests, random seeks and cache series; and a spin-up after idle.
void RunProgramLikePlan(SimPc& pc) {
    pc.Read(0, 1);
    pc.Read(332'786, 30);
    for (uint32_t chunk = 0; chunk < 300; ++chunk) {
        for (uint32_t k = 0; k < 4; ++k) {
            pc.Read(312'786 + chunk * 32 + k * 8, 8);
        }
        pc.Idle(pc::kNsPerMs);
    }
    for (uint32_t s = 0; s < 300'000; s += 10'620) {
        for (uint32_t k = 0; k < 3; ++k) {
            pc.Read(s + 2 * k, 2);
        }
        pc.Read(s + 6, 4);
        pc.Idle(pc::kNsPerMs);
    }
    for (uint32_t s = 0; s < 330'000; s += 15'000) {
        for (uint32_t k = 0; k < 6; ++k) {
            pc.Read(s + 88 * k, 2);
            pc.Idle(2 * pc::kNsPerMs);
        }
    }
    for (uint32_t k = 0; k < 50; ++k) {
        pc.Read(295'016 + 16 * k, 16);
        pc.Read(16 * k, 16);
        pc.Read((k * 7'919 % 1'000) * 300, 1);
    }
    for (uint32_t rep = 0; rep < 12; ++rep) {
        for (uint32_t part = 0; part < 4; ++part) {
            pc.Read(280'000 + 16 * part, 16);
        }
    }
    pc.Idle((pc.drive->profile().idleSeconds + 1) * pc::kNsPerSecond);
    pc.Read(150'000, 8);
    pc.Read(150'008, 8);
}

TEST(SimulatedDrive, NoPartOfARequestIsNegativeInWhatTheProgramAsks) {
    testing_support::TempDir dir;
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        {
            TraceFile trace(dir / "t.csv");
            ASSERT_NE(trace.file, nullptr);
            pc.drive->SetTrace(trace.file);
            RunProgramLikePlan(pc);
            RunPlan(pc);
            pc.drive->SetTrace(nullptr);
        }
        ExpectRowsAddUp(ReadAll(dir / "t.csv"));
    }
}

// Sequential 8-sector reads, four to a 32-sector chunk, with the host's work between chunks:
// read-ahead streams on through the commands and the gaps, so the run goes at the medium's
// rate, and only a gap longer than read-ahead fills costs a turn of the disc.
TEST(SimulatedDrive, SequentialSmallReadsKeepTheStream) {
    constexpr uint32_t kChunks = 64;
    constexpr uint64_t kGapNs = pc::kNsPerMs;
    for (const std::string& preset : pc::SimPresetNames()) {
        for (const uint32_t first : {20'000u, 300'000u}) {
            SCOPED_TRACE(preset + " at " + std::to_string(first));
            SimPc pc(preset);
            const pc::SimulatedDrive& d = *pc.drive;
            pc.Read(first, 8);
            const uint64_t start = pc.machine.clock().NowNs();
            uint32_t sector = first + 8;
            // The time the medium takes to pass the run's sectors under the head.
            double mediumNs = 0;
            for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
                if (chunk > 0) {
                    pc.Idle(kGapNs);
                }
                for (uint32_t k = 0; k < 4; ++k, sector += 8) {
                    ASSERT_EQ(pc.Read(sector, 8), 0);
                    const pc::SimTiming& t = d.LastTiming();
                    EXPECT_EQ(t.seekNs + t.spindleNs + t.latencyNs, 0u)
                        << sector << ": seek " << t.seekNs << ", spindle " << t.spindleNs
                        << ", latency " << t.latencyNs;
                    for (uint32_t i = 0; i < 8; ++i) {
                        mediumNs += 1e9 / d.RateAt(sector + i, pc.machine.clock().NowNs());
                    }
                }
            }
            const double runNs = static_cast<double>(pc.machine.clock().NowNs() - start);
            EXPECT_NEAR(runNs / mediumNs, 1.0, 0.01) << "run " << runNs << " ns";

            // A gap twice as long as read-ahead takes to fill: it stops where it may...
            const double fillNs = d.ReadAheadSectors() * 1e9 / d.RateAt(sector, start);
            pc.Idle(static_cast<uint64_t>(2 * fillNs));
            const uint64_t now = pc.machine.clock().NowNs();
            EXPECT_EQ(d.BufferedAt(now).end, sector + d.ReadAheadSectors());
            // ...what it holds comes at the burst rate, and the disc is found again after at
            // most one turn, without a seek; each read as the ground truth predicts it.
            const pc::SimProfile& p = d.profile();
            const uint64_t burstNs =
                8ull * pc::kSectorBytes * pc::kNsPerSecond / (uint64_t{p.burstKbPerSecond} * 1024);
            const uint32_t heldEnd = sector + d.ReadAheadSectors();
            uint64_t latencyNs = 0;
            for (uint32_t k = 0; sector < heldEnd + 32; ++k, sector += 8) {
                if (k % 4 == 0) {
                    pc.Idle(kGapNs);
                }
                const pc::SimTiming predicted =
                    d.PredictRead(sector, 8, pc.machine.clock().NowNs());
                ASSERT_EQ(pc.Read(sector, 8), 0);
                const pc::SimTiming& t = d.LastTiming();
                EXPECT_EQ(t.TotalNs(), predicted.TotalNs()) << sector;
                EXPECT_EQ(t.seekNs + t.spindleNs, 0u) << sector;
                if (sector + 8 <= heldEnd) {
                    EXPECT_EQ(t.bufferNs, burstNs) << sector;
                    EXPECT_EQ(t.transferNs + t.latencyNs, 0u) << sector;
                }
                latencyNs += t.latencyNs;
            }
            EXPECT_LE(static_cast<double>(latencyNs), 60e9 / d.RpmAt(heldEnd, now));
        }
    }
}

TEST(SimulatedDrive, GroundTruthMeanMatchesTheMeasurementAndLeavesTheDriveAlone) {
    SimPc pc("demo");
    pc.Read(0, 1);
    std::vector<pc::SimRead> series;
    for (uint32_t k = 0; k < 50; ++k) {
        series.push_back(pc::SimRead{295'016 + 16 * k, 16});
        series.push_back(pc::SimRead{60'000 + 997 * k, 2});
    }
    const uint64_t now = pc.machine.clock().NowNs();
    const double predicted = pc.drive->MeanReadNs(series, now);
    EXPECT_EQ(pc.drive->MeanReadNs(series, now), predicted);
    double total = 0;
    for (const pc::SimRead& read : series) {
        pc.Read(read.sector, read.count);
        total += static_cast<double>(pc.lastNs);
    }
    EXPECT_DOUBLE_EQ(total / static_cast<double>(series.size()), predicted);
}

TEST(SimulatedDrive, ImageBackedDriveReadsTheImageAndEndsWithIt) {
    testing_support::TempDir dir;
    const auto path = (dir / "disc.iso").string();
    {
        std::vector<uint8_t> image(100 * pc::kSectorBytes);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i / pc::kSectorBytes + i % pc::kSectorBytes);
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    std::string error;
    auto image = pc::ImageSource::Open(path, error);
    ASSERT_NE(image, nullptr) << error;
    SimPc pc(SimPc::Preset("52x"), std::move(image));
    ASSERT_EQ(pc.Read(50, 10), 0);
    EXPECT_EQ(pc.buffer[0], 50);
    EXPECT_EQ(pc.buffer[9 * pc::kSectorBytes + 3], 59 + 3);
    EXPECT_EQ(pc.buffer[9 * pc::kSectorBytes + 2047], static_cast<uint8_t>(59 + 2047));
    EXPECT_EQ(pc.Read(100, 1), 21);
    EXPECT_EQ(pc.drive->MediumSectors(), 100u);
}

TEST(SimulatedDrive, MakeSimulatedDriveNamesTheBadKeyAndTheFile) {
    testing_support::TempDir dir;
    const auto path = (dir / "bad.json").string();
    std::ofstream(path) << R"({"preset": "52x", "spindle": {"speed": "fast"}})";
    std::string error;
    EXPECT_EQ(pc::MakeSimulatedDrive(path, nullptr, error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("spindle.speed"), std::string::npos) << error;

    error.clear();
    auto drive = pc::MakeSimulatedDrive("demo", nullptr, error);
    ASSERT_NE(drive, nullptr) << error;
    EXPECT_NE(drive->Name().find("demo"), std::string::npos);
}

}  // namespace

namespace {

// Straight on the drive, with requests of any size.
struct BareDrive {
    explicit BareDrive(const std::string& preset) : drive(SimPc::Preset(preset), nullptr) {}
    pc::SimTiming Read(uint32_t sector, uint16_t count) {
        buffer.resize(size_t{count} * pc::kSectorBytes);
        drive.Read(sector, count, buffer.data(), clock);
        return drive.LastTiming();
    }
    uint32_t FromBuffer(const pc::SimTiming& t) const {
        const double bytesPerNs = drive.profile().burstKbPerSecond * 1024.0 / 1e9;
        return static_cast<uint32_t>(
            std::llround(static_cast<double>(t.bufferNs) * bytesPerNs / pc::kSectorBytes));
    }
    pc::SimulatedDrive drive;
    pc::VirtualClock clock;
    std::vector<uint8_t> buffer;
};

TEST(SimulatedDrive, TheBufferNeverServesMoreThanItsSize) {
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        BareDrive d(preset);
        const uint32_t size = d.drive.BufferSectors();
        constexpr uint32_t kFirst = 120'000;
        d.Read(kFirst, static_cast<uint16_t>(size));
        d.clock.Wait(2 * pc::kNsPerSecond);  // read-ahead fills the same memory
        const pc::SimBufferRange held = d.drive.BufferedAt(d.clock.NowNs());
        EXPECT_EQ(held.end, kFirst + size + d.drive.ReadAheadSectors());
        EXPECT_EQ(held.Sectors(), size);
        // The oldest sectors went first: the start of the block needs the disc again...
        EXPECT_EQ(d.FromBuffer(d.drive.PredictRead(kFirst, 16, d.clock.NowNs())), 0u);
        // ...and a read of all it holds and as much again gets exactly what it holds at burst.
        const pc::SimTiming t = d.Read(held.first, static_cast<uint16_t>(2 * size));
        EXPECT_EQ(d.FromBuffer(t), size);
        EXPECT_GT(t.transferNs, 0u);
    }
}

TEST(SimulatedDrive, TheSpeedHoldShowsInTheGroundTruth) {
    // The demo's first slow zone makes its 24x drive hold an 8x spindle for 3 s.
    SimPc pc("demo");
    pc.Read(59'000, 1);
    const uint64_t before = pc.machine.clock().NowNs();
    EXPECT_NEAR(pc.drive->RateAt(62'000, before) / 75, 24 * 33.637 / 58, 0.01);
    pc.Read(60'200, 2);
    const uint64_t t = pc.machine.clock().NowNs() + pc::kNsPerSecond;
    EXPECT_NEAR(pc.drive->RateAt(62'000, t) / 75, 4.64, 0.01);
    EXPECT_NEAR(pc.drive->RpmAt(62'000, t), 1581, 1);
    EXPECT_EQ(pc.drive->MeanLatencyNs(62'000, t),
              static_cast<uint64_t>(std::llround(30.0 / pc.drive->RpmAt(62'000, t) * 1e9)));
    EXPECT_NEAR(pc.drive->RateSectorsPerSecond(62'000) / 75, 4.64, 0.01);
    // Measured 1 s into the hold: the transfer of a read there.
    pc.Idle(pc::kNsPerSecond);
    pc.Read(62'000, 16);
    EXPECT_NEAR(16 / (static_cast<double>(pc.drive->LastTiming().transferNs) / 1e9) / 75, 4.64,
                0.01);
    // Three seconds on, the drive is back to its speed.
    EXPECT_NEAR(pc.drive->RateAt(62'000, t + 3 * pc::kNsPerSecond) / 75, 24 * 33.637 / 58, 0.01);
    // The spindle's change between the edges at full speed: none for CAV, a CLV's rpm ratio.
    EXPECT_EQ(pc.drive->SpindleChangeNsBetween(0.025, 0.058, t + 3 * pc::kNsPerSecond), 0u);
    SimPc clv("12x");
    const double rpmIn = clv.drive->RpmAt(0, 0);
    const double rpmOut = clv.drive->RpmAt(332'999, 0);
    EXPECT_NEAR(static_cast<double>(clv.drive->SpindleChangeNsBetween(
                    clv.drive->RadiusAt(0), clv.drive->RadiusAt(332'999), 0)),
                (rpmIn - rpmOut) / clv.drive->profile().accelRpmPerSecond * 1e9, 1e3);
}

// One unreadable read at sector 150,000 after the drive has settled there.
struct ErrorRead {
    double fullRpm = 0;  // before the error
    double rpm = 0;      // right after it
    uint64_t endNs = 0;
    pc::SimTiming timing;
};

ErrorRead ReadAnError(SimPc& pc) {
    pc.Read(149'000, 1);
    pc.Idle(2 * pc::kNsPerSecond);
    ErrorRead e;
    e.fullRpm = pc.drive->RpmAt(150'000, pc.machine.clock().NowNs());
    EXPECT_EQ(pc.Read(150'000, 1), 21);
    e.timing = pc.drive->LastTiming();
    e.endNs = pc.machine.clock().NowNs();
    e.rpm = pc.drive->RpmAt(150'000, e.endNs);
    return e;
}

pc::SimProfile WithAnErrorZone(const std::string& preset) {
    pc::SimProfile profile = SimPc::Preset(preset);
    profile.errorZones.push_back(pc::SimErrorZone{150'000, 10, 21, 0});
    return profile;
}

TEST(SimulatedDrive, RetriesTakeLongerOnSlowerDrives) {
    double previousRetryMs = 1e9;
    for (const char* preset : {"1x", "4x", "12x", "24x", "52x"}) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile = WithAnErrorZone(preset);
        profile.slowDownAfterErrors = false;
        SimPc pc(profile);
        const ErrorRead e = ReadAnError(pc);
        // Eight tries, one revolution each, at the speed the drive keeps.
        EXPECT_NEAR(static_cast<double>(e.timing.retryNs), 8 * 60 / e.rpm * 1e9, 1e4);
        EXPECT_EQ(e.rpm, e.fullRpm);
        EXPECT_EQ(e.timing.spindleNs, 0u);
        const double retryMs = static_cast<double>(e.timing.retryNs) / kMs;
        EXPECT_LT(retryMs, previousRetryMs);
        previousRetryMs = retryMs;
    }
}

TEST(SimulatedDrive, FastDrivesSlowDownAfterAnError) {
    for (const char* preset : {"16x", "24x", "52x"}) {
        SCOPED_TRACE(preset);
        const pc::SimProfile profile = WithAnErrorZone(preset);
        ASSERT_TRUE(profile.slowDownAfterErrors);
        SimPc pc(profile);
        const ErrorRead e = ReadAnError(pc);
        // The spindle of a drive of the slow-down speed, reached by spinning down first,
        // tried there, held for 10 s.
        pc::SimProfile slower = SimPc::Preset(preset);
        slower.speed = profile.slowDownSpeed;
        slower.capSpeed = std::min(slower.capSpeed, slower.speed);
        EXPECT_EQ(profile.slowDownSpeed, profile.speed / 2);
        EXPECT_NEAR(e.rpm, SimPc(slower).drive->RpmAt(150'000, 0), 1e-6);
        EXPECT_LT(e.rpm, e.fullRpm);
        EXPECT_NEAR(static_cast<double>(e.timing.spindleNs),
                    (e.fullRpm - e.rpm) / profile.accelRpmPerSecond * 1e9, 1e4);
        EXPECT_NEAR(static_cast<double>(e.timing.retryNs), 8 * 60 / e.rpm * 1e9, 1e4);
        EXPECT_EQ(pc.drive->RpmAt(150'000, e.endNs + 9 * pc::kNsPerSecond), e.rpm);
        EXPECT_EQ(pc.drive->RpmAt(150'000, e.endNs + 11 * pc::kNsPerSecond), e.fullRpm);
        // A read in the meantime comes at the held rate.
        pc.Idle(pc::kNsPerSecond);
        pc.Read(200'000, 16);
        const double rate = 16 / (static_cast<double>(pc.drive->LastTiming().transferNs) / 1e9);
        const uint64_t now = pc.machine.clock().NowNs();
        EXPECT_NEAR(rate, pc.drive->RateAt(200'000, now), rate * 1e-3);
        EXPECT_LT(rate, pc.drive->RateAt(200'000, now + 10 * pc::kNsPerSecond) * 0.9);
    }
    // The profile's switch turns it off.
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(pc::ParseSimProfile(R"({"preset": "52x", "errors": {"slowDown": false}})", "p.json",
                                    profile, error))
        << error;
    profile.errorZones.push_back(pc::SimErrorZone{150'000, 10, 21, 0});
    SimPc pc(profile);
    const ErrorRead e = ReadAnError(pc);
    EXPECT_EQ(e.rpm, e.fullRpm);
    EXPECT_EQ(e.timing.spindleNs, 0u);
}

TEST(SimulatedDrive, LongDiscsEndBy58Millimetres) {
    struct DiscCase {
        uint32_t sectors;
        double pitchUm;
        double velocity;
    };
    for (const DiscCase& c : {DiscCase{333'000, 1.6, 1.2}, DiscCase{335'900, 1.6, 1.2},
                              DiscCase{360'000, 1.546, 1.159}, DiscCase{445'500, 1.390, 1.042}}) {
        SCOPED_TRACE(c.sectors);
        pc::SimProfile profile = SimPc::Preset("52x");
        profile.disc.sectors = c.sectors;
        profile.disc.postGapSectors = 150;
        SimPc pc(profile);
        EXPECT_NEAR(pc.drive->geometry().pitchM * 1e6, c.pitchUm, 0.001);
        EXPECT_NEAR(pc.drive->geometry().velocityMps, c.velocity, 0.001);
        EXPECT_LE(pc.drive->RadiusAt(c.sectors - 1), 0.058);
        EXPECT_NEAR(pc.drive->RadiusAt(0), 0.025, 0.0001);
        // Measured at the last sectors, the drive reads no faster than its speed.
        pc.Read(c.sectors - 17, 16);
        const double x = 16 / (static_cast<double>(pc.drive->LastTiming().transferNs) / 1e9) / 75;
        EXPECT_LE(x, 52.0);
        EXPECT_GT(x, 51.5);
    }
}

}  // namespace
