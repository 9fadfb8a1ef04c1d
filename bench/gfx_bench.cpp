// Benchmarks of the graphics library's primitives on the emulated PC. Each benchmark with a
// physical floor (the plain block fill of the same bytes) measures that floor in the same run
// and reports the ratio as the counter vs_floor.

#include <benchmark/benchmark.h>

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

// Fills the same bytes of video memory that the primitive fills, iterations times, with
// one plain memset each, and returns the nanoseconds per fill. The same destination matters:
// the block fill's speed depends on the address it is given.
double FloorNs(uint8_t* target, size_t bytes, benchmark::IterationCount iterations) {
    // A size the compiler knows would let it expand the memset inline into a string store,
    // which is slower than the library call at these sizes; hide it.
    benchmark::DoNotOptimize(bytes);
    uint8_t colour = 0;
    const auto start = BenchClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        std::memset(target, ++colour, bytes);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

template <typename Body>
void RunAgainstFloor(benchmark::State& state, uint8_t* floorTarget, size_t floorBytes, Body body) {
    const auto start = BenchClock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    const double ns = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["vs_floor"] = ns / FloorNs(floorTarget, floorBytes, state.iterations());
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
BENCHMARK(BM_ClearScreen);

void BM_HLineFullWidth(benchmark::State& state) {
    VesaScreen screen;
    uint8_t* const row = screen.machine->video().WriteWindow() + 50 * 640;
    RunAgainstFloor(state, row, 640, [&] {
        ++DrawColor;
        HLine(0, 50, 640);
    });
}
BENCHMARK(BM_HLineFullWidth);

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
