#include "gfx/blit.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "pc/services.h"

namespace {

enum class CrtcPort : uint16_t { Index = 0x3D4, Data = 0x3D5 };
constexpr uint32_t kWindowEnd = 65536;

inline uint16_t SplitOf(uint16_t y) {
    return y < kRowTableRows ? RowSplit[y] : 0;
}
inline uint8_t BankOf(uint16_t y) {
    return RowBank[y < kRowTableRows ? y : kRowTableRows - 1];
}

// Maps the bank of an unsplit row for writing, through the bank cache.
inline void MapWriteBank(uint8_t bank) {
    if (bank != WriteBank) {
        WriteBank = bank;
        SelectWriteWindow();
    }
}

inline void MapReadBank(uint8_t bank) {
    if (bank != ReadBank) {
        ReadBank = bank;
        SelectReadWindow();
    }
}

// A short copy as two overlapping blocks of a fixed size, which the compiler turns into a
// pair of plain moves: a sprite's runs are short, and a general block copy pays a start-up
// cost on each of them.
template <size_t block>
inline void OverlappingCopy(uint8_t* destination, const uint8_t* source, size_t count) {
    uint8_t head[block];
    uint8_t tail[block];
    std::memcpy(head, source, block);
    std::memcpy(tail, source + count - block, block);
    std::memcpy(destination, head, block);
    std::memcpy(destination + count - block, tail, block);
}

inline void RunCopy(uint8_t* destination, const uint8_t* source, size_t count) {
    if (count >= 16) {
        size_t done = 0;
        for (; done + 32 <= count; done += 16) {
            std::memcpy(destination + done, source + done, 16);
        }
        OverlappingCopy<16>(destination + done, source + done, count - done);
    } else if (count >= 8) {
        OverlappingCopy<8>(destination, source, count);
    } else if (count >= 4) {
        OverlappingCopy<4>(destination, source, count);
    } else {
        for (size_t i = 0; i < count; ++i) {
            destination[i] = source[i];
        }
    }
}

// One zoomed row of frame 0 on the screen; masked leaves colour 0 out.
template <bool masked>
void ZoomedRow(const uint8_t* source, uint16_t width, uint8_t zoomX, uint16_t x, uint16_t y) {
    if (SplitOf(y) != 0) {
        uint16_t sx = x;
        for (uint16_t i = 0; i < width; ++i) {
            for (uint8_t k = 0; k < zoomX; ++k, ++sx) {
                if (!masked || source[i] != 0) {
                    DrawColor = source[i];
                    PutPixel(sx, y);
                }
            }
        }
        return;
    }
    MapWriteBank(BankOf(y));
    uint8_t* window = pc::VideoWriteWindow();
    // The window offset is the linear address in 16 bits, so it stays inside the window.
    auto offset = static_cast<uint16_t>(y * ScreenWidth + x);
    for (uint16_t i = 0; i < width; ++i) {
        const uint8_t c = source[i];
        for (uint8_t k = 0; k < zoomX; ++k, ++offset) {
            if (!masked || c != 0) {
                window[offset] = c;
            }
        }
    }
}

template <bool masked>
void Zoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& image) {
    image.X = x;
    image.Y = y;
    const uint8_t kept = DrawColor;
    if (image.Pixels != nullptr) {
        uint16_t sy = y;
        for (uint8_t r = 0; r < image.Height; ++r) {
            const uint8_t* row = image.Pixels + static_cast<uint16_t>(r * image.Width);
            for (uint8_t k = 0; k < zoomY; ++k, ++sy) {
                ZoomedRow<masked>(row, image.Width, zoomX, x, sy);
            }
        }
    }
    DrawColor = kept;
    ScreenDirty = 1;
}

