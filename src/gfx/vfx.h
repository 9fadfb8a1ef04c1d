#pragma once
// VFX pictures: 256-colour pictures with their palette, compressed as a stream of filled
// rectangles, horizontal runs and literal pixels. The decoder paints straight onto the
// screen and takes colour 255 on the screen as "not painted yet"; a picture that does not fit
// on the screen is decoded the same way in a block of its own size, and its visible part put.

#include <cstdint>

// The file's header, little-endian: width, height, length of the command data, number of
// palette entries that follow it (3 bytes each).
struct VfxHeader {
    uint8_t width[2];
    uint8_t height[2];
    uint8_t dataLength[2];
    uint8_t paletteCount;
};
static_assert(sizeof(VfxHeader) == 7, "the VFX header is 7 bytes on disc");

// The command data is read into one buffer of this size; a file that announces more is read
// only up to it.
constexpr uint16_t kVfxBufferBytes = 65500;
// Colour of the pixels not painted yet, and what the loader sets palette entry 255 to.
constexpr uint8_t kVfxUnpainted = 255;
constexpr uint8_t kVfxUnpaintedGrey = 6;

// Command kinds: the top two bits of a command byte; the low six are its count.
enum class VfxCommand : uint8_t { Literal = 0x00, Rectangle = 0x40, Invalid = 0x80, Run = 0xC0 };
constexpr uint8_t kVfxKindMask = 0xC0;
constexpr uint8_t kVfxCountMask = 0x3F;

// Results of LoadVfx.
enum : int16_t { kVfxNotFound = -1, kVfxIncomplete = 0, kVfxComplete = 1 };

// When set, the loader puts the picture's palette into the DAC before decoding.
inline uint8_t VfxLoadsPalette = 1;

int16_t LoadVfx(uint16_t x, uint16_t y, const char* name);
