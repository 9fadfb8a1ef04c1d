// The read test's own cost: a whole read of a simulated 52x drive's full-size CD and of a
// 16x drive's single-layer DVD (their synthetic discs), with the speed curve, the slow zones
// and the map of every request, on the virtual clock. Its wall time against the machine time
// it models, the drive's own time of its requests: the goal is at most 1%
// (wall_to_machine_ratio under 0.01).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "readtest/analysis.h"
#include "readtest/map_file.h"
#include "readtest/read_test.h"

namespace {

// What the host does with each request, less the files: the analysis, and the map as text
// every 256 requests (the host writes it every few seconds).
class Feed final : public readtest::ReadEvents {
  public:
    explicit Feed(readtest::RequestAnalysis& analysis) : analysis_(analysis) {}
    void RequestDone(const readtest::ReadRequest& r, const readtest::SectorMap& map) override {
        analysis_.Add(r);
        if (++requests_ % 256 == 0) {
            benchmark::DoNotOptimize(readtest::FormatMap(map, {}, "bench").size());
        }
    }

  private:
    readtest::RequestAnalysis& analysis_;
    uint64_t requests_ = 0;
};

void ReadWholeDisc(benchmark::State& state, const std::string& preset) {
    double wallNs = 0;
    double machineNs = 0;
    uint64_t sectors = 0;
    for (auto _ : state) {
        pc::SimProfile profile;
        if (!pc::FindSimPreset(preset, profile)) {
            state.SkipWithError("no such preset");
            return;
        }
        pc::SimulatedDrive drive(profile, nullptr);
        pc::VirtualClock clock;
        const pc::Medium medium = drive.DiscMedium();
        readtest::SectorMap map(medium.sectors);
        readtest::RequestAnalysis analysis(medium, medium.sectors);
        Feed feed(analysis);
        readtest::ReadTest test(drive, clock, map,
                                readtest::OptionsFor(medium, readtest::kDefaultRequestKb, 1, 0),
                                &feed);
        const auto started = std::chrono::steady_clock::now();
        const readtest::ReadSummary summary = test.Run();
        analysis.Finish();
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
        machineNs += static_cast<double>(summary.endNs - summary.startNs);
        sectors = medium.sectors;
    }
    state.counters["sectors"] = static_cast<double>(sectors);
    state.counters["machine_s"] = machineNs / static_cast<double>(state.iterations()) / 1e9;
    state.counters["wall_to_machine_ratio"] = wallNs / machineNs;
}

void BM_ReadTest52xCd(benchmark::State& state) {
    ReadWholeDisc(state, "52x");
}
BENCHMARK(BM_ReadTest52xCd)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReadTest16xDvd(benchmark::State& state) {
    ReadWholeDisc(state, "dvd-16x");
}
BENCHMARK(BM_ReadTest16xDvd)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
