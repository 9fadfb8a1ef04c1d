#include "gfx/menu.h"

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/ticker.h"
#include "gfx/window.h"

namespace {

// The room an icon takes in the menu: a 3-pixel margin on every side for the highlight.
constexpr uint8_t kCellMargin = 6;
// The window's frame and title around the row of cells, relative to the whole menu.
constexpr uint16_t kBodyOffsetX = 6;
constexpr uint16_t kBodyOffsetY = 16;
constexpr uint16_t kSavedExtraWidth = 18;
constexpr uint8_t kSavedExtraRows = 28;
constexpr uint16_t kHighlightInset = 3;
// The mouse hit zones are measured from the cursor's top left corner, this far inside the
// body.
constexpr uint16_t kHitOffset = 16;

enum : uint8_t { kMenuTitleColor = 144, kMenuBodyColor = 11, kHighlightColor = 255 };

// The screen under the open menu.
ImageBuffer MenuBackground;

// Sizes are 8-bit, as the icons' are.
uint8_t CellWidth(const ImageBuffer& icons) {
    return static_cast<uint8_t>(icons.Width + kCellMargin);
}
uint8_t CellRows(const ImageBuffer& icons) {
    return static_cast<uint8_t>(icons.FrameRows + kCellMargin);
}

void FrameItem(uint8_t item, uint8_t cell, uint8_t cellRows) {
    FrameBox(static_cast<uint16_t>(cell * item + MenuOriginX + kHighlightInset),
             static_cast<uint16_t>(MenuOriginY + kHighlightInset), cell, cellRows);
}

}  // namespace

uint8_t MenuSelect(uint16_t x, uint16_t y, const char* title, ImageBuffer& icons) {
    const uint8_t cell = CellWidth(icons);
    const uint8_t cellRows = CellRows(icons);
    MouseHide();
    GetImage(x, y, static_cast<uint16_t>(cell * icons.FrameCount + kSavedExtraWidth),
             static_cast<uint8_t>(cellRows + kSavedExtraRows), MenuBackground);
    MouseShow();
    DrawMenu(x, y, title, icons);
    const uint8_t choice = ChooseMenuItem(icons);
    KeyClick();
    PutImage(x, y, MenuBackground);
    FreeImage(MenuBackground);
    MousePoll();
    return choice;
}

void DrawMenu(uint16_t x, uint16_t y, const char* title, ImageBuffer& icons) {
    const uint8_t cell = CellWidth(icons);
    const uint8_t cellRows = CellRows(icons);
    const uint8_t n = icons.FrameCount;
    const uint8_t keptTitle = WindowTitleColor;
    const uint8_t keptBack = TextBackColor;
    const uint8_t keptFrame = icons.CurrentFrame;
    WindowTitleColor = kMenuTitleColor;
    TextBackColor = kMenuBodyColor;

    const auto ox = static_cast<uint16_t>(x + kBodyOffsetX);
    const auto oy = static_cast<uint16_t>(y + kBodyOffsetY);
    MouseHide();
    DrawWindow(ox, oy, static_cast<uint16_t>(cell * n + kCellMargin),
               static_cast<uint16_t>(cellRows + kCellMargin), title);
    const auto iconY = static_cast<uint16_t>(oy + kCellMargin);
    for (uint8_t i = 0; i < n; ++i) {
        const auto iconX = static_cast<uint16_t>(ox + cell * i + kCellMargin);
        if (MenuMasked != 0) {
            PutSprite(i, iconX, iconY, icons);
        } else {
            PutFrame(i, iconX, iconY, icons);
        }
    }
    if (MenuMasked != 0) {
        // The run table now describes the last icon, not the one the menu opens on.
        FreeRuns(icons);
    }
    MouseShow();
    WindowTitleColor = keptTitle;
    TextBackColor = keptBack;
    icons.CurrentFrame = keptFrame;
    MenuOriginX = ox;
    MenuOriginY = oy;
}

uint8_t ChooseMenuItem(ImageBuffer& icons) {
    const uint8_t cell = CellWidth(icons);
    const uint8_t cellRows = CellRows(icons);
    const uint8_t n = icons.FrameCount;
    const uint8_t keptColor = DrawColor;
    const uint8_t keptRetrace = RetraceWait;
    uint8_t item = icons.CurrentFrame;
    uint16_t key = kKeyNone;

    do {
        DrawColor = kHighlightColor;
        FrameItem(item, cell, cellRows);
        key = kKeyNone;
        while (key == kKeyNone) {
            if (ScrollMode == kScrollLeft) {
                // The ticker strip is rewritten during the blank; other drawing never waits.
                RetraceWait = 1;
                TickerStep();
                RetraceWait = 0;
            }
            key = PollKey();
        }
        KeyClick();
        // Framing the item again in the body colour erases the highlight.
        DrawColor = kMenuBodyColor;
        FrameItem(item, cell, cellRows);

        switch (key) {
            case kKeyMouseLeft:
            case kKeyMouseRight: {
                const auto dy = static_cast<int16_t>(MouseY - MenuOriginY - kHitOffset);
                if (dy > 0 && dy < cellRows) {
                    const auto at = static_cast<uint16_t>(MouseX - MenuOriginX - kHitOffset);
                    const auto hit = static_cast<uint16_t>(at / cell);
                    if (hit < n) {
                        item = static_cast<uint8_t>(hit);
                        key = kKeyEnter;
                    }
                }
                break;
            }
            case kKeyUp:
            case kKeyLeft:
                if (item > 0) {
                    --item;
                }
                break;
            case kKeyRight:
            case kKeyDown:
                ++item;
                break;
            default:
                break;
        }
        // No wrap-around at either end.
        if (item >= n) {
            item = static_cast<uint8_t>(n - 1);
        }
    } while (key != kKeyEnter && key != kKeyEsc);

    RetraceWait = keptRetrace;
    DrawColor = keptColor;
    icons.CurrentFrame = item;
    return key == kKeyEsc ? kMenuCancelled : item;
}

void ResetMenuState() {
    MenuOriginX = 0;
    MenuOriginY = 0;
    MenuMasked = 1;
    MenuBackground = ImageBuffer{};
}
