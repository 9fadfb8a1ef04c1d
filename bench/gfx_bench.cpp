// Benchmarks of the graphics library's primitives on the emulated PC. Each benchmark with a
// physical floor (the plain block fill of the same bytes) measures that floor in the same run
// and reports the ratio as the counter vs_floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/regs.h"
#include "pc/video.h"

namespace {

using BenchClock = std::chrono::steady_clock;

// A machine in mode 101h with the row tables built and bank 0 mapped, as start-up leaves it.
struct VesaScreen {
    std::unique_ptr<pc::Machine> machine =
        std::make_unique<pc::Machine>(pc::Profile{}, std::make_unique<pc::VirtualClock>());
    pc::MachineScope scope{*machine};

    VesaScreen() {
        machine->Reset();
        ResetScreenState();
        ResetPaletteState();
        ResetFont();
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = kModeVesa640x480;
        machine->video().Int10(r);
        BuildRowTables();
    }
};

// The primitive against its floor, the plain memset of the same bytes of video memory (the
// block fill's speed depends on the address it is given). The two run in alternate blocks of
// calls, so that both meet the same load of the machine, and vs_floor is the median of the
// blocks' ratios: a moment of load elsewhere moves one block, not the figure. The reported
// time is the primitive's alone.
template <typename Body>
void RunAgainstFloor(benchmark::State& state, uint8_t* floorTarget, size_t floorBytes, Body body) {
    constexpr benchmark::IterationCount kBlock = 1024;
    // A size the compiler knows would let it expand the memset inline into a string store,
    // which is slower than the library call at these sizes; hide it.
    size_t bytes = floorBytes;
    benchmark::DoNotOptimize(bytes);
    uint8_t colour = 0;
    std::vector<double> ratios;
    while (state.KeepRunningBatch(kBlock)) {
        const auto start = BenchClock::now();
        for (benchmark::IterationCount i = 0; i < kBlock; ++i) {
            body();
            benchmark::ClobberMemory();
        }
        const auto middle = BenchClock::now();
        for (benchmark::IterationCount i = 0; i < kBlock; ++i) {
            std::memset(floorTarget, ++colour, bytes);
            benchmark::DoNotOptimize(floorTarget);
            benchmark::ClobberMemory();
        }
        const auto end = BenchClock::now();
        const std::chrono::duration<double> bodyTime = middle - start;
        const std::chrono::duration<double> floorTime = end - middle;
        state.SetIterationTime(bodyTime.count());
        ratios.push_back(bodyTime.count() / floorTime.count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_floor"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * floorBytes));
}

void BM_ClearScreen(benchmark::State& state) {
    VesaScreen screen;
    uint8_t colour = 0;
    uint32_t round = 0;
    // With bank 0 mapped the window starts at the first byte of video memory, which holds
    // the whole screen in one piece.
    uint8_t* const vram = screen.machine->video().WriteWindow();
    RunAgainstFloor(state, vram, 640u * 480u, [&] {
        ClearScreen(++colour);
        // The adapter logs every window call for the tests; keep the log from growing.
        if ((++round & 1023) == 0) {
            screen.machine->video().ClearWindowCallLog();
        }
    });
}
BENCHMARK(BM_ClearScreen)->UseManualTime();

void BM_HLineFullWidth(benchmark::State& state) {
    VesaScreen screen;
    uint8_t* const row = screen.machine->video().WriteWindow() + 50 * 640;
    RunAgainstFloor(state, row, 640, [&] {
        ++DrawColor;
        HLine(0, 50, 640);
    });
}
BENCHMARK(BM_HLineFullWidth)->UseManualTime();

void BM_PrintAt40Characters(benchmark::State& state) {
    VesaScreen screen;
    DrawColor = 144;
    TextOpaque = 1;
    TextBackColor = 220;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            PrintAt(10, 200, "%s %6d", "READ ERRORS IN THE ZONE OF TRACK:", 12345));
    }
}
BENCHMARK(BM_PrintAt40Characters);

}  // namespace
