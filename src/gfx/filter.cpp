#include "gfx/filter.h"

#include <array>
#include <cstring>

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kPaletteEntries = 256;
constexpr uint8_t kHalfRows = 128;
constexpr uint8_t kRowMask = 0x7F;
// The library's own file name, for a program that names none before start-up does.
constexpr const char* kFallbackFilterFileName = "filter.ovl";

// The sample check of a loaded file: row 50, every third column from 0 to 249 (84 entries).
constexpr uint8_t kSampleRow = 50;
constexpr uint8_t kSampleStep = 3;
constexpr uint8_t kSampleLast = 249;

// The search starts with a tolerance of 3 and doubles it until some entry lies within.
constexpr uint16_t kFirstTolerance = 3;
constexpr uint8_t kToleranceLevels = 8;  // 3 .. 384: a difference of 255 is within the last

// The progress window of a rebuild.
constexpr uint8_t kBuildTextColor = 144;
constexpr uint8_t kBuildBackColor = 220;
constexpr uint16_t kBuildWindowX = 150, kBuildWindowY = 200;
constexpr uint16_t kBuildWindowWidth = 380, kBuildWindowHeight = 90;
constexpr uint16_t kBuildTextX = 170, kBuildTitleY = 220, kBuildLineY = 240;
constexpr uint16_t kBuildCounterX = 290, kBuildSavedX = 360;

// The first tolerance step at which an entry whose largest component difference is m
// qualifies: the smallest level k with m < 3 x 2^k.
constexpr std::array<uint8_t, 256> kToleranceLevel = [] {
    std::array<uint8_t, 256> level{};
    for (uint16_t m = 0; m < 256; ++m) {
        uint8_t k = 0;
        while (m >= (kFirstTolerance << k)) {
            ++k;
        }
        level[m] = k;
    }
    return level;
}();
static_assert(kToleranceLevel[255] < kToleranceLevels);

inline uint8_t Difference(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(a > b ? a - b : b - a);
}

uint8_t* BlockOf(uint8_t a) {
    return a < kHalfRows ? SmoothFilter.Filter1 : SmoothFilter.Filter2;
}

inline uint16_t EntryOffset(uint8_t a, uint8_t b) {
    return static_cast<uint16_t>((a & kRowMask) * 256 + b);
}

// The colour halfway between entries a and b of PaletteTable, fractions dropped.
uint8_t Blend(uint8_t a, uint8_t b) {
    const uint8_t* pa = PaletteTable + 3 * a;
    const uint8_t* pb = PaletteTable + 3 * b;
    return ClosestColour(static_cast<uint8_t>((pa[0] + pb[0]) / 2),
                         static_cast<uint8_t>((pa[1] + pb[1]) / 2),
                         static_cast<uint8_t>((pa[2] + pb[2]) / 2), PaletteTable);
}

bool SamplesMatch() {
    for (uint16_t k = 0; k <= kSampleLast; k += kSampleStep) {
        const auto column = static_cast<uint8_t>(k);
        if (FilterColour(kSampleRow, column) != Blend(column, kSampleRow)) {
            return false;
        }
    }
    return true;
}

bool ReadFilterFile(const char* name) {
    const int16_t file = pc::FileOpen(name, pc::FileMode::Read);
    if (file < 0) {
        return false;
    }
    // The byte counts are not checked: a short file leaves the rest of the blocks as they
    // were and fails the sample check.
    pc::FileRead(file, SmoothFilter.Filter1, kFilterBlockBytes);
    pc::FileRead(file, SmoothFilter.Filter2, kFilterBlockBytes);
    const bool valid = SamplesMatch();
    pc::FileClose(file);
    return valid;
}

void Rebuild() {
    DrawColor = kBuildTextColor;
    TextBackColor = kBuildBackColor;
    TextOpaque = 1;
    DrawWindow(kBuildWindowX, kBuildWindowY, kBuildWindowWidth, kBuildWindowHeight, "BUILD FILTER");
    PrintAt(kBuildTextX, kBuildTitleY, "Rebuild smooth filter, please wait...");
    PrintAt(kBuildTextX, kBuildLineY, "Build block:");
    for (uint16_t i = 0; i < kPaletteEntries - 1; ++i) {
        PrintAt(kBuildCounterX, kBuildLineY, "%d", i);
        const auto a = static_cast<uint8_t>(i);
        for (uint16_t j = i; j < kPaletteEntries; ++j) {
            const auto b = static_cast<uint8_t>(j);
            const uint8_t v = Blend(a, b);
            SetFilterColour(a, b, v);
            SetFilterColour(b, a, v);
        }
    }
    SetFilterColour(255, 255, 255);
}

bool WriteFilterFile(const char* name) {
    const int16_t file = pc::FileOpen(name, pc::FileMode::ReadWrite);
    if (file < 0) {
        return false;
    }
    const bool written =
        pc::FileWrite(file, SmoothFilter.Filter1, kFilterBlockBytes) == kFilterBlockBytes &&
        pc::FileWrite(file, SmoothFilter.Filter2, kFilterBlockBytes) == kFilterBlockBytes;
    if (pc::FileClose(file) == 0 && written) {
        return true;
    }
    // A cut table would only be found wrong and built again by the next run: leave none.
    pc::FileDelete(name);
    return false;
}

}  // namespace

