#include "gfx/sprite.h"

#include <algorithm>
#include <cstring>

#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "pc/services.h"

namespace {

// Frames 3 to 7 of the spinning disc show its back, which is tinted.
constexpr uint8_t kDiscBackFirst = 3;
constexpr uint8_t kDiscBackLast = 7;
constexpr uint16_t kPaletteEntries = 256;

// The pixel block of an image is counted in 32 bits for the heap, so that a caller's oversized
// request never gets a smaller block than the rows written into it.
uint32_t BlockBytes(uint16_t width, uint8_t rows, uint8_t frames) {
    return uint32_t{width} * rows * frames;
}

// An empty rectangle still gets a block of its own, so that the record owns storage as its
// FrameCount says; the heap gives nothing for a request of 0 bytes.
uint8_t* AllocPixels(uint32_t bytes) {
    return static_cast<uint8_t*>(pc::FarMalloc(bytes > 0 ? bytes : 1));
}

void CaptureRows(uint8_t* destination, uint16_t x, uint16_t y, uint16_t width, uint8_t rows) {
    for (uint8_t r = 0; r < rows; ++r, destination += width) {
        GetRow(destination, x, static_cast<uint16_t>(y + r), width);
    }
}

inline uint8_t KindOf(uint8_t pixel) {
    return pixel != 0 ? kRunOpaque : kRunTransparent;
}

// Writes the pairs of one table into TmpBuffer, refusing to pass its limit.
struct RunWriter {
    uint16_t offset = 0;
    void Emit(uint8_t length, uint8_t kind) {
        if (offset >= kRunTableLimitBytes) {
            ShowMessageBox("Small TMP Buffer", kBoxFatal);
            return;
        }
        TmpBuffer[offset] = length;
        TmpBuffer[offset + 1] = kind;
        offset = static_cast<uint16_t>(offset + 2);
    }
};

}  // namespace

void GetImage(uint16_t x, uint16_t y, uint16_t width, uint8_t rows, ImageBuffer& image) {
    auto* block = AllocPixels(BlockBytes(width, rows, 1));
    if (block == nullptr) {
        ShowMessageBox("No memory to buffer", kBoxFatal);
        return;
    }
    image.Pixels = block;
    image.Width = width;
    image.FrameRows = rows;
    image.Height = rows;
    image.CurrentFrame = 0;
    image.FrameCount = 1;
    image.RunCount = 0;
    image.Runs = nullptr;
    image.X = x;
    image.Y = y;
    CaptureRows(block, x, y, width, rows);
}

void ReMakeSprite(uint8_t frames, uint16_t x, uint16_t y, uint16_t width, uint8_t rows,
                  ImageBuffer& image) {
    const uint32_t bytes = BlockBytes(width, rows, frames);
    // A record of no frames gets no block: it has no frame to capture into.
    uint8_t* block = nullptr;
    if (frames > 0) {
        block = AllocPixels(bytes);
        if (block == nullptr) {
            ShowMessageBox("No memory to ReMakeSprite", kBoxFatal);
            return;
        }
    }
    if (image.Pixels != nullptr) {
        // A re-size keeps what fits of the old block, as the run-time's re-allocation does.
        const uint32_t old = BlockBytes(image.Width, image.FrameRows, image.FrameCount);
        if (block != nullptr) {
            std::memcpy(block, image.Pixels, std::min(old, bytes));
        }
        pc::FarFree(image.Pixels);
    }
    image.Pixels = block;
    image.Width = width;
    image.FrameRows = rows;
    image.Height = rows;
    image.CurrentFrame = 0;
    image.FrameCount = frames;
    image.X = x;
    image.Y = y;
    FreeRuns(image);
    if (block != nullptr) {
        CaptureRows(block, x, y, width, rows);
    }
}

void FreeImage(ImageBuffer& image) {
    // A block is released whatever FrameCount says: a record of no frames may still hold one.
    pc::FarFree(image.Pixels);
    image.Pixels = nullptr;
    FreeRuns(image);
    image.FrameCount = 0;
    image.CurrentFrame = 0;
}

void FreeRuns(ImageBuffer& image) {
    if (image.RunCount > 0) {
        pc::FarFree(image.Runs);
    }
    image.Runs = nullptr;
    image.RunCount = 0;
}

void RegrabImage(uint16_t x, uint16_t y, ImageBuffer& image) {
    CaptureRows(image.Pixels, x, y, image.Width, image.FrameRows);
    image.X = x;
    image.Y = y;
    FreeRuns(image);
}

void GrabFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image) {
    if (frame >= image.FrameCount) {
        ShowMessageBox("Not enough planes...", kBoxError);
        return;
    }
    CaptureRows(image.Pixels + FrameOffset(frame, image), x, y, image.Width, image.FrameRows);
    image.X = x;
    image.Y = y;
    if (frame == image.CurrentFrame) {
        FreeRuns(image);
    }
}

void PutImage(uint16_t x, uint16_t y, ImageBuffer& image) {
    PutFrame(0, x, y, image);
}

void CopyFrame(uint8_t destination, uint8_t source, ImageBuffer& image) {
    if (destination >= image.FrameCount || source >= image.FrameCount) {
        ShowMessageBox("Plane Number too big", kBoxError);
        return;
    }
    std::memmove(image.Pixels + FrameOffset(destination, image),
                 image.Pixels + FrameOffset(source, image),
                 static_cast<size_t>(image.Width) * image.FrameRows);
}

void ClearFrame(uint8_t frame, uint8_t colour, ImageBuffer& image) {
    if (frame >= image.FrameCount) {
        ShowMessageBox("Not enough planes...", kBoxError);
        return;
    }
    std::memset(image.Pixels + FrameOffset(frame, image), colour,
                static_cast<size_t>(image.Width) * image.FrameRows);
    if (frame == image.CurrentFrame) {
        FreeRuns(image);
    }
}

// The three transforms work on each row in place; the result is that of copying the row out
// and back through a scratch row.

void MirrorFrame(uint8_t frame, ImageBuffer& image) {
    uint8_t* row = image.Pixels + FrameOffset(frame, image);
    for (uint8_t r = 0; r < image.FrameRows; ++r, row += image.Width) {
        std::reverse(row, row + image.Width);
    }
}

void FlipFrame(uint8_t frame, ImageBuffer& image) {
    uint8_t* top = image.Pixels + FrameOffset(frame, image);
    const uint16_t w = image.Width;
    for (uint8_t i = 0; i < image.FrameRows / 2; ++i) {
        uint8_t* upper = top + i * w;
        uint8_t* lower = top + (image.FrameRows - 1 - i) * w;
        std::swap_ranges(upper, upper + w, lower);
    }
}

void SquashFrame(uint8_t frame, ImageBuffer& image) {
    const uint16_t w = image.Width;
    const uint16_t left = w / 4;
    // Even pixel j goes to left + j / 2. From j = 2 x left upwards the target is never right
    // of its source, below that never left of it: taking the upper half in ascending order
    // and the lower half in descending order reads every source before it is overwritten.
    const uint16_t middle = static_cast<uint16_t>(2 * left);
    const uint16_t kept = static_cast<uint16_t>((w + 1) / 2);
    uint8_t* row = image.Pixels + FrameOffset(frame, image);
    for (uint8_t r = 0; r < image.FrameRows; ++r, row += w) {
        for (uint16_t j = middle; j < w; j = static_cast<uint16_t>(j + 2)) {
            row[left + j / 2] = row[j];
        }
        for (int32_t j = middle - 2; j >= 0; j -= 2) {
            row[left + j / 2] = row[j];
        }
        std::memset(row, 0, left);
        std::memset(row + left + kept, 0, static_cast<size_t>(w - left - kept));
    }
}

void SetMoveStep(uint8_t step) {
    MoveStep = std::clamp(step, kMoveStepMin, kMoveStepMax);
}

void SetVisibleRows(uint8_t rows, ImageBuffer& image) {
    if (rows == 0) {
        rows = 1;
    }
    image.Height = rows > image.FrameRows ? image.FrameRows : rows;
}

void SelectFrame(uint8_t frame, ImageBuffer& sprite) {
    if (frame == sprite.CurrentFrame && sprite.RunCount > 0) {
        return;
    }
    sprite.CurrentFrame = frame;
    BuildRuns(sprite);
}

uint16_t BuildRuns(ImageBuffer& sprite) {
    if (TmpBuffer == nullptr) {
        ShowMessageBox("Small TMP Buffer", kBoxFatal);
        return 0;
    }
    RunWriter out;
    const uint16_t w = sprite.Width;
    const uint8_t* row = sprite.Pixels + FrameOffset(sprite.CurrentFrame, sprite);
    for (uint8_t r = 0; r < sprite.FrameRows && w > 0; ++r, row += w) {
        uint8_t kind = KindOf(row[0]);
        uint16_t length = 1;
        for (uint16_t i = 1; i < w; ++i) {
            const uint8_t k = KindOf(row[i]);
            if (k == kind) {
                ++length;
                if (i != w - 1 && length == kRunLongestLength) {
                    out.Emit(kRunCutLength, kind);
                    length = 1;
                }
            } else {
                out.Emit(static_cast<uint8_t>(length), kind);
                kind = k;
                length = 1;
            }
        }
        out.Emit(static_cast<uint8_t>(length), kind);
    }
    FreeRuns(sprite);
    if (out.offset == 0) {
        return 0;
    }
    auto* table = static_cast<uint8_t*>(pc::FarMalloc(out.offset));
    if (table == nullptr) {
        ShowMessageBox("No memory to HASH table...", kBoxFatal);
        return 0;
    }
    std::memcpy(table, TmpBuffer, out.offset);
    sprite.Runs = table;
    sprite.RunCount = static_cast<uint16_t>(out.offset / 2);
    return sprite.RunCount;
}

