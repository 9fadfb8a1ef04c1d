// The simulated drive's cost: the reads of a two-phase surface test (626 contiguous chunks
// of 32 sectors at the end of the disc, then 626 spread samples of a block in four reads over
// the rest) on the virtual clock. Reported per simulated read, with the ratio of wall time to
// the machine time the model spends; the goal is well under 1%. The CD presets read a
// full-size CD; the DVD and BD ones the disc of their medium's capacity (a single-layer DVD,
// a 25 GB BD).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"

namespace {

constexpr uint32_t kSteps = 626;
constexpr uint32_t kChunkSectors = 32;

void SurfaceTestReads(benchmark::State& state, const std::string& preset) {
    pc::SimProfile profile;
    pc::FindSimPreset(preset, profile);
    // A full-size disc for every CD preset, as the demo has; a DVD or BD preset holds one.
    if (profile.disc.medium == pc::MediumKind::Cd) {
        profile.disc.sectors = 333'000;
    }
    std::vector<uint8_t> buffer(kChunkSectors * pc::kSectorBytes);
    const uint32_t discSectors = profile.disc.DeclaredSectors();
    const uint32_t lastChunk = discSectors - kChunkSectors;
    const uint32_t split = lastChunk - kSteps * kChunkSectors;
    const uint32_t walkerStep = split / kSteps;
    // A sample block of a third of a chunk, read in four parts as the scan engine does.
    const uint32_t block = std::min(kChunkSectors, walkerStep) / 3;
    const uint32_t part = block / 4;
    const uint32_t last = block - 3 * part;

    uint64_t reads = 0;
    double wallNs = 0;
    double machineNs = 0;
    for (auto _ : state) {
        pc::SimulatedDrive drive(profile, nullptr);
        pc::VirtualClock clock;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t k = 0; k < kSteps; ++k) {
            benchmark::DoNotOptimize(
                drive.Read(split + k * kChunkSectors, kChunkSectors, buffer.data(), clock));
        }
        for (uint32_t k = 0; k < kSteps; ++k) {
            const uint32_t s = k * walkerStep;
            for (uint32_t q = 0; q < 4; ++q) {
                const auto count = static_cast<uint16_t>(q < 3 ? part : last);
                benchmark::DoNotOptimize(drive.Read(s + q * part, count, buffer.data(), clock));
            }
        }
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        machineNs += static_cast<double>(clock.NowNs());
        reads += kSteps * 5;
    }
    state.SetItemsProcessed(static_cast<int64_t>(reads));
    state.counters["wall_ns_per_read"] = wallNs / static_cast<double>(reads);
    state.counters["machine_ms_per_read"] = machineNs / 1e6 / static_cast<double>(reads);
    state.counters["wall_to_machine"] = wallNs / machineNs;
}

void BM_SimDemoSurfaceTest(benchmark::State& state) {
    SurfaceTestReads(state, "demo");
}
void BM_Sim52xSurfaceTest(benchmark::State& state) {
    SurfaceTestReads(state, "52x");
}

void BM_SimDvdSurfaceTest(benchmark::State& state) {
    SurfaceTestReads(state, "dvd-16x");
}
void BM_SimBdSurfaceTest(benchmark::State& state) {
    SurfaceTestReads(state, "bd-12x");
}

// The ground truth a test asks for beside each read: the predicted read and the rate there.
void BM_SimGroundTruthPerRead(benchmark::State& state) {
    pc::SimProfile profile;
    pc::FindSimPreset("demo", profile);
    pc::SimulatedDrive drive(profile, nullptr);
    pc::VirtualClock clock;
    std::vector<uint8_t> buffer(kChunkSectors * pc::kSectorBytes);
    drive.Read(150'000, kChunkSectors, buffer.data(), clock);
    uint32_t sector = 0;
    for (auto _ : state) {
        sector = (sector + 7'919) % 330'000;
        benchmark::DoNotOptimize(drive.PredictRead(sector, kChunkSectors, clock.NowNs()));
        benchmark::DoNotOptimize(drive.RateAt(sector, clock.NowNs()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_SimDemoSurfaceTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimGroundTruthPerRead);
BENCHMARK(BM_Sim52xSurfaceTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimDvdSurfaceTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimBdSurfaceTest)->Unit(benchmark::kMillisecond);

}  // namespace
