#include "gfx/draw.h"

#include <cstring>
#include <utility>

#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "pc/regs.h"
#include "pc/services.h"

namespace {

enum : uint8_t { kWindowA = 0, kWindowB = 1 };
constexpr uint8_t kSetWindowPosition = 0;  // BH of the window control call
constexpr uint32_t kWindowBytes = 65536;

// The remainders of 640 x 400 and 640 x 480 after their whole 64 KB banks, and what the
// 320 x 200 mode holds in its single window.
constexpr uint32_t kLastBank400Bytes = 59392;
constexpr uint32_t kLastBank480Bytes = 45056;
constexpr uint32_t kVga320Bytes = 64000;

// Rows outside the tables have no split and lie in the bank of the last row. Callers never
// draw there; the guard keeps a stray figure from reading past the tables.
inline uint16_t SplitOf(uint16_t y) {
    return y < kRowTableRows ? RowSplit[y] : 0;
}
inline uint8_t BankOf(uint16_t y) {
    return RowBank[y < kRowTableRows ? y : kRowTableRows - 1];
}

// The window offset of a pixel: the linear address taken in 16 bits, the same in whatever
// bank the pixel lies because banks start at multiples of 64 KB.
inline uint16_t WindowOffset(uint16_t x, uint16_t y) {
    return static_cast<uint16_t>(y * ScreenWidth + x);
}

// The bank of a pixel in a split row: left of the split it is the bank of the row above.
inline uint8_t SplitRowBank(uint16_t x, uint16_t y, uint16_t split) {
    return x < split ? RowBank[y - 1] : RowBank[y];
}

// The write window as the adapter answers it, fetched again after every window call and
// after a mode set (ForgetWindowPointer), so that a run or a pixel needs no service call to
// find it.
uint8_t* gWriteWindow = nullptr;

inline uint8_t* WriteWindow() {
    if (gWriteWindow == nullptr) {
        gWriteWindow = pc::VideoWriteWindow();
    }
    return gWriteWindow;
}

void SetWindow(uint8_t window, uint8_t bank) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(VideoFunction::VesaWindowControl);
    r.SetBh(kSetWindowPosition);
    r.SetBl(window);
    r.dx = bank;
    pc::Int10(r);
    gWriteWindow = nullptr;
    CursorNoteWindow(window, bank);
}

enum class Access : uint8_t { Write, Read };

// Maps bank for the access through the cache: the window call happens only when the cached
// bank differs, unless always is set.
template <Access access>
inline void MapBank(uint8_t bank, bool always = false) {
    if constexpr (access == Access::Write) {
        if (always || bank != WriteBank) {
            WriteBank = bank;
            SelectWriteWindow();
        }
    } else {
        if (always || bank != ReadBank) {
            ReadBank = bank;
            SelectReadWindow();
        }
    }
}

// Block operations on the window wrap at 64 KB as a 16-bit offset does, so a run never
// leaves the window, whatever its length.
void FillWindow(uint16_t offset, uint8_t colour, uint32_t count) {
    uint8_t* window = WriteWindow();
    const uint32_t first = count < kWindowBytes - offset ? count : kWindowBytes - offset;
    std::memset(window + offset, colour, first);
    if (count > first) {
        std::memset(window, colour, count - first);
    }
}

void CopyToWindow(uint16_t offset, const uint8_t* source, uint32_t count) {
    uint8_t* window = WriteWindow();
    const uint32_t first = count < kWindowBytes - offset ? count : kWindowBytes - offset;
    std::memcpy(window + offset, source, first);
    if (count > first) {
        std::memcpy(window, source + first, count - first);
    }
}

void CopyFromWindow(uint8_t* destination, uint16_t offset, uint32_t count) {
    const uint8_t* window = pc::VideoReadWindow();
    const uint32_t first = count < kWindowBytes - offset ? count : kWindowBytes - offset;
    std::memcpy(destination, window + offset, first);
    if (count > first) {
        std::memcpy(destination + first, window, count - first);
    }
}

// One run inside a row, by the split rule: at most two pieces, each done with one block
// operation. piece(window offset, position in the run, count) runs after the piece's bank is
// mapped.
template <Access access, typename PieceFn>
inline void RowRun(uint16_t x, uint16_t y, uint16_t length, PieceFn piece) {
    const uint16_t split = SplitOf(y);
    const auto end = static_cast<uint16_t>(x + length);
    if (split == 0) {
        MapBank<access>(BankOf(y));
        piece(WindowOffset(x, y), 0, length);
    } else if (end < split) {
        MapBank<access>(RowBank[y - 1]);
        piece(WindowOffset(x, y), 0, length);
    } else if (split <= x) {
        MapBank<access>(RowBank[y]);
        piece(static_cast<uint16_t>(x - split), 0, length);
    } else {
        const auto left = static_cast<uint16_t>(split - x);
        MapBank<access>(RowBank[y - 1]);
        piece(WindowOffset(x, y), 0, left);
        // The right piece's bank is mapped even when that piece is empty.
        MapBank<access>(RowBank[y], true);
        piece(0, left, static_cast<uint16_t>(end - split));
    }
}

}  // namespace

