#pragma once
// The fake PC the fuzz targets run their readers on: one emulated machine on the virtual
// clock with a directory of its own, put back to power-on and to a fresh program run before
// every input. A host link answers every key wait with a key, so that a message box never
// stalls the run, and calls a wait that never ends a hang. Every target checks after each
// input that the reader closed the files it opened.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "gfx/draw.h"
#include "gfx/files.h"
#include "gfx/menu.h"
#include "gfx/mouse.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/ticker.h"
#include "gfx/vfx.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/host_link.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/services.h"
#include "pc/video.h"
#include "timing/timer.h"

namespace fuzz {

// Polls of the keyboard within one input after which the reader counts as hung.
constexpr uint32_t kMaxPolls = 100'000;

class KeyAnswerer final : public pc::HostLink {
  public:
    void InputPoll(pc::Machine& machine) override {
        if (++polls > kMaxPolls) {
            Finding("the reader waits for ever");
        }
        if (!machine.keyboard().HasKey()) {
            machine.keyboard().Push(key);
        }
    }
    uint32_t polls = 0;
    uint8_t key = ' ';
};

class FakePc {
  public:
    FakePc() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trevik-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            Finding("no temporary directory");
        }
        dir_ = pattern;
        pc::Profile profile;
        if (!pc::ApplySetting(profile, "date=2024-06-15").empty()) {
            Finding("the machine's date setting is refused");
        }
        machine_ =
            std::make_unique<pc::Machine>(profile, std::make_unique<pc::VirtualClock>(), dir_);
        scope_ = std::make_unique<pc::MachineScope>(*machine_);
        machine_->SetHost(&keys_);
    }
    ~FakePc() {
        machine_->SetHost(nullptr);
        scope_.reset();
        machine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    FakePc(const FakePc&) = delete;
    FakePc& operator=(const FakePc&) = delete;

    pc::Machine& machine() { return *machine_; }
    // The key that answers every wait (a space unless set).
    void SetAnswerKey(uint8_t key) { keys_.key = key; }

    // Power-on and a fresh library, in the 640 x 480 mode with the row tables built and the
    // scratch buffer start-up allocates, as a program finds it after start-up.
    void Fresh() {
        machine_->Reset();
        keys_.polls = 0;
        ResetScreenState();
        ResetPaletteState();
        ResetFont();
        ResetSpriteState();
        ResetMouseState();
        ResetTickerState();
        ResetMenuState();
        ResetFileState();
        ResetPcxState();
        FastTimerRunning = false;
        DebugMode = 0;
        VfxLoadsPalette = 1;
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = kModeVesa640x480;
        machine_->video().Int10(r);
        ScreenHeight = 480;
        BankCount = 5;
        BankStep = static_cast<uint8_t>(64 / machine_->profile().vesaGranularityKb);
        SeparateReadWindow = (machine_->profile().vesaWinBAttributes & 3) == 3 ? 1 : 0;
        BuildRowTables();
        WriteBank = 0;
        ReadBank = 0;
        ScreenRect = Rect{0, 0, 640, 480};
        TmpBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTmpBufferBytes));
        StartHeap = pc::FarCoreLeft();
    }

    void WriteFile(const char* name, const uint8_t* data, size_t size) {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            Finding("the input file cannot be written");
        }
    }
    void RemoveFile(const char* name) {
        std::error_code ec;
        std::filesystem::remove(dir_ / name, ec);
    }

    // Runs the reader; the library's way out through a FATAL box ends it like a program's end.
    template <typename F>
    void Run(F reader) {
        try {
            reader();
        } catch (const pc::Exit&) {
        }
        if (machine_->dos().OpenFileCount() != 0) {
            Finding("the reader left a file open");
        }
    }

  private:
    std::filesystem::path dir_;
    KeyAnswerer keys_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<pc::MachineScope> scope_;
};

}  // namespace fuzz
