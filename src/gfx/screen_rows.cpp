#include "gfx/screen_rows.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/screen.h"

namespace {

// The piece [first, first + count) of the row at x that lies on the screen, as an offset
// into the row and a length; false when none of it does.
bool OnScreen(int32_t x, int32_t y, uint16_t count, uint16_t& skip, uint16_t& length) {
    if (y < 0 || y >= ScreenHeight || count == 0) {
        return false;
    }
    int32_t left = x;
    int32_t right = x + count;  // one past the last pixel
    if (left < 0) {
        left = 0;
    }
    if (right > ScreenWidth) {
        right = ScreenWidth;
    }
    if (left >= right) {
        return false;
    }
    skip = static_cast<uint16_t>(left - x);
    length = static_cast<uint16_t>(right - left);
    return true;
}

}  // namespace

void PutRowClipped(int32_t x, int32_t y, const uint8_t* source, uint16_t count) {
    uint16_t skip = 0;
    uint16_t length = 0;
    if (OnScreen(x, y, count, skip, length)) {
        PutRow(static_cast<uint16_t>(x + skip), static_cast<uint16_t>(y), source + skip, length);
    }
}

void GetRowClipped(uint8_t* destination, int32_t x, int32_t y, uint16_t count) {
    uint16_t skip = 0;
    uint16_t length = 0;
    if (!OnScreen(x, y, count, skip, length)) {
        std::memset(destination, 0, count);
        return;
    }
    std::memset(destination, 0, skip);
    GetRow(destination + skip, static_cast<uint16_t>(x + skip), static_cast<uint16_t>(y), length);
    std::memset(destination + skip + length, 0, static_cast<size_t>(count - skip - length));
}
