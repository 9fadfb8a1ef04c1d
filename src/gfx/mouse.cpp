#include "gfx/mouse.h"

#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "pc/regs.h"
#include "pc/services.h"

namespace {

// The cursor starts in the middle of the screen and moves at these fractions of its size.
constexpr uint16_t kSpeedDivisorX = 5;
constexpr uint16_t kSpeedDivisorY = 6;
// The driver's sensitivity put back at shutdown.
constexpr uint16_t kShutdownSpeed = 64;
// Window A is the one that writes (window B, where there is one, only reads).
constexpr uint8_t kWriteWindow = 0;

// What the re-stamp needs to know to be skipped: drawing can change the screen under the
// cursor only through window A while it maps one of the cursor's banks. The banks of the
// cursor rectangle as last stamped, and whether window A has mapped one of them since the
// cursor was last stamped (or still does). WriteBank is the bank window A maps now.
uint8_t gCursorLowBank = 0;
uint8_t gCursorHighBank = 0;
bool gCursorReachable = true;

bool InCursorBanks(uint8_t bank) {
    return gCursorLowBank <= bank && bank <= gCursorHighBank;
}

// The banks of every pixel of the cursor rectangle at (MouseX, MouseY), as the drawing
// primitives map them (a row that crosses a 64 KB boundary has its left part in the bank
// before its own).
void FindCursorBanks() {
    gCursorLowBank = 0xFF;
    gCursorHighBank = 0;
    for (uint16_t r = 0; r < kCursorRows; ++r) {
        const auto y = static_cast<uint16_t>(MouseY + r);
        const uint16_t row = y < kRowTableRows ? y : kRowTableRows - 1;
        uint8_t low = RowBank[row];
        if (RowSplit[row] != 0 && row > 0) {
            low = RowBank[row - 1];
        }
        gCursorLowBank = low < gCursorLowBank ? low : gCursorLowBank;
        gCursorHighBank = RowBank[row] > gCursorHighBank ? RowBank[row] : gCursorHighBank;
    }
}

// The cursor was drawn some other way than by the re-stamp: drawing may reach it again.
void CursorStamped() {
    FindCursorBanks();
    gCursorReachable = true;
}

// The re-stamp: RefreshOver, then window A put back where the drawing had it, so that only a
// later window call can bring the cursor's banks into reach again.
void Restamp() {
    const uint8_t before = WriteBank;
    RefreshOver(MouseX, MouseY, CursorSprite, CursorBackground);
    FindCursorBanks();
    if (WriteBank != before) {
        WriteBank = before;
        SelectWriteWindow();
    }
    gCursorReachable = InCursorBanks(WriteBank);
}

void CallDriver(pc::Regs& r, MouseFunction function) {
    r.ax = static_cast<uint16_t>(function);
    pc::Int33(r);
}

void DrawCursor() {
    RegrabImage(MouseX, MouseY, CursorBackground);
    PutSprite(0, MouseX, MouseY, CursorSprite);
    CursorStamped();
}

bool Inside(uint16_t low, uint16_t value, uint16_t size) {
    return low < value && value < static_cast<uint16_t>(low + size);
}

}  // namespace

uint8_t MouseInit() {
    pc::Regs r;
    CallDriver(r, MouseFunction::Reset);
    if (r.ax == 0) {
        MousePresent = 0;
        return kNoMouse;
    }
    MouseX = static_cast<uint16_t>(ScreenWidth / 2);
    MouseY = static_cast<uint16_t>(ScreenHeight / 2);
    MouseButtons = 0;
    MousePresent = 1;
    pc::Regs hide;
    CallDriver(hide, MouseFunction::HideCursor);

    CursorSprite.X = MouseX;
    CursorSprite.Y = MouseY;
    CursorSprite.Width = kCursorWidth;
    CursorSprite.FrameRows = kCursorRows;
    CursorSprite.Height = kCursorRows;
    CursorSprite.CurrentFrame = 0;
    CursorSprite.FrameCount = 1;
    CursorSprite.RunCount = 0;
    CursorSprite.Runs = nullptr;
    // The built-in arrow is used in place; nothing ever writes into a sprite's own pixels.
    CursorSprite.Pixels = const_cast<uint8_t*>(kCursorPixels);

    // The whole cursor rectangle always lies on the screen.
    MouseSetRange(0, 0, static_cast<uint16_t>(ScreenWidth - kCursorWidth),
                  static_cast<uint16_t>(ScreenHeight - kCursorRows));
    MouseSetSpeed(static_cast<uint16_t>(ScreenWidth / kSpeedDivisorX),
                  static_cast<uint16_t>(ScreenHeight / kSpeedDivisorY));
    MouseRead();
    InitSprite(MouseX, MouseY, CursorSprite, CursorBackground);
    CursorStamped();
    // The sprite's set-up has just drawn the cursor, whatever an earlier run left behind.
    CursorShown = 1;
    MouseHide();
    return 0;
}