void ComposeSprite(uint8_t* destination, const uint8_t* background, ImageBuffer& sprite) {
    if (sprite.RunCount == 0) {
        BuildRuns(sprite);
    }
    const uint8_t w = static_cast<uint8_t>(sprite.Width);
    // Both blocks are w x FrameRows; no run is allowed to pass their end.
    const uint16_t blockBytes = static_cast<uint16_t>(w * sprite.FrameRows);
    const uint8_t* frame = sprite.Pixels + FrameOffset(sprite.CurrentFrame, sprite);
    uint16_t o = 0;
    uint16_t walked = 0;
    uint8_t rows = 0;
    const uint8_t* run = sprite.Runs;
    const uint8_t* const runsEnd = sprite.Runs + 2 * sprite.RunCount;
    for (; rows < sprite.Height && run < runsEnd; run += 2) {
        const uint8_t length = run[0];
        if (o + length > blockBytes) {
            break;
        }
        std::memcpy(destination + o, run[1] != kRunTransparent ? frame + o : background + o,
                    length);
        o = static_cast<uint16_t>(o + length);
        walked = static_cast<uint16_t>(walked + length);
        if (walked >= w) {
            ++rows;
            walked = 0;
        }
    }
    for (; rows < sprite.FrameRows && o + w <= blockBytes; ++rows) {
        std::memcpy(destination + o, background + o, w);
        o = static_cast<uint16_t>(o + w);
    }
}

void InitSprite(uint16_t x, uint16_t y, ImageBuffer& sprite, ImageBuffer& background) {
    // A background buffer that still owns storage is released first rather than leaked.
    FreeImage(background);
    auto* block = AllocPixels(BlockBytes(sprite.Width, sprite.FrameRows, 2));
    if (block == nullptr) {
        ShowMessageBox("No memory to InitSprite", kBoxFatal);
        return;
    }
    background.Pixels = block;
    background.Width = sprite.Width;
    background.FrameRows = sprite.FrameRows;
    RegrabImage(x, y, background);
    PutSprite(0, x, y, sprite);
    background.X = x;
    background.Y = y;
    background.Height = background.FrameRows;
    background.RunCount = 0;
    background.FrameCount = 2;
    background.CurrentFrame = 0;
}

uint8_t MoveSprite(uint8_t code, ImageBuffer& sprite, ImageBuffer& background) {
    const uint8_t s = MoveStep;
    // A step keeps the strip it uncovers in TmpBuffer and then composes the sprite, and a
    // missing run table would be built in TmpBuffer too, over the strip: build it first.
    const bool steps = code == kMoveUp || code == kMoveRight || code == kMoveDown ||
                       code == kMoveLeft || code == kMoveSink || code == kMoveRise;
    if (steps && sprite.RunCount == 0) {
        BuildRuns(sprite);
    }
    // The limits are 16-bit unsigned differences, as the moves compare them.
    const auto rightLimit = static_cast<uint16_t>(ScreenWidth - s - sprite.Width);
    const auto bottomLimit = static_cast<uint16_t>(ScreenHeight - s - sprite.FrameRows);
    switch (code) {
        case kMoveErase:
            PutImage(background.X, background.Y, background);
            return 0;
        case kMoveUp:
            if (background.Y < s) {
                return code;
            }
            StepUp(sprite, background);
            return 0;
        case kMoveRight:
            if (rightLimit < background.X) {
                return code;
            }
            StepRight(sprite, background);
            return 0;
        case kMoveDown:
            if (bottomLimit < background.Y) {
                return code;
            }
            StepDown(sprite, background);
            return 0;
        case kMoveLeft:
            if (background.X < s) {
                return code;
            }
            StepLeft(sprite, background);
            return 0;
        case kMoveSink:
            if (bottomLimit < background.Y || sprite.Height <= s) {
                return code;
            }
            sprite.Height = static_cast<uint8_t>(sprite.Height - s);
            StepDown(sprite, background);
            return 0;
        case kMoveRise:
            if (background.Y < s || int16_t{sprite.FrameRows} - s <= int16_t{sprite.Height}) {
                return code;
            }
            sprite.Height = static_cast<uint8_t>(sprite.Height + s);
            StepUp(sprite, background);
            return 0;
        case kMoveResave:
            RegrabImage(background.X, background.Y, background);
            return 0;
        default: {
            const auto maxX = static_cast<uint16_t>(ScreenWidth - sprite.Width);
            const auto maxY = static_cast<uint16_t>(ScreenHeight - sprite.FrameRows);
            if (background.X >= maxX) {
                background.X = maxX;
            }
            if (background.Y >= maxY) {
                background.Y = maxY;
            }
            PutSprite(0, background.X, background.Y, sprite);
            return 0;
        }
    }
}

