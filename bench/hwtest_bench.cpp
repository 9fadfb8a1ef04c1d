// A whole hardware test on the 52x drive on the virtual clock: the wall time of the run
// against the machine time it models (goal: under 1%), and the program's own work between
// its reads (drawing the row, the mouse poll) against the reads' modelled time, both in
// machine time and in wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "cdrom/cdrom.h"
#include "disc/disc_info.h"
#include "gfx/startup.h"
#include "hwtest/hwtest.h"
#include "main/program.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "tester/program_state.h"

namespace {

// The drive, counting its reads and the machine time they took.
class CountingDrive final : public pc::CdSource {
  public:
    explicit CountingDrive(std::unique_ptr<pc::SimulatedDrive> drive) : drive_(std::move(drive)) {}
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        const uint8_t result = drive_->Read(lba, count, buffer, clock);
        ++reads;
        readNs += drive_->LastTiming().TotalNs();
        return result;
    }
    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        return drive_->ReadVtoc(index, buffer, clock);
    }
    std::string Name() const override { return drive_->Name(); }

    uint64_t reads = 0;
    uint64_t readNs = 0;

  private:
    std::unique_ptr<pc::SimulatedDrive> drive_;
};

void BM_HardwareTest52x(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "trevik-hwtest-bench";
    std::filesystem::create_directories(dir);
    double wallNs = 0, machineNs = 0, programNs = 0, modelNs = 0, reads = 0;
    for (auto _ : state) {
        pc::SimProfile profile;
        pc::FindSimPreset("52x", profile);
        auto counting =
            std::make_unique<CountingDrive>(std::make_unique<pc::SimulatedDrive>(profile, nullptr));
        CountingDrive& drive = *counting;
        pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir};
        pc::MachineScope scope{machine};
        ResetProgramState();
        machine.SetCdSource(std::move(counting));
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        std::vector<uint8_t> transfer(kTransferBufferBytes);
        TransferBuffer = transfer.data();
        CdDrive = 3;
        ReadDiscInfo(DiscInfo);
        machine.keyboard().Push(13);
        const uint64_t reads0 = drive.reads, readNs0 = drive.readNs;
        const uint64_t machine0 = machine.clock().NowNs();
        const auto start = std::chrono::steady_clock::now();
        HardwareTest(DiscInfo);
        wallNs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        const double spent = static_cast<double>(machine.clock().NowNs() - machine0);
        machineNs += spent;
        modelNs += static_cast<double>(drive.readNs - readNs0);
        programNs += spent - static_cast<double>(drive.readNs - readNs0);
        reads += static_cast<double>(drive.reads - reads0);
        TransferBuffer = nullptr;
        std::filesystem::remove(dir / "hardtest.log");
    }
    state.counters["wall_to_machine"] = wallNs / machineNs;
    state.counters["reads"] = reads / static_cast<double>(state.iterations());
    // Machine time of the program's own work between its reads (drawing the rows, the mouse
    // polls), without the fixed pauses of the verdict and the graph (200 + 4 x 150 ms),
    // against the modelled time of the reads.
    const double pausesNs = 800e6 * static_cast<double>(state.iterations());
    state.counters["work_to_read_time"] = (programNs - pausesNs) / modelNs;
    state.counters["work_us_per_read"] = (programNs - pausesNs) / 1e3 / reads;
    state.counters["wall_us_per_read"] = wallNs / 1e3 / reads;
    state.counters["model_ms_per_read"] = modelNs / 1e6 / reads;
}

BENCHMARK(BM_HardwareTest52x)->Unit(benchmark::kMillisecond);

}  // namespace
