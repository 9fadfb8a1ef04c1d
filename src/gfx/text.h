#pragma once
// The bitmap font and text output. Every glyph pixel is drawn through PutPixel, so text
// follows the bank rules of the primitives. No byte is a control code: CR, LF and every
// other value are drawn as their glyphs.

#include <cstdint>

// The font record, laid out as a font file holds it: GlyphWidth, FontHeight, then the glyph
// rows (glyph c at c x FontHeight, one byte per row from the top, bit 7 the leftmost pixel).
constexpr uint16_t kFontRowBytes = 4096;
extern uint8_t GlyphWidth;
extern uint8_t FontHeight;
extern uint8_t FontRows[kFontRowBytes];

// PrintAt formats into a buffer of this size: at most 139 characters and the zero.
constexpr uint16_t kPrintBufferBytes = 140;

void DrawChar(uint8_t code);
void DrawCharOpaque(uint8_t code);
void PrintString(const char* text);
int PrintAt(uint16_t x, uint16_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Puts the built-in font back (a fresh program run; used by tests).
void ResetFont();