void ForgetWindowPointer() {
    gWriteWindow = nullptr;
}

void BuildRowTables() {
    // remainder is the distance from a row's first byte to the next 64 KB boundary, kept in
    // 16 bits so that it wraps exactly as the window offset does.
    uint16_t remainder = 0;
    uint8_t bank = 0;
    for (uint16_t row = 0; row < kRowTableRows; ++row) {
        if (remainder != 0 && remainder < ScreenWidth) {
            RowSplit[row] = remainder;
            bank = static_cast<uint8_t>(bank + BankStep);
        } else {
            RowSplit[row] = 0;
        }
        RowBank[row] = bank;
        remainder = static_cast<uint16_t>(remainder - ScreenWidth);
    }
}

void SelectWriteWindow() {
    SetWindow(kWindowA, WriteBank);
    if (SeparateReadWindow == 0) {
        ReadBank = WriteBank;
    }
}

void SelectReadWindow() {
    SetWindow(SeparateReadWindow == 1 ? kWindowB : kWindowA, ReadBank);
    if (SeparateReadWindow == 0) {
        WriteBank = ReadBank;
    }
}

void SelectWriteBankFor(uint16_t x, uint16_t y) {
    const uint16_t split = SplitOf(y);
    if (split == 0) {
        MapBank<Access::Write>(BankOf(y));
    } else {
        // A split row maps every time: the caller asked because the pixel may lie on either
        // side, and the cache is not consulted.
        MapBank<Access::Write>(SplitRowBank(x, y, split), true);
    }
}

void SelectReadBankFor(uint16_t x, uint16_t y) {
    const uint16_t split = SplitOf(y);
    if (split == 0) {
        MapBank<Access::Read>(BankOf(y));
    } else {
        MapBank<Access::Read>(SplitRowBank(x, y, split), true);
    }
}

void PutPixel(uint16_t x, uint16_t y) {
    if (SplitOf(y) != 0 || BankOf(y) != WriteBank) {
        SelectWriteBankFor(x, y);
    }
    WriteWindow()[WindowOffset(x, y)] = DrawColor;
}

uint8_t GetPixel(uint16_t x, uint16_t y) {
    SelectReadBankFor(x, y);
    return pc::VideoReadWindow()[WindowOffset(x, y)];
}

void PutRow(uint16_t x, uint16_t y, const uint8_t* source, uint16_t count) {
    if (count == 1) {
        // One byte takes the pixel's bank, through the cache even in a split row.
        const uint16_t split = SplitOf(y);
        MapBank<Access::Write>(split == 0 ? BankOf(y) : SplitRowBank(x, y, split));
        WriteWindow()[WindowOffset(x, y)] = source[0];
        return;
    }
    RowRun<Access::Write>(x, y, count, [source](uint16_t offset, uint16_t at, uint16_t n) {
        CopyToWindow(offset, source + at, n);
    });
}

void GetRow(uint8_t* destination, uint16_t x, uint16_t y, uint16_t count) {
    RowRun<Access::Read>(x, y, count, [destination](uint16_t offset, uint16_t at, uint16_t n) {
        CopyFromWindow(destination + at, offset, n);
    });
}

namespace {

// A run that needs a bank call, crosses a split or wraps at the window's end. Kept out of
// HLine so that the common run carries none of its frame.
[[gnu::noinline]] void HLineBySplit(uint16_t x, uint16_t y, uint16_t length, uint8_t colour) {
    RowRun<Access::Write>(x, y, length, [colour](uint16_t offset, uint16_t, uint16_t n) {
        FillWindow(offset, colour, n);
    });
}

}  // namespace

void HLine(uint16_t x, uint16_t y, uint16_t length) {
    ScreenDirty = 1;
    const uint8_t colour = DrawColor;
    // The common run: a row without a split, its bank mapped already, the run inside the
    // window. It is one block fill and no more, the call's whole fixed cost a few compares.
    if (y < kRowTableRows && RowSplit[y] == 0 && RowBank[y] == WriteBank &&
        gWriteWindow != nullptr) {
        const uint16_t offset = WindowOffset(x, y);
        if (uint32_t{offset} + length <= kWindowBytes) {
            std::memset(gWriteWindow + offset, colour, length);
            return;
        }
    }
    HLineBySplit(x, y, length, colour);
}

void VLine(uint16_t x, uint16_t y, uint16_t length) {
    SelectWriteBankFor(x, y);
    // The rows are compared signed, so a length that wrapped below zero draws nothing.
    const auto end = static_cast<int16_t>(y + length);
    for (auto row = static_cast<int16_t>(y); row < end; ++row) {
        const auto r = static_cast<uint16_t>(row);
        // Going down a pixel can only move to a higher bank, so the row's bank alone tells
        // whether to map again.
        if (BankOf(r) != WriteBank) {
            SelectWriteBankFor(x, r);
        }
        WriteWindow()[WindowOffset(x, r)] = DrawColor;
    }
    ScreenDirty = 1;
}

