/*
 * Draws a window from the outside in, as nested outlines, a title bar, the body and a centred
 * title tab, with later steps painting over parts of earlier ones. Colours and text mode are
 * borrowed from shared state and restored at the end, while the text cursor stays behind the
 * title.
 */
#include "gfx/window.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/text.h"

namespace {

// The frame's palette: greys of the first ramp.
enum : uint8_t {
    kLightGrey = 4,
    kMidGrey = 8,
    kTitleBarGrey = 10,
    kDarkGrey = 12,
};

}  // namespace

void DrawWindow(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char* title) {
    const uint16_t w = width;
    const uint16_t h = height;
    const uint16_t fh = FontHeight;
    const auto cell = static_cast<uint16_t>(GlyphWidth + CharSpacing);
    // With the tab's left line at TextX - 4, the 4 extra pixels leave three free columns on both
    // sides of the text.
    const auto tw = static_cast<uint16_t>(std::strlen(title) * cell + 4);
    // The frame is measured from top, and top + hh equals y + h. With a font 8 high, y = 50 and h
    // = 40 give top = 46 and hh = 44, so the outer edge runs from row 40 to row 95.
    const auto top = static_cast<uint16_t>(y - fh + 4);
    const auto hh = static_cast<uint16_t>(h + fh - 4);
    // The tab is centred by a 16-bit unsigned difference, halved.
    TextX = static_cast<uint16_t>(x + (static_cast<uint16_t>(w - tw) >> 1));
    TextY = static_cast<uint16_t>(y - fh - 1);

    const uint8_t keptColor = DrawColor;
    const uint8_t keptBack = TextBackColor;
    const uint8_t keptOpaque = TextOpaque;
    const auto at = [](uint16_t base, int offset) { return static_cast<uint16_t>(base + offset); };

    // Outer edge: lit from the top left.
    DrawColor = kLightGrey;
    HLine(at(x, -6), at(top, -6), at(w, 12));
    VLine(at(x, -6), at(top, -6), at(hh, 12));
    DrawColor = kDarkGrey;
    HLine(at(x, -6), at(top, hh + 5), at(w, 12));
    VLine(at(x, w + 5), at(top, -6), at(hh, 12));

    DrawColor = kMidGrey;
    FrameBox(at(x, -4), at(top, -4), at(w, 8), at(hh, 8));
    FrameBox(at(x, -5), at(top, -5), at(w, 10), at(hh, 10));

    DrawColor = kTitleBarGrey;
    FrameBox(at(x, -2), at(top, -2), at(w, 4), at(hh, 4));
    FrameBox(at(x, -3), at(top, -3), at(w, 6), at(hh, 6));
    FillBox(at(x, -2), at(top, -2), at(w, 4), at(fh, -2));

    // The body: see-through when the background colour is 0, else filled.
    DrawColor = kDarkGrey;
    if (TextBackColor == 0) {
        FrameBox(at(x, -1), at(y, -1), at(w, 2), at(h, 2));
    } else {
        PanelBox(at(x, -1), at(y, -1), at(w, 2), at(h, 2));
    }

    // Inner shadow.
    DrawColor = kMidGrey;
    // These cover the right and bottom sides of the body's outline, so they have to follow it.
    HLine(at(x, -1), at(y, h), at(w, 2));
    VLine(at(x, w), at(y, -1), at(h, 2));

    // The title tab.
    DrawColor = kMidGrey;
    // The tab is placed from TextX, so it must be drawn before PrintString moves the cursor.
    FillBox(at(TextX, -4), TextY, at(tw, 3), at(fh, -1));
    DrawColor = kLightGrey;
    VLine(at(TextX, -4), TextY, at(fh, -1));
    VLine(at(TextX, tw - 1), TextY, at(fh, -1));

    DrawColor = WindowTitleColor;
    // Transparent glyphs let the tab's grey show between their strokes.
    TextOpaque = 0;
    PrintString(title);

    DrawColor = keptColor;
    TextBackColor = keptBack;
    TextOpaque = keptOpaque;
    ScreenDirty = 1;
}