// A step larger than the sprite's extent in its direction leaves a gap between the old and
// the new rectangle, which the strip of the shifting plan cannot describe: the old background
// is put back, the screen at the new place saved and the sprite drawn there. The sprite
// blinks for that one move, which no caller of this system provokes (its sprites are wider
// and taller than the largest step).
void JumpStep(ImageBuffer& sprite, ImageBuffer& background, int16_t dx, int16_t dy) {
    const uint8_t w = static_cast<uint8_t>(background.Width);
    const uint8_t n = background.FrameRows;
    uint8_t* frame0 = background.Pixels;
    uint8_t* frame1 = background.Pixels + w * n;
    const auto nx = static_cast<uint16_t>(background.X + dx);
    const auto ny = static_cast<uint16_t>(background.Y + dy);
    WaitRetrace();
    for (uint8_t r = 0; r < n; ++r) {
        PutRow(background.X, static_cast<uint16_t>(background.Y + r), frame0 + r * w, w);
    }
    for (uint8_t r = 0; r < n; ++r) {
        GetRow(frame0 + r * w, nx, static_cast<uint16_t>(ny + r), w);
    }
    ComposeSprite(frame1, frame0, sprite);
    for (uint8_t r = 0; r < n; ++r) {
        PutRow(nx, static_cast<uint16_t>(ny + r), frame1 + r * w, w);
    }
    background.X = nx;
    background.Y = ny;
}

}  // namespace

void PutFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image) {
    image.X = x;
    image.Y = y;
    if (HasFrame(frame, image)) {
        const uint8_t* source = image.Pixels + FrameOffset(frame, image);
        for (uint8_t r = 0; r < image.Height; ++r, source += image.Width) {
            PutRow(x, static_cast<uint16_t>(y + r), source, image.Width);
        }
    }
    ScreenDirty = 1;
}

namespace {

// The transparent put of a sprite that lies in one bank with no split row, inside the
// screen's width and the window: every row takes its opaque runs straight into the window
// at a fixed stride from offset, the first row's. The bank is mapped (through the bank cache)
// at the first opaque run, as the row copies would map it.
void PutSpriteInOneBank(const uint8_t* source, uint16_t offset, uint16_t rows,
                        const ImageBuffer& sprite, uint8_t bank) {
    const uint16_t width = sprite.Width;
    const uint8_t* run = sprite.Runs;
    const uint8_t* const runsEnd = sprite.Runs + 2 * sprite.RunCount;
    uint8_t* row = nullptr;
    for (uint16_t r = 0; r < rows && run < runsEnd; ++r) {
        uint16_t walked = 0;
        do {
            const uint8_t length = run[0];
            if (run[1] != kRunTransparent) {
                if (row == nullptr) {
                    MapWriteBank(bank);
                    row = pc::VideoWriteWindow() + offset + size_t{r} * ScreenWidth;
                }
                RunCopy(row + walked, source + walked, length);
            }
            walked = static_cast<uint16_t>(walked + length);
            run += 2;
        } while (walked < width && run < runsEnd);
        source += walked;
        if (row != nullptr) {
            row += ScreenWidth;
        }
    }
}

}  // namespace

void PutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& sprite) {
    if (!HasFrame(frame, sprite)) {
        sprite.X = x;
        sprite.Y = y;
        ScreenDirty = 1;
        return;
    }
    SelectFrame(frame, sprite);
    sprite.X = x;
    sprite.Y = y;
    const uint8_t* source = sprite.Pixels + FrameOffset(frame, sprite);
    const auto bottom = static_cast<uint16_t>(y + sprite.Height);
    const uint16_t width = sprite.Width;
    // The common case: no row of the sprite is split and all lie in one bank, without the
    // window offsets wrapping past the window's end. A split row takes the next bank, so
    // equal banks at the top and the bottom leave only the top row to check.
    const auto firstOffset = static_cast<uint16_t>(y * ScreenWidth + x);
    if (sprite.Height > 0 && bottom <= kRowTableRows && uint32_t{x} + width <= ScreenWidth &&
        RowSplit[y] == 0 && RowBank[y] == RowBank[bottom - 1] &&
        firstOffset + uint32_t{sprite.Height - 1u} * ScreenWidth + width <= kWindowEnd) {
        PutSpriteInOneBank(source, firstOffset, sprite.Height, sprite, BankOf(y));
        ScreenDirty = 1;
        return;
    }
    const uint8_t* run = sprite.Runs;
    const uint8_t* const runsEnd = sprite.Runs + 2 * sprite.RunCount;
    // A row that lies in one bank, and inside the window, takes its opaque runs straight into
    // the window, whose bank is mapped (through the bank cache) at the row's first opaque run
    // as the row copy would map it; other rows go through the row copy. window is the mapped
    // write window while it is not null.
    uint8_t* window = nullptr;
    for (uint16_t cy = y; cy < bottom && run < runsEnd; ++cy) {
        const auto offset = static_cast<uint16_t>(cy * ScreenWidth + x);
        const bool direct = SplitOf(cy) == 0 && uint32_t{offset} + width <= kWindowEnd;
        uint8_t* row = nullptr;
        uint16_t walked = 0;
        do {
            const uint8_t length = run[0];
            if (run[1] != kRunTransparent) {
                if (!direct) {
                    PutRow(static_cast<uint16_t>(x + walked), cy, source + walked, length);
                    window = nullptr;
                } else {
                    if (row == nullptr) {
                        const uint8_t bank = BankOf(cy);
                        if (window == nullptr || bank != WriteBank) {
                            MapWriteBank(bank);
                            window = pc::VideoWriteWindow();
                        }
                        row = window + offset;
                    }
                    RunCopy(row + walked, source + walked, length);
                }
            }
            walked = static_cast<uint16_t>(walked + length);
            run += 2;
        } while (walked < width && run < runsEnd);
        source += walked;
    }
    ScreenDirty = 1;
}

void PutZoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& image) {
    Zoomed<false>(zoomX, zoomY, x, y, image);
}

void PutZoomedMasked(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& image) {
    Zoomed<true>(zoomX, zoomY, x, y, image);
}

// The steps take the background's Width as 8 bits, as the moves do: sprites that move are at
// most 255 pixels wide. Frame 0 of the background buffer is the screen under the sprite's
// rectangle, frame 1 the scratch space where the sprite is composed over it.

void StepRight(ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t s = MoveStep;
    const uint8_t w = static_cast<uint8_t>(background.Width);
    const uint8_t n = background.FrameRows;
    if (s > w) {
        JumpStep(sprite, background, s, 0);
        return;
    }
    uint8_t* frame0 = background.Pixels;
    uint8_t* frame1 = background.Pixels + w * n;
    const uint16_t x = background.X;
    const uint16_t y = background.Y;
    for (uint8_t r = 0; r < n; ++r) {
        uint8_t* row = frame0 + r * w;
        std::memcpy(TmpBuffer + r * s, row, s);
        std::memmove(row, row + s, static_cast<size_t>(w - s));
        GetRow(row + (w - s), static_cast<uint16_t>(x + w), static_cast<uint16_t>(y + r), s);
    }
    ComposeSprite(frame1, frame0, sprite);
    WaitRetrace();
    for (uint8_t r = 0; r < n; ++r) {
        const auto sy = static_cast<uint16_t>(y + r);
        PutRow(x, sy, TmpBuffer + r * s, s);
        PutRow(static_cast<uint16_t>(x + s), sy, frame1 + r * w, w);
    }
    background.X = static_cast<uint16_t>(x + s);
}

