// The hardware test on every preset of the simulated drive, on a fake machine: each figure
// against the drive's own record of the same reads and its ground-truth queries. Prints one
// row of the measured-vs-truth table of the README per preset.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "cdrom/cdrom.h"
#include "disc/disc_info.h"
#include "gfx/startup.h"
#include "hwtest/hwtest.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/hwtest_truth.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"
#include "tester/program_state.h"

namespace {

using testing_support::HwTruth;
using testing_support::Range;

// The simulated drive, with a record of every read and the time the drive spent on it.
class RecordingDrive final : public pc::CdSource {
  public:
    explicit RecordingDrive(std::unique_ptr<pc::SimulatedDrive> drive) : drive_(std::move(drive)) {}
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        const uint8_t result = drive_->Read(lba, count, buffer, clock);
        requests.push_back(
            {lba, count, result, static_cast<double>(drive_->LastTiming().TotalNs()) / 1e7});
        return result;
    }
    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        return drive_->ReadVtoc(index, buffer, clock);
    }
    std::string Name() const override { return drive_->Name(); }
    const pc::SimulatedDrive& drive() const { return *drive_; }

    std::vector<testing_support::TrueRequest> requests;

  private:
    std::unique_ptr<pc::SimulatedDrive> drive_;
};

// The sustained rate over a span of sectors, in KB per second.
double SustainedKbs(const pc::SimulatedDrive& drive, uint32_t first, uint32_t last) {
    return (drive.RateSectorsPerSecond(first) + drive.RateSectorsPerSecond(last)) / 2 *
           pc::kSectorBytes / 1024;
}

std::string Both(int64_t measured, const Range& truth) {
    return std::to_string(measured) + " (" + truth.Text() + ")";
}

TEST(HardwareTestTruth, EveryPresetAgainstTheDrive) {
    std::cout << "| preset | sequential ms | random ms | outer KB/s | sustained outer | inner KB/s "
                 "| sustained inner | read-back KB/s | seek back | cache found | buffer KB "
                 "| ADV SYNC | MECHANIC |\n";
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        testing_support::TempDir dir;
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        ASSERT_GT(profile.disc.DeclaredSectors(), 302000u) << "a disc the test accepts";
        auto recording = std::make_unique<RecordingDrive>(
            std::make_unique<pc::SimulatedDrive>(profile, nullptr));
        RecordingDrive& drive = *recording;

        pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
        pc::MachineScope scope{machine};
        ResetProgramState();
        machine.SetCdSource(std::move(recording));
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        std::vector<uint8_t> transfer(kTransferBufferBytes);
        TransferBuffer = transfer.data();
        CdDrive = 3;
        ASSERT_GE(ReadDiscInfo(DiscInfo), 0);
        machine.keyboard().Push(13);
        HardwareTest(DiscInfo);
        TransferBuffer = nullptr;
        try {
            SetGraphicsMode(kModeText);
        } catch (const pc::Exit&) {
        }

        const auto first = testing_support::FindHardwareTest(drive.requests, 0);
        ASSERT_TRUE(first.has_value());
        const auto truth = testing_support::TruthOfHardwareTest(drive.requests, *first, 0);
        ASSERT_TRUE(truth.has_value()) << "the reads follow the designed order";
        const auto m = testing_support::ParseHardwareLog(
            testing_support::ReadFile(dir.path() / "hardtest.log"));
        testing_support::ExpectMatchesTruth(m, *truth);

        // No series can beat the medium: the drive streams at most at its sustained rate.
        const double outer = SustainedKbs(drive.drive(), 295016, 295815);
        const double inner = SustainedKbs(drive.drive(), 0, 799);
        EXPECT_LE(m.outerAvg, outer * 1.03);
        EXPECT_LE(m.inner, inner * 1.03);
        EXPECT_EQ(truth->probeSector, 360000u);

        const auto text = [](const std::optional<std::string>& s) { return s ? *s : "open"; };
        const auto found = truth->CacheFound();
        const auto sync = truth->AdvancedSync();
        char row[600];
        std::snprintf(row, sizeof row,
                      "| %s | %s | %s | %s | %.0f | %s | %.0f | %s | %s | %s | %u | %s | %s |\n",
                      preset.c_str(), Both(m.sequential, truth->Sequential()).c_str(),
                      Both(m.random, truth->Random()).c_str(),
                      Both(m.outerAvg, truth->OuterAvg()).c_str(), outer,
                      Both(m.inner, truth->Inner()).c_str(), inner,
                      Both(m.readBack, truth->ReadBack()).c_str(),
                      Both(m.seekBackAvg, truth->SeekBackAvg()).c_str(),
                      (std::to_string(m.cacheFound) + " (" +
                       (found ? std::to_string(*found) : std::string("open")) + ")")
                          .c_str(),
                      drive.drive().BufferKb(),
                      (std::to_string(m.advancedSync) + " (" +
                       (sync ? std::to_string(int{*sync}) : std::string("open")) + ")")
                          .c_str(),
                      (m.mechanic + " (" +
                       (truth->Mechanic() == m.mechanic ? "=" : text(truth->Mechanic())) + ")")
                          .c_str());
        std::cout << row;
    }
}

}  // namespace
