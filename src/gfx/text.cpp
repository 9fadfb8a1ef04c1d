#include "gfx/text.h"

#include <cstdarg>
#include <cstring>

#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "pc/services.h"

uint8_t GlyphWidth = kFontGlyphWidth;
uint8_t FontHeight = kFontHeight;
uint8_t FontRows[kFontRowBytes] = {};

namespace {

// The column where a new line starts, and the margin of the wrap test: the test uses 8
// whatever the glyph width is.
constexpr uint16_t kLineStartX = 3;
constexpr uint16_t kWrapMargin = 8;

// The built-in font is part of the initialised data, so text can be drawn before any file
// is read. Its 512 bytes after the 256 glyphs stay 0.
[[maybe_unused]] const bool kFontInitialised = [] {
    ResetFont();
    return true;
}();

// Draws one glyph at the text cursor; opaque also paints the clear bits in TextBackColor.
void DrawGlyph(uint8_t code, bool opaque) {
    if (TextX > static_cast<uint16_t>(ScreenWidth - kWrapMargin)) {
        TextX = kLineStartX;
        TextY = static_cast<uint16_t>(TextY + FontHeight);
    }
    const uint32_t first = static_cast<uint32_t>(code) * FontHeight;
    for (uint8_t r = 0; r < FontHeight; ++r) {
        // A loaded font taller than 16 rows would reach past the glyph area; those rows
        // read as empty.
        const uint32_t at = first + r;
        const uint8_t bits = at < kFontRowBytes ? FontRows[at] : 0;
        const auto y = static_cast<uint16_t>(TextY + r);
        for (uint8_t k = 0; k < GlyphWidth; ++k) {
            const auto x = static_cast<uint16_t>(TextX + k);
            const bool set = k < 8 && (bits & (0x80 >> k)) != 0;
            if (set) {
                PutPixel(x, y);
            } else if (opaque) {
                const uint8_t kept = DrawColor;
                DrawColor = TextBackColor;
                PutPixel(x, y);
                DrawColor = kept;
            }
        }
    }
    TextX = static_cast<uint16_t>(TextX + GlyphWidth + CharSpacing);
}

}  // namespace

void ResetFont() {
    GlyphWidth = kFontGlyphWidth;
    FontHeight = kFontHeight;
    std::memset(FontRows, 0, kFontRowBytes);
    std::memcpy(FontRows, kFontGlyphs, sizeof kFontGlyphs);
}

void DrawChar(uint8_t code) {
    DrawGlyph(code, false);
}

void DrawCharOpaque(uint8_t code) {
    DrawGlyph(code, true);
}

void PrintString(const char* text) {
    // The length is taken in 8 bits: a string is at most 255 characters.
    const auto length = static_cast<uint8_t>(std::strlen(text));
    for (uint8_t i = 0; i < length; ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        if (TextOpaque != 0) {
            DrawCharOpaque(code);
        } else {
            DrawChar(code);
        }
    }
    ScreenDirty = 1;
}

int PrintAt(uint16_t x, uint16_t y, const char* format, ...) {
    char buffer[kPrintBufferBytes];
    va_list args;
    va_start(args, format);
    const int wanted = pc::VFormatText(buffer, kPrintBufferBytes, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
    }
    TextX = x;
    TextY = y;
    PrintString(buffer);
    ScreenDirty = 1;
    // A longer text is cut at the buffer's end; the count is what was formatted into it.
    const int kept = kPrintBufferBytes - 1;
    return wanted > kept ? kept : wanted;
}
