// The plot of a 25 GB BD's surface test: one step per error-correction block of 32 sectors
// over 12,219,392 sectors (381,856 steps), and one per 6 sectors (2,036,565 steps), drawn per
// pixel column as PNG and as SVG; and two such runs compared on one set of axes. Goal: well
// under a second each.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "plot/compare_plot.h"
#include "plot/plot.h"
#include "report/compare.h"

namespace {

constexpr uint32_t kBdSectors = 12'219'392;

report::RunReport BdReport(uint32_t stepSectors) {
    report::RunReport r;
    r.mode = "full";
    r.disc.sectors = kBdSectors;
    for (uint32_t sector = 0; sector < kBdSectors; sector += stepSectors) {
        // A rate that rises to the outer edge, with a slow step now and then.
        const uint64_t us = 4000 - sector / 4000 + (sector % 977 == 0 ? 30000 : 0);
        r.steps.push_back({"FLUSH", sector, stepSectors, 0, us, 1, 0});
    }
    r.zones.push_back({"unstable", 6'000'000, 100'000, {}});
    return r;
}

void BM_BdSurfacePlot(benchmark::State& state) {
    const report::RunReport r = BdReport(static_cast<uint32_t>(state.range(0)));
    const auto format = state.range(1) == 0 ? plot::Format::Png : plot::Format::Svg;
    size_t bytes = 0;
    for (auto _ : state) {
        const plot::Drawn drawn = plot::Draw(r, format);
        bytes = drawn.bytes.size();
        benchmark::DoNotOptimize(drawn.bytes.data());
    }
    state.counters["steps"] = static_cast<double>(r.steps.size());
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BdSurfacePlot)
    ->ArgsProduct({{32, 6}, {0, 1}})
    ->ArgNames({"stepSectors", "svg"})
    ->Unit(benchmark::kMillisecond);

// The same disc's run again, its unstable zone grown: both runs' steps drawn, the change marked.
void BM_BdComparePlot(benchmark::State& state) {
    const report::RunReport a = BdReport(static_cast<uint32_t>(state.range(0)));
    report::RunReport b = a;
    b.zones.front().length = 200'000;
    const report::Comparison comparison = report::Compare(a, b);
    const auto format = state.range(1) == 0 ? plot::Format::Png : plot::Format::Svg;
    size_t bytes = 0;
    for (auto _ : state) {
        const plot::Drawn drawn =
            plot::DrawComparison(a, b, comparison, {"a.json", "b.json"}, format);
        bytes = drawn.bytes.size();
        benchmark::DoNotOptimize(drawn.bytes.data());
    }
    state.counters["steps"] = static_cast<double>(a.steps.size() + b.steps.size());
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BdComparePlot)
    ->ArgsProduct({{32, 6}, {0, 1}})
    ->ArgNames({"stepSectors", "svg"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
