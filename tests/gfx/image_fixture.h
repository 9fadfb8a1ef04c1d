#pragma once
// The screen fixture with a directory of its own for the machine's files, the scratch buffer
// that start-up would allocate, and the sprite and picture state of a fresh program run.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gfx/sprite.h"
#include "gfx/vfx.h"
#include "pc/services.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"

namespace gfxtest {

struct ImageTest : ScreenTest {
    testing_support::TempDir dir;

    void SetUp() override { BootIn({}); }

    // A machine whose DOS sees only this test's directory, in 640 x 480, with TmpBuffer.
    void BootIn(const std::vector<std::string>& settings) {
        Boot(settings);
        scope.reset();
        pc::Profile profile = machine->profile();
        machine.reset();
        machine = std::make_unique<pc::Machine>(profile, std::make_unique<pc::VirtualClock>(),
                                                dir.path());
        scope = std::make_unique<pc::MachineScope>(*machine);
        machine->Reset();
        ResetSpriteState();
        VfxLoadsPalette = 1;
        EnterVesaMode();
        TmpBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTmpBufferBytes));
        ASSERT_NE(TmpBuffer, nullptr);
        // The fatal box shuts the library down, which expects a started library.
        StartHeap = pc::FarCoreLeft();
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> ReadFile(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Paints the rectangle with a pattern that differs from pixel to pixel and never is 0.
    static uint8_t Pattern(uint16_t x, uint16_t y) {
        return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
    }
    void PaintPattern(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
        for (uint16_t r = 0; r < height; ++r) {
            for (uint16_t c = 0; c < width; ++c) {
                DrawColor = Pattern(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r));
                PutPixel(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r));
            }
        }
    }
    std::vector<uint8_t> Snapshot() const { return {Vram().begin(), Vram().begin() + 640 * 480}; }
};

}  // namespace gfxtest
