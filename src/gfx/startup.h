#pragma once
// The one entry that starts and stops the graphics library.

#include <cstdint>

#include "gfx/screen.h"

enum : uint16_t {
    kModeText = 0x03,
    kModeVga320 = 0x13,
    kModeVesa640x400 = 0x100,
    kModeVesa640x480 = 0x101,
};

// Library version number, printed by every banner.
constexpr int kLibraryVersion = 134;

// Functions of the video BIOS (interrupt 10h) as AX values; the BIOS set-mode call carries
// the mode in AL.
enum class VideoFunction : uint16_t {
    BiosSetMode = 0x0000,
    VesaModeInfo = 0x4F01,
    VesaSetMode = 0x4F02,
    VesaWindowControl = 0x4F05,
};
constexpr uint16_t kVesaStatusOk = 0x004F;

void SetGraphicsMode(uint16_t mode);
void WaitRetrace();
void ClipRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, Rect& rect);

// One key from the DOS console, waited for; an extended key is read with its scan code, so
// nothing of it is left behind. Start-up, shutdown and the fatal box wait with it.
void WaitConsoleKey();
