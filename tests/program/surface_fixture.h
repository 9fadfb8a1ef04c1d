#pragma once
// A fake machine ready for a surface test as the menu loop leaves it: the library started, the
// disc icon built, the transfer buffer allocated, the test screen drawn and the counters
// cleared; and a disc whose every read takes a time the test chooses and is recorded.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_info.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "main/program.h"
#include "pc/cd/cd_source.h"
#include "pc/cd/synthetic_disc.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/services.h"
#include "pc/video.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "surface/scan.h"
#include "surface/test_screen.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"

namespace surfacetest {

struct DiscRead {
    uint32_t sector = 0;
    uint16_t count = 0;
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    uint8_t result = 0;
};

// Every read takes readNs(sector, count) of machine time and answers result(sector, count);
// onRead runs before the read (a key pressed while the drive works, say).
class TimedDisc final : public pc::CdSource {
  public:
    explicit TimedDisc(uint32_t sectors) : sectors_(sectors) {}

    std::function<uint64_t(uint32_t, uint16_t)> readNs = [](uint32_t, uint16_t) {
        return 5 * pc::kNsPerMs;
    };
    std::function<uint8_t(uint32_t, uint16_t)> result = [this](uint32_t sector, uint16_t count) {
        return sector + count > sectors_ ? uint8_t{21} : uint8_t{0};
    };
    std::function<void(size_t)> onRead = [](size_t) {};
    std::vector<DiscRead> reads;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        onRead(reads.size());
        DiscRead read{lba, count, clock.NowNs(), 0, result(lba, count)};
        clock.Wait(readNs(lba, count));
        read.endNs = clock.NowNs();
        reads.push_back(read);
        for (uint16_t i = 0; i < count; ++i) {
            pc::FillSectorPattern(lba + i, buffer + static_cast<size_t>(i) * pc::kSectorBytes);
        }
        return read.result;
    }
    std::string Name() const override { return "timed disc"; }

  private:
    uint32_t sectors_;
};

struct SurfaceTest : ::testing::Test {
    testing_support::TempDir dir;
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};

    void SetUp() override {
        ResetProgramState();
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        SetUpBuiltInPictures();
        ASSERT_TRUE(MakeDiscIcon());
        BuildDiscIconFrames();
        TransferBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTransferBufferBytes));
        ASSERT_NE(TransferBuffer, nullptr);
        DrawTestScreen();
        ClearZoneList();
        ResetTestCounters();
        StatusX = 12;
        StatusY = 456;
        GraphBaseline = GraphBase;
        TextOpaque = 1;
        CdDrive = 3;
        DriverQuirk = 0;
    }
    void TearDown() override {
        pc::FarFree(TransferBuffer);
        TransferBuffer = nullptr;
        FreeImage(CornerBackground[0]);
        FreeImage(DiscIcon);
        try {
            SetGraphicsMode(kModeText);
        } catch (const pc::Exit&) {
        }
    }

    TimedDisc& Insert(uint32_t sectors) {
        auto disc = std::make_unique<TimedDisc>(sectors);
        TimedDisc& ref = *disc;
        machine.SetCdSource(std::move(disc));
        return ref;
    }

    // The pixel the adapter holds at (x, y) of the 640-wide mode.
    uint8_t Pixel(uint16_t x, uint16_t y) {
        return machine.video().Vram()[static_cast<size_t>(y) * 640 + x];
    }
    std::string Log() { return testing_support::ReadWholeFile(dir / "trevik.log"); }
};

}  // namespace surfacetest