uint8_t ClosestColour(uint8_t r, uint8_t g, uint8_t b, const uint8_t* palette) {
    // One pass finds what the widening search finds: the search stops at the first tolerance
    // within which some entry lies, so the answer is the best score among the entries of the
    // lowest tolerance level, the lowest index winning a tie.
    uint8_t bestLevel = kToleranceLevels;
    uint16_t bestScore = 0;
    uint8_t best = 255;
    for (uint16_t i = 0; i < kPaletteEntries; ++i, palette += 3) {
        const uint8_t dr = Difference(r, palette[0]);
        const uint8_t dg = Difference(g, palette[1]);
        const uint8_t db = Difference(b, palette[2]);
        uint8_t m = dr > dg ? dr : dg;
        m = m > db ? m : db;
        const uint8_t level = kToleranceLevel[m];
        if (level > bestLevel) {
            continue;
        }
        const auto score = static_cast<uint16_t>(dr + 2 * dg + db);
        if (level < bestLevel || score < bestScore) {
            bestLevel = level;
            bestScore = score;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

uint8_t FilterColour(uint8_t a, uint8_t b) {
    const uint8_t* block = BlockOf(a);
    return block != nullptr ? block[EntryOffset(a, b)] : 0;
}

void SetFilterColour(uint8_t a, uint8_t b, uint8_t value) {
    uint8_t* block = BlockOf(a);
    if (block != nullptr) {
        block[EntryOffset(a, b)] = value;
    }
}

void FreeSmoothFilter() {
    pc::FarFree(SmoothFilter.Filter1);
    pc::FarFree(SmoothFilter.Filter2);
    SmoothFilter = SmoothFilterBlocks{};
}

uint8_t LoadSmoothFilter() {
    if (SmoothFilter.Filter1 != nullptr && SmoothFilter.Filter2 != nullptr) {
        return kFilterInMemory;
    }
    FreeSmoothFilter();
    SmoothFilter.Filter1 = static_cast<uint8_t*>(pc::FarMalloc(kFilterBlockBytes));
    if (SmoothFilter.Filter1 == nullptr) {
        ShowMessageBox("No filter-1 memory. Exit.", kBoxFatal);
        return kFilterNotSaved;
    }
    SmoothFilter.Filter2 = static_cast<uint8_t*>(pc::FarMalloc(kFilterBlockBytes));
    if (SmoothFilter.Filter2 == nullptr) {
        ShowMessageBox("No filter-2 memory. Exit.", kBoxFatal);
        return kFilterNotSaved;
    }
    // Fresh blocks start cleared, so that a short file leaves known bytes behind.
    std::memset(SmoothFilter.Filter1, 0, kFilterBlockBytes);
    std::memset(SmoothFilter.Filter2, 0, kFilterBlockBytes);

    const char* name = FilterFileName != nullptr ? FilterFileName : kFallbackFilterFileName;
    if (ReadFilterFile(name)) {
        return kFilterFromFile;
    }
    Rebuild();
    if (!WriteFilterFile(name)) {
        ShowMessageBox("Filter file not saved...", kBoxError);
        return kFilterNotSaved;
    }
    PrintAt(kBuildSavedX, kBuildLineY, "Saved OK.");
    return kFilterRebuilt;
}

void PutSmoothZoom(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image) {
    image.X = x;
    image.Y = y;
    const uint16_t w = image.Width;
    const uint32_t start = FrameOffset(frame, image);
    if ((LoadSmoothFilter() & 0x80) != 0 || image.Pixels == nullptr || w == 0 || image.Height < 2) {
        ScreenDirty = 1;
        return;
    }
    // Neighbours are read inside the image's storage: past its end (the diagonal of the very
    // last pixel when Height is FrameRows) the last stored pixel stands in, which there is
    // the pixel below.
    const uint8_t frames = image.FrameCount > 0 ? image.FrameCount : 1;
    const uint32_t stored = uint32_t{w} * image.FrameRows * frames;
    const uint8_t* px = image.Pixels;
    const auto at = [px, stored](uint32_t k) { return px[k < stored ? k : stored - 1]; };

    const uint16_t rows = static_cast<uint16_t>(image.Height - 1);
    const bool rowPut = TmpBuffer != nullptr && 4 * uint32_t{w} <= kTmpBufferBytes;
    uint32_t k = start;
    uint8_t last = DrawColor;
    for (uint16_t r = 0; r < rows; ++r) {
        const auto sy = static_cast<uint16_t>(y + 2 * r);
        uint8_t* top = rowPut ? TmpBuffer : nullptr;
        uint8_t* bottom = rowPut ? TmpBuffer + 2 * w : nullptr;
        for (uint16_t c = 0; c < w; ++c, ++k) {
            const uint8_t p = at(k);
            const uint8_t right = FilterColour(p, at(k + 1));
            const uint8_t below = FilterColour(p, at(k + w));
            const uint8_t diagonal = FilterColour(p, at(k + 1 + w));
            if (rowPut) {
                top[2 * c] = p;
                top[2 * c + 1] = right;
                bottom[2 * c] = below;
                bottom[2 * c + 1] = diagonal;
            } else {
                const auto sx = static_cast<uint16_t>(x + 2 * c);
                DrawColor = p;
                PutPixel(sx, sy);
                DrawColor = right;
                PutPixel(static_cast<uint16_t>(sx + 1), sy);
                DrawColor = below;
                PutPixel(sx, static_cast<uint16_t>(sy + 1));
                DrawColor = diagonal;
                PutPixel(static_cast<uint16_t>(sx + 1), static_cast<uint16_t>(sy + 1));
            }
            last = diagonal;
        }
        if (rowPut) {
            const auto count = static_cast<uint16_t>(2 * w);
            PutRow(x, sy, top, count);
            PutRow(x, static_cast<uint16_t>(sy + 1), bottom, count);
        }
    }
    // Drawn pixel by pixel the picture leaves the colour of its last pixel behind; the row
    // copies leave the same.
    DrawColor = last;
    ScreenDirty = 1;
}
