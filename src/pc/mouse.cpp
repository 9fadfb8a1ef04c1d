/*
 * Emulates the mouse driver behind interrupt 33h. The host feeds screen positions and buttons in,
 * and the program reads them through Int33, which selects a service by AX. Positions are stored in
 * driver units, four to a pixel across and one down, and are kept inside the ranges the program
 * sets.
 */
#include "pc/mouse.h"

#include <algorithm>

namespace pc {

namespace {

enum class MouseFunction : uint16_t {
    Reset = 0x00,
    HideCursor = 0x02,
    PositionAndButtons = 0x03,
    HorizontalRange = 0x07,
    VerticalRange = 0x08,
    SetSensitivity = 0x1A,
    GetSensitivity = 0x1B,
};

constexpr uint16_t kPresent = 0xFFFF;
constexpr uint16_t kButtons = 3;
// Driver units per screen pixel, horizontally.
constexpr int32_t kUnitsPerPixelX = 4;

}  // namespace

Mouse::Mouse(bool present) : present_(present) { Reset(); }

void Mouse::Reset() {
    minX_ = 0;
    // The rightmost pixel, 639, is 2556 in driver units.
    maxX_ = 639 * kUnitsPerPixelX;
    minY_ = 0;
    maxY_ = 479;
    x_ = 320 * kUnitsPerPixelX;
    y_ = 240;
    buttons_ = 0;
    sensitivityX_ = 50;
    sensitivityY_ = 50;
    threshold_ = 64;
}

void Mouse::MoveTo(int32_t screenX, int32_t screenY) {
    // Scaling comes before the clamp because the limits are in driver units: with the default
    // range, pixel 700 becomes 2800 and is held at 2556.
    x_ = std::clamp(screenX * kUnitsPerPixelX, minX_, maxX_);
    y_ = std::clamp(screenY, minY_, maxY_);
}

// Keeps the low three bits, one per button.
void Mouse::SetButtons(uint8_t mask) { buttons_ = static_cast<uint8_t>(mask & 7); }

void Mouse::Int33(Regs& r) {
    if (!present_) {
        // No driver answers the interrupt: the registers come back as they went in, and a
        // reset therefore reads as "no mouse" only if AX was 0 (it always is for a reset).
        return;
    }
    switch (static_cast<MouseFunction>(r.ax)) {
        case MouseFunction::Reset:
            // Also restores the default ranges and centres the pointer, so a program must set its
            // ranges after this call.
            Reset();
            r.ax = kPresent;
            r.bx = kButtons;
            break;
        case MouseFunction::HideCursor:
            break;
        case MouseFunction::PositionAndButtons:
            r.bx = buttons_;
            r.cx = static_cast<uint16_t>(x_);
            r.dx = static_cast<uint16_t>(y_);
            break;
        case MouseFunction::HorizontalRange:
            // The limits may come in either order and are read as signed: FFFFh means -1.
            minX_ = std::min<int32_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            maxX_ = std::max<int32_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            // A narrower range moves the pointer inside at once, without waiting for the next
            // MoveTo.
            x_ = std::clamp(x_, minX_, maxX_);
            break;
        case MouseFunction::VerticalRange:
            minY_ = std::min<int32_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            maxY_ = std::max<int32_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
            y_ = std::clamp(y_, minY_, maxY_);
            break;
        case MouseFunction::SetSensitivity:
            // Stored just to be handed back by GetSensitivity; MoveTo doesn't scale by these
            // values.
            sensitivityX_ = r.bx;
            sensitivityY_ = r.cx;
            threshold_ = r.dx;
            break;
        case MouseFunction::GetSensitivity:
            r.bx = sensitivityX_;
            r.cx = sensitivityY_;
            r.dx = threshold_;
            break;
    }
}

}  // namespace pc
