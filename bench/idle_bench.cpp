// What an idle screen costs in wall time on the virtual clock: the report screen's key wait
// (the ticker stepped in the display's blank, the key poll with the cursor shown and
// re-stamped) and the menu's, per second of machine time. An idle wait should cost next to
// nothing; the retrace wait's run of reads through the blank is taken in one read unless the
// argument is 0, which reads the status read by read as the plain model does (the figure
// before the shortcut).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/ticker.h"
#include "main/program.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "tester/program_state.h"

namespace {

constexpr uint64_t kMachineSeconds = 20;

enum class Screen : int64_t { Report = 0, Menu = 1 };

void BM_IdleScreenWallPerMachineSecond(benchmark::State& state) {
    const auto screen = static_cast<Screen>(state.range(0));
    const bool shortcut = state.range(1) != 0;
    pc::Machine machine(pc::Profile{}, std::make_unique<pc::VirtualClock>(),
                        std::filesystem::temp_directory_path());
    pc::MachineScope scope(machine);
    machine.video().SetBlankSpinShortcut(shortcut);
    ResetProgramState();
    DebugMode = 0;
    SetGraphicsMode(kModeVesa640x480);
    SetScrollTxt(0, 419, 640, "THE TICKER RUNS WHILE THE PROGRAM WAITS FOR A KEY \xFF");
    MouseShow();
    double wallNs = 0;
    double machineNs = 0;
    for (auto _ : state) {
        const uint64_t machineStart = machine.clock().NowNs();
        const auto start = std::chrono::steady_clock::now();
        // The loops of the report's and the menu's key waits; no key comes.
        if (screen == Screen::Report) {
            RetraceWait = 1;
        }
        while (machine.clock().NowNs() - machineStart < kMachineSeconds * pc::kNsPerSecond) {
            if (screen == Screen::Menu) {
                RetraceWait = 1;
            }
            TickerStep();
            if (screen == Screen::Menu) {
                RetraceWait = 0;
            }
            benchmark::DoNotOptimize(PollKey());
        }
        RetraceWait = 0;
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        machineNs += static_cast<double>(machine.clock().NowNs() - machineStart);
    }
    MouseHide();
    KillScroll();
    SetGraphicsMode(kModeText);
    state.counters["wall_ms_per_machine_s"] = wallNs / 1e6 / (machineNs / 1e9);
}

// Arguments: the screen (0 the report, 1 the menu), the blank shortcut (1 on, 0 the plain
// read-by-read model).
BENCHMARK(BM_IdleScreenWallPerMachineSecond)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