uint8_t AnimateSprite(uint8_t code, ImageBuffer& sprite, ImageBuffer& background) {
    auto next = static_cast<uint8_t>(sprite.CurrentFrame + 1);
    if (next >= sprite.FrameCount) {
        next = 0;
    }
    sprite.CurrentFrame = next;
    BuildRuns(sprite);
    return MoveSprite(code, sprite, background);
}

void ResizeSprite(uint16_t width, uint8_t rows, ImageBuffer& sprite, ImageBuffer& background) {
    MoveSprite(kMoveErase, sprite, background);
    ReMakeSprite(1, background.X, background.Y, width, rows, sprite);
    ReMakeSprite(2, background.X, background.Y, width, rows, background);
    FreeRuns(sprite);
    FreeRuns(background);
}

namespace {

// A record that shows constant pictures in place: it owns nothing the heap gave.
void InPlace(ImageBuffer& image, const uint8_t* pixels, uint16_t width, uint8_t rows,
             uint8_t frames) {
    image = ImageBuffer{};
    image.Width = width;
    image.FrameRows = rows;
    image.Height = rows;
    image.FrameCount = frames;
    // The library never writes into these pictures; the record's pointer is not const only
    // because other images are written through it.
    image.Pixels = const_cast<uint8_t*>(pixels);
}

}  // namespace

void SetUpBuiltInPictures() {
    InPlace(WallpaperTile, kWallpaperPixels, kWallpaperWidth, kWallpaperRows, 1);
    InPlace(ModeIcons, kModeIconPixels, kModeIconWidth, kModeIconRows, kModeIconCount);
    InPlace(PortraitPicture, kPortraitPixels, kPortraitWidth, kPortraitRows, 1);
    DiscIcon = ImageBuffer{};
}

bool MakeDiscIcon() {
    auto* block = static_cast<uint8_t*>(pc::FarMalloc(kDiscIconBytes));
    if (block == nullptr) {
        return false;
    }
    DiscIcon = ImageBuffer{};
    DiscIcon.Width = kDiscImageWidth;
    DiscIcon.FrameRows = kDiscImageRows;
    DiscIcon.Height = kDiscImageRows;
    DiscIcon.FrameCount = kDiscIconFrames;
    DiscIcon.Pixels = block;
    std::memcpy(block, kDiscImagePixels, sizeof kDiscImagePixels);
    return true;
}

void BuildDiscIconFrames() {
    ImageBuffer& d = DiscIcon;
    CopyFrame(1, 0, d);
    SquashFrame(1, d);
    CopyFrame(2, 1, d);
    SquashFrame(2, d);
    SquashFrame(2, d);
    CopyFrame(3, 2, d);
    MirrorFrame(3, d);
    CopyFrame(4, 1, d);
    MirrorFrame(4, d);
    CopyFrame(5, 0, d);
    MirrorFrame(5, d);
    CopyFrame(6, 4, d);
    CopyFrame(7, 3, d);
    CopyFrame(8, 2, d);
    CopyFrame(9, 1, d);

    // The back of the disc: red to a third, blue to a half, black kept black.
    WorkPalette[0] = WorkPalette[1] = WorkPalette[2] = 0;
    for (uint16_t i = 1; i < kPaletteEntries; ++i) {
        WorkPalette[3 * i] = static_cast<uint8_t>(PaletteTable[3 * i] / 3);
        WorkPalette[3 * i + 1] = PaletteTable[3 * i + 1];
        WorkPalette[3 * i + 2] = static_cast<uint8_t>(PaletteTable[3 * i + 2] / 2);
    }
    BuildColourTranslation(WorkPalette);
    RemapFrames(kDiscBackFirst, kDiscBackLast, d);
    d.CurrentFrame = 0;
    BuildRuns(d);
}

void ResetSpriteState() {
    MoveStep = 2;
    WallpaperTile = ImageBuffer{};
    ModeIcons = ImageBuffer{};
    PortraitPicture = ImageBuffer{};
    DiscIcon = ImageBuffer{};
}