void Line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    LineRel(x1, y1, static_cast<int16_t>(x2 - x1), static_cast<int16_t>(y2 - y1));
}

void LineRel(uint16_t x, uint16_t y, int16_t dx, int16_t dy) {
    int16_t sx = dx > 0 ? 1 : -1;
    int16_t sy = dy > 0 ? 1 : -1;
    auto ax = static_cast<uint16_t>(dx < 0 ? -dx : dx);
    auto ay = static_cast<uint16_t>(dy < 0 ? -dy : dy);
    uint16_t a = x;
    uint16_t b = y;
    const bool steep = ay > ax;
    if (steep) {
        std::swap(a, b);
        std::swap(ax, ay);
        std::swap(sx, sy);
    }
    int32_t e = 2 * ay - ax;
    for (uint16_t i = 0; i < ax; ++i) {
        if (steep) {
            PutPixel(b, a);
        } else {
            PutPixel(a, b);
        }
        while (e >= 0) {
            b = static_cast<uint16_t>(b + sy);
            e -= 2 * ax;
        }
        a = static_cast<uint16_t>(a + sx);
        e += 2 * ay;
    }
    PutPixel(static_cast<uint16_t>(x + dx), static_cast<uint16_t>(y + dy));
    ScreenDirty = 1;
}

void FrameBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    // Each outline pixel once: the top run stops short of the right edge, the sides stop
    // short of the bottom, and the bottom run is whole.
    HLine(x, y, static_cast<uint16_t>(width - 1));
    VLine(x, y, static_cast<uint16_t>(height - 1));
    VLine(static_cast<uint16_t>(x + width - 1), y, static_cast<uint16_t>(height - 1));
    HLine(x, static_cast<uint16_t>(y + height - 1), width);
}

void FillBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    const auto end = static_cast<uint16_t>(y + height);
    for (uint16_t row = y; row < end; ++row) {
        HLine(x, row, width);
    }
}

void PanelBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    FrameBox(x, y, width, height);
    const uint8_t kept = DrawColor;
    DrawColor = TextBackColor;
    FillBox(static_cast<uint16_t>(x + 1), static_cast<uint16_t>(y + 1),
            static_cast<uint16_t>(width - 2), static_cast<uint16_t>(height - 2));
    DrawColor = kept;
}

namespace {

// The stepping shared by both circles: once for the lower half (direction +1) and once for
// the upper half (-1). draw(u, row) is called for every step, end(u) once with the final u.
template <typename DrawFn, typename EndFn>
void CircleHalves(uint16_t cy, uint16_t r, DrawFn draw, EndFn end) {
    for (const int direction : {1, -1}) {
        int32_t u = 0;
        int32_t v = r;
        int32_t d = 2 * (1 - v);
        while (v > 0) {
            draw(u, static_cast<uint16_t>(cy + direction * v));
            if (d + v > 0) {
                --v;
                d -= 3 * v - 1;
            }
            if (u > d) {
                ++u;
                d += 2 * u + 1;
            }
        }
        end(u);
    }
}

}  // namespace

void Circle(uint16_t cx, uint16_t cy, uint16_t r) {
    const auto pair = [cx](int32_t u, uint16_t row) {
        PutPixel(static_cast<uint16_t>(cx + u), row);
        PutPixel(static_cast<uint16_t>(cx - u), row);
    };
    CircleHalves(cy, r, pair, [cx, cy](int32_t u) {
        PutPixel(static_cast<uint16_t>(cx - u), cy);
        PutPixel(static_cast<uint16_t>(cx + u), cy);
    });
    ScreenDirty = 1;
}

void FilledCircle(uint16_t cx, uint16_t cy, uint16_t r) {
    const auto run = [cx](int32_t u, uint16_t row) {
        HLine(static_cast<uint16_t>(cx - u), row, static_cast<uint16_t>(2 * u));
    };
    CircleHalves(cy, r, run, [run, cy](int32_t u) { run(u, cy); });
    ScreenDirty = 1;
}

void ClearScreen(uint8_t colour) {
    if (BankCount <= 1) {
        FillWindow(0, colour, kVga320Bytes);
        ScreenDirty = 1;
        return;
    }
    // The bank number is counted in 16 bits so that the loop ends even where the product
    // passes 255; the window call receives it in 8 bits, as WriteBank holds it.
    const uint16_t endBank = static_cast<uint16_t>(BankCount * BankStep);
    const uint16_t lastBank = static_cast<uint16_t>((BankCount - 1) * BankStep);
    for (uint16_t bank = 0; bank < endBank; bank = static_cast<uint16_t>(bank + BankStep)) {
        WriteBank = static_cast<uint8_t>(bank);
        SelectWriteWindow();
        uint32_t bytes = kWindowBytes;
        if (bank >= lastBank) {
            bytes = ScreenHeight == 400 ? kLastBank400Bytes : kLastBank480Bytes;
        }
        FillWindow(0, colour, bytes);
    }
    ScreenDirty = 1;
}