void StepLeft(ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t s = MoveStep;
    const uint8_t w = static_cast<uint8_t>(background.Width);
    const uint8_t n = background.FrameRows;
    if (s > w) {
        JumpStep(sprite, background, static_cast<int16_t>(-s), 0);
        return;
    }
    uint8_t* frame0 = background.Pixels;
    uint8_t* frame1 = background.Pixels + w * n;
    const uint16_t x = background.X;
    const uint16_t y = background.Y;
    const auto nx = static_cast<uint16_t>(x - s);
    for (uint8_t r = 0; r < n; ++r) {
        uint8_t* row = frame0 + r * w;
        std::memcpy(TmpBuffer + r * s, row + (w - s), s);
        CopyBackward(row + s, row, static_cast<uint16_t>(w - s));
        GetRow(row, nx, static_cast<uint16_t>(y + r), s);
    }
    ComposeSprite(frame1, frame0, sprite);
    WaitRetrace();
    for (uint8_t r = 0; r < n; ++r) {
        const auto sy = static_cast<uint16_t>(y + r);
        PutRow(nx, sy, frame1 + r * w, w);
        PutRow(static_cast<uint16_t>(nx + w), sy, TmpBuffer + r * s, s);
    }
    background.X = nx;
}

void StepDown(ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t s = MoveStep;
    const uint8_t w = static_cast<uint8_t>(background.Width);
    const uint8_t n = background.FrameRows;
    if (s > n) {
        JumpStep(sprite, background, 0, s);
        return;
    }
    uint8_t* frame0 = background.Pixels;
    uint8_t* frame1 = background.Pixels + w * n;
    const uint16_t x = background.X;
    const uint16_t y = background.Y;
    std::memcpy(TmpBuffer, frame0, static_cast<size_t>(s * w));
    std::memmove(frame0, frame0 + s * w, static_cast<size_t>((n - s) * w));
    for (uint8_t k = 0; k < s; ++k) {
        GetRow(frame0 + (n - s + k) * w, x, static_cast<uint16_t>(y + n + k), w);
    }
    ComposeSprite(frame1, frame0, sprite);
    WaitRetrace();
    for (uint8_t k = 0; k < s; ++k) {
        PutRow(x, static_cast<uint16_t>(y + k), TmpBuffer + k * w, w);
    }
    for (uint8_t r = 0; r < n; ++r) {
        PutRow(x, static_cast<uint16_t>(y + s + r), frame1 + r * w, w);
    }
    background.Y = static_cast<uint16_t>(y + s);
}

void StepUp(ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t s = MoveStep;
    const uint8_t w = static_cast<uint8_t>(background.Width);
    const uint8_t n = background.FrameRows;
    if (s > n) {
        JumpStep(sprite, background, 0, static_cast<int16_t>(-s));
        return;
    }
    uint8_t* frame0 = background.Pixels;
    uint8_t* frame1 = background.Pixels + w * n;
    const uint16_t x = background.X;
    const auto ny = static_cast<uint16_t>(background.Y - s);
    std::memcpy(TmpBuffer, frame0 + (n - s) * w, static_cast<size_t>(s * w));
    CopyBackward(frame0 + s * w, frame0, static_cast<uint16_t>((n - s) * w));
    for (uint8_t k = 0; k < s; ++k) {
        GetRow(frame0 + k * w, x, static_cast<uint16_t>(ny + k), w);
    }
    ComposeSprite(frame1, frame0, sprite);
    WaitRetrace();
    for (uint8_t r = 0; r < n; ++r) {
        PutRow(x, static_cast<uint16_t>(ny + r), frame1 + r * w, w);
    }
    for (uint8_t k = 0; k < s; ++k) {
        PutRow(x, static_cast<uint16_t>(ny + n + k), TmpBuffer + k * w, w);
    }
    background.Y = ny;
}

