#include "gfx/keys.h"

#include "gfx/draw.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "pc/services.h"
#include "timing/timer.h"

namespace {

// The font's glyph that ReadLine shows as its cursor.
constexpr uint8_t kLineCursorGlyph = 2;
constexpr uint8_t kFirstPrintable = 32;

uint16_t CellWidth() {
    return static_cast<uint16_t>(GlyphWidth + CharSpacing);
}

// Paints the character cell at the text cursor in the text's background colour.
void ClearCell() {
    const uint8_t kept = DrawColor;
    DrawColor = TextBackColor;
    FillBox(TextX, TextY, GlyphWidth, FontHeight);
    DrawColor = kept;
}

}  // namespace

uint16_t PollKey() {
    MousePoll();
    uint16_t result = MouseButtons;
    if (pc::KbHit()) {
        uint16_t ch = pc::GetCh();
        if (ch == 0) {
            ch = static_cast<uint16_t>(kKeyExtended + pc::GetCh());
        }
        result = ch;
    }
    return result;
}

uint16_t WaitKey() {
    uint16_t key = kKeyNone;
    while (key == kKeyNone) {
        key = PollKey();
    }
    return key;
}

uint8_t ReadLine(uint8_t maxLen, char* buffer) {
    uint8_t length = 0;
    for (;;) {
        ClearCell();
        DrawChar(kLineCursorGlyph);
        TextX = static_cast<uint16_t>(TextX - CellWidth());

        // Only the low byte counts, so an extended key enters the character of its scan code.
        const auto ch = static_cast<uint8_t>(WaitKey());
        ClearCell();
        if (ch >= kFirstPrintable && length < maxLen) {
            buffer[length] = static_cast<char>(ch);
            DrawChar(ch);
            ++length;
        }
        if (ch == kKeyEnter) {
            buffer[length] = 0;
            return length;
        }
        if (ch == kKeyBackspace && length > 0) {
            buffer[length] = 0;
            --length;
            TextX = static_cast<uint16_t>(TextX - CellWidth());
            ClearCell();
        }
    }
}

void KeyClick() {
    pc::Sound(kKeyClickHz);
    TimedDelay(kKeyClickMs);
    pc::NoSound();
}
