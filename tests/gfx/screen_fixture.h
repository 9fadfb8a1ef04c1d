#pragma once
// A fresh emulated PC for the graphics library's tests, with the library's program-wide
// state back at its initial values, and helpers to look at the adapter from outside.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/menu.h"
#include "gfx/mouse.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/ticker.h"
#include "gfx/window.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/port_bus.h"
#include "pc/profile.h"
#include "pc/regs.h"
#include "pc/video.h"
#include "timing/timer.h"

namespace gfxtest {

// Records every DAC load the program makes through the write index and data ports: one load
// per write of the index, with the data bytes that followed it.
class DacRecorder {
  public:
    void Attach(pc::Machine& machine) {
        pc::Video& video = machine.video();
        const auto index = static_cast<uint16_t>(pc::VgaPort::DacWriteIndex);
        const auto data = static_cast<uint16_t>(pc::VgaPort::DacData);
        machine.ports().Install(
            index, [&video](uint16_t p) { return video.ReadPort(p); },
            [this, &video](uint16_t p, uint8_t v) {
                loads_.emplace_back();
                video.WritePort(p, v);
            });
        machine.ports().Install(
            data, [&video](uint16_t p) { return video.ReadPort(p); },
            [this, &video](uint16_t p, uint8_t v) {
                if (!loads_.empty()) {
                    loads_.back().push_back(v);
                }
                video.WritePort(p, v);
            });
    }
    const std::vector<std::vector<uint8_t>>& Loads() const { return loads_; }

  private:
    std::vector<std::vector<uint8_t>> loads_;
};

struct ScreenTest : ::testing::Test {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::MachineScope> scope;

    void SetUp() override { Boot({}); }
    // Tests draw with glyphs of their own; the next one (with or without this fixture) finds
    // the built-in font again.
    void TearDown() override { ResetFont(); }

    // A new machine with the profile settings given (KEY=VALUE, as on the host's command
    // line), and the library as a fresh program run finds it.
    void Boot(const std::vector<std::string>& settings) {
        scope.reset();
        machine.reset();
        pc::Profile profile;
        for (const std::string& setting : settings) {
            ASSERT_EQ(pc::ApplySetting(profile, setting), "") << setting;
        }
        machine = std::make_unique<pc::Machine>(profile, std::make_unique<pc::VirtualClock>());
        scope = std::make_unique<pc::MachineScope>(*machine);
        machine->Reset();
        ResetScreenState();
        ResetPaletteState();
        ResetFont();
        WindowTitleColor = 255;
        ResetMouseState();
        ResetTickerState();
        ResetMenuState();
        FastTimerRunning = false;
        DebugMode = 0;
    }

    // The adapter in a VESA mode with the row tables built, as start-up leaves it, without
    // start-up's console report.
    void EnterVesaMode(uint16_t mode = kModeVesa640x480) {
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = mode;
        machine->video().Int10(r);
        ASSERT_EQ(r.ax, kVesaStatusOk);
        ScreenHeight = mode == kModeVesa640x400 ? 400 : 480;
        BankCount = mode == kModeVesa640x400 ? 4 : 5;
        BankStep = static_cast<uint8_t>(64 / machine->profile().vesaGranularityKb);
        SeparateReadWindow = (machine->profile().vesaWinBAttributes & 3) == 3 ? 1 : 0;
        BuildRowTables();
        WriteBank = 0;
        ReadBank = 0;
        machine->video().ClearWindowCallLog();
    }

    std::span<const uint8_t> Vram() const { return machine->video().Vram(); }
    uint8_t At(uint16_t x, uint16_t y) const {
        return Vram()[static_cast<size_t>(y) * ScreenWidth + x];
    }
    const std::vector<pc::WindowCall>& Calls() const { return machine->video().WindowCallLog(); }
    const std::string& Console() const { return machine->dos().ConsoleLog(); }
    pc::Keyboard& Keys() { return machine->keyboard(); }

    // Runs f, which is to end the program, and returns its exit code (-1 when it returned).
    template <typename F>
    int ExitCodeOf(F f) {
        try {
            f();
        } catch (const pc::Exit& exit) {
            return exit.code;
        }
        return -1;
    }
};

}  // namespace gfxtest
