#pragma once
// The built-in artwork of the library, as constant tables made from the editable sources in
// this folder: the default palette, the 8 x 14 font, and the pictures the program carries.

#include <cstdint>

constexpr uint16_t kPaletteBytes = 768;
extern const uint8_t kDefaultPalette[kPaletteBytes];  // 256 x (R, G, B), 6 bits each

constexpr uint8_t kFontGlyphWidth = 8;
constexpr uint8_t kFontHeight = 14;
extern const uint8_t kFontGlyphs[256 * kFontHeight];  // row r of glyph c at c * 14 + r, bit 7 left

constexpr uint16_t kCursorWidth = 12, kCursorRows = 14;
extern const uint8_t kCursorPixels[kCursorWidth * kCursorRows];

constexpr uint16_t kWallpaperWidth = 160, kWallpaperRows = 54;
extern const uint8_t kWallpaperPixels[kWallpaperWidth * kWallpaperRows];

constexpr uint16_t kModeIconWidth = 36, kModeIconRows = 32, kModeIconCount = 6;
extern const uint8_t kModeIconPixels[kModeIconWidth * kModeIconRows * kModeIconCount];

constexpr uint16_t kDiscImageWidth = 36, kDiscImageRows = 40;
extern const uint8_t kDiscImagePixels[kDiscImageWidth * kDiscImageRows];

constexpr uint16_t kPortraitWidth = 96, kPortraitRows = 108;
extern const uint8_t kPortraitPixels[kPortraitWidth * kPortraitRows];