void RestoreUnder(uint16_t x, uint16_t y, const ImageBuffer& sprite,
                  const ImageBuffer& background) {
    const uint8_t* shape = sprite.Pixels;
    const uint8_t* saved = background.Pixels;
    for (uint8_t r = 0; r < sprite.Height; ++r) {
        const auto sy = static_cast<uint16_t>(y + r);
        const uint16_t split = SplitOf(sy);
        const uint8_t rowBank = split != 0 ? RowBank[sy - 1] : BankOf(sy);
        MapWriteBank(rowBank);
        MapReadBank(rowBank);
        auto offset = static_cast<uint16_t>(sy * ScreenWidth + x);
        for (uint16_t i = 0; i < sprite.Width; ++i, ++offset, ++shape, ++saved) {
            const uint8_t c = *shape;
            if (c == 0) {
                continue;
            }
            const auto sx = static_cast<uint16_t>(x + i);
            if (split != 0 && sx >= split) {
                // Right of the split the pixel lies in the row's own bank, mapped into both
                // windows for this one pixel.
                WriteBank = RowBank[sy];
                SelectWriteWindow();
                ReadBank = RowBank[sy];
                SelectReadWindow();
                const auto at = static_cast<uint16_t>(sx - split);
                if (pc::VideoReadWindow()[at] == c) {
                    pc::VideoWriteWindow()[at] = *saved;
                }
                continue;
            }
            if (pc::VideoReadWindow()[offset] == c) {
                pc::VideoWriteWindow()[offset] = *saved;
            }
        }
    }
}

void RefreshOver(uint16_t x, uint16_t y, const ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t kept = DrawColor;
    uint16_t i = 0;
    for (uint8_t r = 0; r < sprite.Height; ++r) {
        const auto sy = static_cast<uint16_t>(y + r);
        for (uint16_t col = 0; col < sprite.Width; ++col, ++i) {
            const uint8_t c = sprite.Pixels[i];
            if (c == 0) {
                continue;
            }
            const auto sx = static_cast<uint16_t>(x + col);
            const uint8_t e = GetPixel(sx, sy);
            if (e != c) {
                background.Pixels[i] = e;
                DrawColor = c;
                PutPixel(sx, sy);
            }
        }
    }
    DrawColor = kept;
}

void CopyBackward(uint8_t* destination, const uint8_t* source, uint16_t count) {
    for (uint16_t k = count; k > 0; --k) {
        destination[k - 1] = source[k - 1];
    }
}

void ImagePutPixel(uint16_t x, uint16_t y, ImageBuffer& image) {
    ImagePutPixel(0, x, y, image);
}

void ImagePutPixel(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image) {
    image.Pixels[static_cast<uint16_t>(x + (y + image.FrameRows * frame) * image.Width)] =
        DrawColor;
}

uint8_t ImageGetPixel(uint16_t x, uint16_t y, const ImageBuffer& image) {
    return ImageGetPixel(0, x, y, image);
}

uint8_t ImageGetPixel(uint8_t frame, uint16_t x, uint16_t y, const ImageBuffer& image) {
    return image.Pixels[static_cast<uint16_t>(x + (y + image.FrameRows * frame) * image.Width)];
}

void AllocVirtualScreen(uint16_t x, uint16_t y) {
    VirtualScreenX = x;
    VirtualScreenY = y;
    VirtualScreen = static_cast<uint8_t*>(pc::FarMalloc(kVirtualScreenBytes));
    if (VirtualScreen == nullptr) {
        ShowMessageBox("No memory to virtual screen", kBoxFatal);
    }
}

void ShowVirtualScreen() {
    if (VirtualScreen == nullptr) {
        return;
    }
    WaitRetrace();
    for (uint16_t r = 0; r < kVirtualScreenRows; ++r) {
        PutRow(VirtualScreenX, static_cast<uint16_t>(VirtualScreenY + r),
               VirtualScreen + r * kVirtualScreenWidth, kVirtualScreenWidth);
    }
    ScreenDirty = 1;
}

void FreeVirtualScreen() {
    if (VirtualScreen != nullptr) {
        pc::FarFree(VirtualScreen);
        VirtualScreen = nullptr;
    }
}

uint8_t ReadCrtc(uint8_t index) {
    pc::Out8(static_cast<uint16_t>(CrtcPort::Index), index);
    return pc::In8(static_cast<uint16_t>(CrtcPort::Data));
}
