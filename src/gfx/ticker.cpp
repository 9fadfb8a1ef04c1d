/*
 * Scrolls one screen rectangle by a fixed step and runs a text ticker on the same mechanism.
 * SetScroll claims the region and captures the part that survives a step; ScrollRegion or
 * TickerStep then puts that capture back shifted, paints the freed strip and captures again for
 * the next call. Both share one ScrollBuffer and one ScrollMode, so a region has to be killed
 * before another is set.
 */
#include "gfx/ticker.h"

#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/text.h"

namespace {

// Paints the strip a step frees, in the given colour.
void FillStrip(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t colour) {
    const uint8_t kept = DrawColor;
    DrawColor = colour;
    FillBox(x, y, width, height);
    DrawColor = kept;
}

}  // namespace

void SetScroll(uint8_t command, uint16_t x, uint16_t y, uint16_t width, uint8_t height) {
    if (command == kScrollNone) {
        if (ScrollMode == kScrollNone) {
            ShowMessageBox("Error in SetScroll - Kill before Set", kBoxError);
            return;
        }
        FreeImage(ScrollBuffer);
        ScrollMode = kScrollNone;
        ScrollShift = 0;
        return;
    }
    if (ScrollMode != kScrollNone) {
        ShowMessageBox("Error in SetScroll - Set before Kill", kBoxError);
        return;
    }
    ScrollMode = command;
    // The step is copied because the capture's size depends on it; a later change of MoveStep
    // leaves a region already set at its old pace.
    ScrollShift = MoveStep;
    ScrollX = x;
    ScrollY = y;
    ScrollWidth = width;
    ScrollHeight = height;

    // Only the part of the region that survives a step is kept; the step puts it back moved
    // by the shift and paints the rest.
    const uint8_t s = ScrollShift;
    const auto narrower = static_cast<uint16_t>(width - s);
    const auto lower = static_cast<uint8_t>(height - s);
    switch (command) {
        case kScrollUp:
            GetImage(x, static_cast<uint16_t>(y + s), width, lower, ScrollBuffer);
            break;
        case kScrollRight:
            GetImage(x, y, narrower, height, ScrollBuffer);
            break;
        case kScrollDown:
            GetImage(x, y, width, lower, ScrollBuffer);
            break;
        case kScrollLeft:
            GetImage(static_cast<uint16_t>(x + s), y, narrower, height, ScrollBuffer);
            break;
        default:
            // The region counts as set until the next kill, with nothing captured.
            ShowMessageBox("Error in SetScroll - Bad command", kBoxError);
            break;
    }
}

void KillScroll() {
    SetScroll(kScrollNone, 0, 0, 0, 0);
}

void SetScrollTxt(uint16_t x, uint16_t y, uint16_t width, const char* text) {
    // SetScroll would refuse as well but reports nothing back, so without this test a running
    // ticker would still have its text and index replaced.
    if (ScrollMode != kScrollNone) {
        ShowMessageBox("Error in SetScrollTxt - Set before Kill", kBoxError);
        return;
    }
    SetScroll(kScrollLeft, x, y, width, FontHeight);
    // Only the pointer is kept: the text must stay valid while the ticker runs and must end in
    // kTickerEnd, which sends TickerStep back to the start.
    TickerText = text;
    TickerIndex = 0;
    TickerPhase = 0;
}

void TickerStep() {
    if (ScrollMode != kScrollLeft) {
        return;
    }
    const uint8_t keptColor = DrawColor;
    const uint8_t s = ScrollShift;
    const uint16_t w = ScrollWidth;
    const uint8_t h = ScrollHeight;
    const auto freedX = static_cast<uint16_t>(ScrollX + w - s);

    WaitRetrace();
    PutImage(ScrollX, ScrollY, ScrollBuffer);
    FillStrip(freedX, ScrollY, s, h, TickerBackColor);
    // The glyph is drawn whole at the right edge, before GrabFrame, so that the new capture
    // carries it left in the following steps.
    if (TickerPhase == 0) {
        TextX = static_cast<uint16_t>(ScrollX + w - GlyphWidth);
        TextY = ScrollY;
        const auto ch = static_cast<uint8_t>(TickerText[TickerIndex]);
        if (ch == kTickerEnd) {
            // The end marker takes one glyph slot: a gap before the text starts again.
            TickerIndex = 0;
        } else {
            ++TickerIndex;
            DrawColor = TickerTextColor;
            DrawChar(ch);
        }
    }
    GrabFrame(0, static_cast<uint16_t>(ScrollX + s), ScrollY, ScrollBuffer);
    TickerPhase = static_cast<uint8_t>(TickerPhase + s);
    // With a shift of 2 and a GlyphWidth of 8 the phase runs 0, 2, 4, 6, 8 and resets at 10: a
    // glyph every five steps, ten pixels apart, leaving two blank columns between glyphs.
    if (TickerPhase > GlyphWidth) {
        TickerPhase = 0;
    }
    DrawColor = keptColor;
}

void ScrollRegion() {
    if (ScrollMode == kScrollNone) {
        return;
    }
    WaitRetrace();
    const uint8_t s = ScrollShift;
    const uint16_t w = ScrollWidth;
    const uint8_t h = ScrollHeight;
    const uint16_t x = ScrollX;
    const uint16_t y = ScrollY;
    // Up and left put the capture back at the origin, right and down put it back shifted. For
    // kScrollUp with height 16 and shift 2, rows 2-15 land on 0-13, rows 14-15 are painted, and
    // rows 2-15 are captured again with the painted strip included.
    switch (ScrollMode) {
        case kScrollUp:
            PutImage(x, y, ScrollBuffer);
            FillStrip(x, static_cast<uint16_t>(y + h - s), w, s, TextBackColor);
            RegrabImage(x, static_cast<uint16_t>(y + s), ScrollBuffer);
            break;
        case kScrollRight:
            PutImage(static_cast<uint16_t>(x + s), y, ScrollBuffer);
            FillStrip(x, y, s, h, TextBackColor);
            RegrabImage(x, y, ScrollBuffer);
            break;
        case kScrollDown:
            PutImage(x, static_cast<uint16_t>(y + s), ScrollBuffer);
            FillStrip(x, y, w, s, TextBackColor);
            RegrabImage(x, y, ScrollBuffer);
            break;
        case kScrollLeft:
            PutImage(x, y, ScrollBuffer);
            FillStrip(static_cast<uint16_t>(x + w - s), y, s, h, TextBackColor);
            GrabFrame(0, static_cast<uint16_t>(x + s), y, ScrollBuffer);
            break;
        default:
            ShowMessageBox("Error in Scrolling - Bad direction", kBoxError);
            break;
    }
}

void ResetTickerState() {
    ScrollMode = kScrollNone;
    ScrollX = 0;
    ScrollY = 0;
    ScrollWidth = 0;
    ScrollHeight = 0;
    ScrollShift = 0;
    // The record is emptied without a call to FreeImage, so a region still set needs KillScroll
    // first.
    ScrollBuffer = ImageBuffer{};
    TickerText = nullptr;
    TickerIndex = 0;
    TickerPhase = 0;
    TickerTextColor = 112;
    TickerBackColor = 15;
}
