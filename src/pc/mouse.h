#pragma once
// The mouse driver (interrupt 33h). Positions are kept in the driver's units: the horizontal
// coordinate counts quarter pixels of the 640-wide screen, the vertical one pixels, as the
// driver of the program's era reported them in 640 x 480 modes. The host moves the mouse in
// screen pixels and sets the buttons.
//
//   AX=00h  reset: AX=FFFFh and BX=number of buttons when present, AX=0 when absent
//   AX=02h  hide the driver's own cursor
//   AX=03h  BX buttons (bit 0 left, 1 right, 2 middle), CX horizontal, DX vertical position
//   AX=07h  horizontal range CX..DX      AX=08h  vertical range CX..DX
//   AX=1Ah  set sensitivity BX, CX, threshold DX     AX=1Bh  get it back in BX, CX, DX

#include <cstdint>

#include "pc/regs.h"

namespace pc {

class Mouse {
public:
    explicit Mouse(bool present);
    void Reset();
    void Int33(Regs& r);

    // Host side: position in screen pixels (clamped into the driver's range) and buttons.
    void MoveTo(int32_t screenX, int32_t screenY);
    void SetButtons(uint8_t mask);
    uint8_t Buttons() const { return buttons_; }
    bool Present() const { return present_; }
    uint16_t HorizontalSensitivity() const { return sensitivityX_; }
    uint16_t VerticalSensitivity() const { return sensitivityY_; }

private:
    bool present_ = true;
    int32_t x_ = 0;  // driver units
    int32_t y_ = 0;
    uint8_t buttons_ = 0;
    int32_t minX_ = 0;
    int32_t maxX_ = 639 * 4;
    int32_t minY_ = 0;
    int32_t maxY_ = 479;
    uint16_t sensitivityX_ = 50;
    uint16_t sensitivityY_ = 50;
    uint16_t threshold_ = 64;
};

}  // namespace pc