uint8_t MouseShutdown() {
    if (MousePresent == 0) {
        return kNoMouse;
    }
    MouseSetSpeed(kShutdownSpeed, kShutdownSpeed);
    FreeImage(CursorBackground);
    // The arrow is part of the initialised data: it is detached, never released.
    CursorSprite.Pixels = nullptr;
    CursorSprite.FrameCount = 0;
    FreeRuns(CursorSprite);
    MousePresent = 0;
    return 0;
}

void MouseRead() {
    if (MousePresent == 0) {
        return;
    }
    pc::Regs r;
    CallDriver(r, MouseFunction::PositionAndButtons);
    MouseButtons = r.bl();
    MouseX = static_cast<uint16_t>(r.cx / kMouseUnitsPerPixelX);
    MouseY = r.dx;
}

void MouseSetRange(uint16_t minX, uint16_t minY, uint16_t maxX, uint16_t maxY) {
    pc::Regs r;
    r.cx = static_cast<uint16_t>(minX * kMouseUnitsPerPixelX);
    r.dx = static_cast<uint16_t>(maxX * kMouseUnitsPerPixelX);
    CallDriver(r, MouseFunction::HorizontalRange);
    pc::Regs v;
    v.cx = minY;
    v.dx = maxY;
    CallDriver(v, MouseFunction::VerticalRange);
}

void MouseSetSpeed(uint16_t horizontal, uint16_t vertical) {
    pc::Regs r;
    CallDriver(r, MouseFunction::GetSensitivity);
    const uint16_t threshold = r.dx;
    pc::Regs s;
    s.bx = horizontal;
    s.cx = vertical;
    s.dx = threshold;
    CallDriver(s, MouseFunction::SetSensitivity);
}

uint8_t MousePoll() {
    const uint16_t oldX = MouseX;
    const uint16_t oldY = MouseY;
    if (MousePresent == 0) {
        return 0;
    }
    MouseRead();
    if (CursorShown != 0) {
        if (MouseX != oldX || MouseY != oldY) {
            RestoreUnder(oldX, oldY, CursorSprite, CursorBackground);
            RegrabImage(MouseX, MouseY, CursorBackground);
            PutSprite(0, MouseX, MouseY, CursorSprite);
            CursorStamped();
        } else if (ScreenDirty != 0 && gCursorReachable) {
            // Drawing that could not reach the cursor's banks has covered none of its
            // pixels: the re-stamp would find nothing to do.
            Restamp();
        }
        ScreenDirty = 0;
    }
    return MouseButtons;
}

void MouseHide() {
    if (MousePresent != 0 && CursorShown != 0) {
        RestoreUnder(MouseX, MouseY, CursorSprite, CursorBackground);
        CursorShown = 0;
    }
}

void MouseShow() {
    if (MousePresent != 0 && CursorShown == 0) {
        DrawCursor();
        CursorShown = 1;
    }
}

void MouseCommand(uint8_t code) {
    switch (code) {
        case kMouseCommandHide:
            MouseHide();
            break;
        case kMouseCommandShow:
            MouseShow();
            break;
        case kMouseCommandForceShow:
            // Saves the screen under the cursor again even when it already shows the cursor.
            if (MousePresent != 0) {
                DrawCursor();
                CursorShown = 1;
            }
            break;
        default:
            break;
    }
}

uint8_t MouseOverImage(const ImageBuffer& image) {
    MousePoll();
    if (MousePresent == 0 || !Inside(image.X, MouseX, image.Width) ||
        !Inside(image.Y, MouseY, image.FrameRows)) {
        return kNoMouse;
    }
    return MouseButtons;
}

uint8_t MouseOverBox(uint16_t x, uint16_t y) {
    MousePoll();
    if (MousePresent == 0) {
        return kNoMouse;
    }
    // The box is tested with signed 16-bit comparisons.
    const auto left = static_cast<int16_t>(x);
    const auto top = static_cast<int16_t>(y);
    const auto mx = static_cast<int16_t>(MouseX);
    const auto my = static_cast<int16_t>(MouseY);
    if (left < mx && mx < static_cast<int16_t>(left + HitBoxWidth) && top < my &&
        my < static_cast<int16_t>(top + HitBoxHeight)) {
        return MouseButtons;
    }
    return kNoMouse;
}

void CursorNoteWindow(uint8_t window, uint8_t bank) {
    if (window != kWriteWindow) {
        return;
    }
    if (InCursorBanks(bank)) {
        gCursorReachable = true;
    }
}

void ResetMouseState() {
    gCursorReachable = true;
    gCursorLowBank = 0;
    gCursorHighBank = 0;
    MousePresent = 0;
    CursorShown = 1;
    MouseX = 0;
    MouseY = 0;
    MouseButtons = 0;
    CursorSprite = ImageBuffer{};
    CursorBackground = ImageBuffer{};
    HitBoxWidth = 20;
    HitBoxHeight = 20;
}
