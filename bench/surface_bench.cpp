// The surface test's own cost. The program's work in one scan step (the ticker steps and
// mouse polls between the reads, the graph segment, the status line and the spinning icon)
// against the time of the step's reads on a 52x drive at the outer edge (64 KB in four reads,
// the drive's own ground truth): the goal is at most 1%, in machine time (what the program
// measures) and in wall time (what the emulation costs). And a whole SMART test of a 52x
// drive's full-size disc on the virtual clock: its wall time and the ratio to the machine
// time it models (goal: under 1%).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_info.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/ticker.h"
#include "main/program.h"
#include "pc/cd/cd_source.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "surface/passes.h"
#include "surface/scan.h"
#include "surface/test_screen.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"

namespace {

constexpr uint16_t kSteps = 626;

// Reads that take no machine time, so that a scan's time is the program's own.
class InstantDisc final : public pc::CdSource {
  public:
    uint8_t Read(uint32_t, uint16_t, uint8_t*, pc::Clock&) override { return 0; }
    std::string Name() const override { return "instant disc"; }
};

// A machine as the menu loop leaves it before a test, with the ticker running.
struct TestMachine {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::MachineScope> scope;

    explicit TestMachine(std::unique_ptr<pc::CdSource> source, bool mouse = true) {
        pc::Profile profile;
        profile.mouse = mouse;
        machine = std::make_unique<pc::Machine>(profile, std::make_unique<pc::VirtualClock>(),
                                                std::filesystem::temp_directory_path());
        scope = std::make_unique<pc::MachineScope>(*machine);
        ResetProgramState();
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        SetUpBuiltInPictures();
        MakeDiscIcon();
        BuildDiscIconFrames();
        TransferBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTransferBufferBytes));
        DrawTestScreen();
        machine->SetCdSource(std::move(source));
        CdDrive = 3;
        DriverQuirk = 0;
        SetScrollTxt(0, 419, 640, "THE TICKER RUNS WHILE THE DISC IS READ \xFF");
        TextBackColor = 15;
        DrawColor = 112;
        TextOpaque = 1;
    }
    ~TestMachine() {
        KillScroll();
        pc::FarFree(TransferBuffer);
        TransferBuffer = nullptr;
        FreeImage(CornerBackground[0]);
        FreeImage(DiscIcon);
    }
};

// The 52x drive's time for one FLUSH step at the outer edge: 32 sectors in four reads.
double OuterStepReadNs() {
    pc::SimProfile profile;
    pc::FindSimPreset("52x", profile);
    pc::SimulatedDrive drive(profile, nullptr);
    pc::VirtualClock clock;
    std::vector<uint8_t> buffer(32 * pc::kSectorBytes);
    const uint32_t sector = 320000;
    drive.Read(sector - 32, 32, buffer.data(), clock);  // the head at the place, spun up
    std::vector<pc::SimRead> series;
    for (uint32_t q = 0; q < 4; ++q) {
        series.push_back({sector + 8 * q, 8});
    }
    return drive.MeanReadNs(series, clock.NowNs()) * 4;
}

void BM_ScanStepOwnWork(benchmark::State& state) {
    const double readNs = OuterStepReadNs();
    TestMachine test(std::make_unique<InstantDisc>(), state.range(0) != 0);
    double wallNs = 0;
    double machineNs = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        FatalErrors = 0;
        ClearZoneList();
        const uint64_t machineStart = test.machine->clock().NowNs();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ScanRange(300000, 32, 32, kSteps));
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        machineNs += static_cast<double>(test.machine->clock().NowNs() - machineStart);
        steps += kSteps;
    }
    const double perStepWall = wallNs / static_cast<double>(steps);
    const double perStepMachine = machineNs / static_cast<double>(steps);
    state.SetItemsProcessed(static_cast<int64_t>(steps));
    state.counters["step_reads_ms_52x"] = readNs / 1e6;
    state.counters["own_work_machine_us"] = perStepMachine / 1e3;
    state.counters["own_work_wall_us"] = perStepWall / 1e3;
    state.counters["machine_ratio"] = perStepMachine / readNs;
    state.counters["wall_ratio"] = perStepWall / readNs;
}

void BM_SmartTest52x(benchmark::State& state) {
    double wallNs = 0;
    double machineNs = 0;
    for (auto _ : state) {
        std::string error;
        TestMachine test(pc::MakeSimulatedDrive("52x", nullptr, error));
        ReadDiscInfo(DiscInfo);
        ResetTestCounters();
        ClearZoneList();
        ChunkSectors = 32;
        LastChunkSector = DiscInfo.DiscSectors - ChunkSectors;
        DiscSteps = LastChunkSector / ChunkSectors;
        const uint64_t machineStart = test.machine->clock().NowNs();
        const auto start = std::chrono::steady_clock::now();
        SmartPlan(LastChunkSector);
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        machineNs += static_cast<double>(test.machine->clock().NowNs() - machineStart);
        benchmark::DoNotOptimize(FlushSteps + WalkerSteps);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wallNs / runs / 1e6;
    state.counters["machine_s"] = machineNs / runs / 1e9;
    state.counters["wall_to_machine"] = wallNs / machineNs;
}

// Argument: whether the machine has a mouse (its polls are part of the step's work).
BENCHMARK(BM_ScanStepOwnWork)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartTest52x)->Unit(benchmark::kMillisecond);

}  // namespace
