#pragma once
// The smoothing filter: a 256 x 256 table giving, for two colour indices, the palette colour
// closest to the average of their colours, and the doubled put of an image that blends its
// in-between pixels through it. The table is kept in a file (FilterFileName) and rebuilt when
// the file is missing or was made for another palette.

#include <cstdint>

#include "gfx/image.h"

// The table in two separately allocated blocks: rows 0-127 in Filter1, rows 128-255 in
// Filter2, entry [a][b] at (a AND 7Fh) x 256 + b of its block. The file holds Filter1 then
// Filter2, nothing else.
constexpr uint16_t kFilterBlockBytes = 32768;
struct SmoothFilterBlocks {
    uint8_t* Filter1 = nullptr;
    uint8_t* Filter2 = nullptr;
};
inline SmoothFilterBlocks SmoothFilter;

// Results of LoadSmoothFilter.
enum : uint8_t {
    kFilterFromFile = 0,
    kFilterInMemory = 1,
    kFilterRebuilt = 2,
    kFilterNotSaved = 0xFE,
};

uint8_t LoadSmoothFilter();
void FreeSmoothFilter();
uint8_t FilterColour(uint8_t a, uint8_t b);
void SetFilterColour(uint8_t a, uint8_t b, uint8_t value);
// The entry of palette (256 x R, G, B) nearest to (r, g, b), weighing red, green and blue
// 1, 2, 1, searched with a widening tolerance; the lowest index wins a tie.
uint8_t ClosestColour(uint8_t r, uint8_t g, uint8_t b, const uint8_t* palette);
void PutSmoothZoom(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image);
