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

void SetGraphicsMode(uint16_t mode);
void WaitRetrace();
void ClipRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, Rect& rect);
