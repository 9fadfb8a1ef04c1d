#include "gfx/files.h"

#include <cstring>

#include "gfx/blit.h"
#include "gfx/dos_file.h"
#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen_rows.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "pc/services.h"

namespace {

using gfxfile::OpenFile;

constexpr const char* kNotCreated = "Bitmap file not created...";
constexpr const char* kNotFound = "Bitmap file not found...";
constexpr const char* kNotSaved = "Bitmap file not saved...";

// A screen dump moves each bank of the window in two transfers of half a window; the last
// bank holds less, and the 200-row mode has its one window of 64,000 bytes.
constexpr uint16_t kHalfWindowBytes = 32768;
constexpr uint16_t kLastHalf400Bytes = 29696;
constexpr uint16_t kLastHalf480Bytes = 22528;
constexpr uint16_t kHalfVga320Bytes = 32000;
constexpr uint16_t kRows400 = 400;

constexpr uint8_t kMaxSpriteRows = 255;
struct ImageHeader {
    uint16_t width = 0;
    uint16_t height = 0;
};

// A header that the file does not hold whole reads as 0 where it is missing.
ImageHeader ReadHeader(OpenFile& file) {
    uint8_t bytes[kImageHeaderBytes] = {};
    file.Read(bytes, kImageHeaderBytes);
    return {static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
            static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

void WriteHeader(OpenFile& file, uint16_t width, uint16_t height) {
    const uint8_t bytes[kImageHeaderBytes] = {
        static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
        static_cast<uint8_t>(height >> 8)};
    file.Write(bytes, kImageHeaderBytes);
}

// (length - 4) / (W x H) in 32 bits; a picture without pixels has no frames.
uint32_t FramesOf(OpenFile& file, const ImageHeader& header) {
    const uint32_t frameBytes = uint32_t{header.width} * header.height;
    const int32_t length = file.Length(kImageHeaderBytes);
    if (frameBytes == 0 || length < kImageHeaderBytes) {
        return 0;
    }
    return static_cast<uint32_t>(length - kImageHeaderBytes) / frameBytes;
}

// The transfers of one screen dump, bank by bank through the window.
template <typename TransferFn>
void ForEachDumpTransfer(TransferFn transfer) {
    if (BankCount <= 1) {
        transfer(0, 0, kHalfVga320Bytes);
        transfer(0, kHalfVga320Bytes, kHalfVga320Bytes);
        return;
    }
    // Counted in 16 bits so that the loop ends even where the product passes 255.
    const auto endBank = static_cast<uint16_t>(BankCount * BankStep);
    const auto lastBank = static_cast<uint16_t>((BankCount - 1) * BankStep);
    for (uint16_t bank = 0; bank < endBank; bank = static_cast<uint16_t>(bank + BankStep)) {
        uint16_t half = kHalfWindowBytes;
        if (bank >= lastBank) {
            half = ScreenHeight == kRows400 ? kLastHalf400Bytes : kLastHalf480Bytes;
        }
        const auto b = static_cast<uint8_t>(bank);
        transfer(b, 0, half);
        transfer(b, half, half);
    }
}

// A run of DrawColor, cut at the screen's edges.
void FillRowClipped(uint16_t x, uint16_t y, uint16_t length) {
    if (x < ScreenWidth && y < ScreenHeight && length > 0) {
        const auto room = static_cast<uint16_t>(ScreenWidth - x);
        HLine(x, y, length < room ? length : room);
    }
}

// Ends a writer: the file cut after what was written, or, when a write failed (a full disk),
// the writer's box and its failure value, as for a file that cannot be created.
int16_t Finish(OpenFile& file, const char* failedBox) {
    if (file.EndHere()) {
        return 0;
    }
    file.Close();
    ShowMessageBox(failedBox, kBoxError);
    return -1;
}

uint8_t* VirtualRow(uint16_t y) {
    return VirtualScreen + uint32_t{y} * kVirtualScreenWidth;
}

}  // namespace

void ResetFileState() {
    FontLoads = 0;
}

int16_t SaveScreenFile(const char* path) {
    OpenFile file(path, pc::FileMode::ReadWrite);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotCreated, kBoxError);
        return -1;
    }
    WriteHeader(file, ScreenWidth, ScreenHeight);
    ForEachDumpTransfer([&file](uint8_t bank, uint16_t offset, uint16_t bytes) {
        if (BankCount > 1) {
            ReadBank = bank;
            SelectReadWindow();
        }
        file.Write(pc::VideoReadWindow() + offset, bytes);
    });
    return Finish(file, kNotCreated);
}

int16_t LoadScreenFile(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return -1;
    }
    ReadHeader(file);
    ForEachDumpTransfer([&file](uint8_t bank, uint16_t offset, uint16_t bytes) {
        if (BankCount > 1) {
            WriteBank = bank;
            SelectWriteWindow();
        }
        file.Read(pc::VideoWriteWindow() + offset, bytes);
    });
    ScreenDirty = 1;
    return 0;
}

int16_t SaveRectFile(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char* path) {
    OpenFile file(path, pc::FileMode::ReadWrite);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotSaved, kBoxError);
        return -1;
    }
    WriteHeader(file, width, height);
    for (uint16_t r = 0; r < height; ++r) {
        // Rows wider than the scratch buffer go in pieces of it.
        for (uint32_t done = 0; done < width; done += kTmpBufferBytes) {
            const uint32_t part = width - done < kTmpBufferBytes ? width - done : kTmpBufferBytes;
            GetRowClipped(TmpBuffer, int32_t{x} + static_cast<int32_t>(done), int32_t{y} + r,
                          static_cast<uint16_t>(part));
            file.Write(TmpBuffer, part);
        }
    }
    return Finish(file, kNotSaved);
}

int16_t LoadRectFile(uint16_t x, uint16_t y, const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return -1;
    }
    const ImageHeader header = ReadHeader(file);
    bool more = true;
    for (uint32_t r = 0; r < header.height && y + r < ScreenHeight && more; ++r) {
        for (uint32_t done = 0; done < header.width && more; done += kTmpBufferBytes) {
            const uint32_t rest = header.width - done;
            const uint32_t part = rest < kTmpBufferBytes ? rest : kTmpBufferBytes;
            // A short file leaves the rest of the rectangle as it was.
            const uint32_t got = file.Read(TmpBuffer, part);
            PutRowClipped(int32_t{x} + static_cast<int32_t>(done), static_cast<int32_t>(y + r),
                          TmpBuffer, static_cast<uint16_t>(got));
            more = got == part;
        }
    }
    ScreenDirty = 1;
    return 0;
}

uint16_t ImageFileWidth(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return 0;
    }
    return ReadHeader(file).width;
}

uint16_t ImageFileHeight(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return 0;
    }
    return ReadHeader(file).height;
}

uint32_t ImageFileFrames(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return 0;
    }
    const ImageHeader header = ReadHeader(file);
    return FramesOf(file, header);
}

namespace {

// The loading shared by LoadSpritePlus (frames read from the file's length, room for extra
// ones) and LoadSpriteNum (exactly the frames asked for).
int16_t LoadFrames(bool fromLength, uint8_t count, ImageBuffer& buffer, const char* path,
                   const char* noMemory) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return -1;
    }
    const ImageHeader header = ReadHeader(file);
    if (header.height > kMaxSpriteRows) {
        file.Close();
        ShowMessageBox("Sprite DY size too big", kBoxFatal);
        return -1;
    }
    uint8_t stored = count;
    uint8_t frames = count;
    if (fromLength) {
        // The frame counts are 8-bit, as FrameCount is; a sum that wraps keeps only the
        // frames its block has room for.
        stored = static_cast<uint8_t>(FramesOf(file, header));
        frames = static_cast<uint8_t>(stored + count);
        if (frames < stored) {
            stored = frames;
        }
    }
    // The block is sized in 32 bits, so that a large sprite never gets a block smaller than
    // the rows read into it. A buffer of no pixels (no frames, or frames of no pixels) gets
    // no block, so that no put reads from one and nothing is left to release.
    const uint32_t frameBytes = uint32_t{header.width} * header.height;
    const uint32_t bytes = frameBytes * frames;
    uint8_t* block = nullptr;
    if (bytes > 0) {
        block = static_cast<uint8_t*>(pc::FarMalloc(bytes));
        if (block == nullptr) {
            file.Close();
            ShowMessageBox(noMemory, kBoxFatal);
            return -1;
        }
    }
    buffer.Pixels = block;
    buffer.Width = header.width;
    buffer.FrameRows = static_cast<uint8_t>(header.height);
    buffer.Height = static_cast<uint8_t>(header.height);
    buffer.CurrentFrame = 0;
    buffer.FrameCount = frames;
    buffer.RunCount = 0;
    buffer.Runs = nullptr;
    // A short file leaves the rest of the block as it was allocated.
    if (block != nullptr) {
        file.Read(block, frameBytes * stored);
    }
    return 0;
}

}  // namespace

int16_t LoadSpritePlus(uint8_t extra, ImageBuffer& buffer, const char* path) {
    return LoadFrames(true, extra, buffer, path, "No memory to LoadSpritePlus");
}

int16_t LoadSprite(ImageBuffer& buffer, const char* path) {
    return LoadSpritePlus(0, buffer, path);
}

int16_t LoadSpriteNum(uint8_t frames, ImageBuffer& buffer, const char* path) {
    return LoadFrames(false, frames, buffer, path, "No memory to LoadSpriteNum");
}

int16_t SaveSprite(const ImageBuffer& buffer, const char* path) {
    OpenFile file(path, pc::FileMode::ReadWrite);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotCreated, kBoxError);
        return -1;
    }
    WriteHeader(file, buffer.Width, buffer.FrameRows);
    if (buffer.Pixels != nullptr) {
        file.Write(buffer.Pixels, uint32_t{buffer.Width} * buffer.FrameRows * buffer.FrameCount);
    }
    return Finish(file, kNotCreated);
}

int16_t ShowImageFile(uint16_t pictureX, uint16_t pictureY, uint8_t frame, const Rect& rect,
                      const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return -1;
    }
    const ImageHeader header = ReadHeader(file);
    const uint16_t w = header.width;
    const uint16_t h = header.height;
    // A start beyond the picture starts 8 pixels before its end, or at 0 in a picture
    // narrower than that.
    constexpr uint16_t kBackOff = 8;
    if (pictureX > w) {
        pictureX = w > kBackOff ? static_cast<uint16_t>(w - kBackOff) : 0;
    }
    if (pictureY > h) {
        pictureY = h > kBackOff ? static_cast<uint16_t>(h - kBackOff) : 0;
    }
    const auto columnsLeft = static_cast<uint16_t>(w - pictureX);
    const auto rowsLeft = static_cast<uint16_t>(h - pictureY);
    const uint16_t c = rect.width < columnsLeft ? rect.width : columnsLeft;
    const uint16_t r = rect.height < rowsLeft ? rect.height : rowsLeft;
    uint32_t position =
        kImageHeaderBytes + uint32_t{frame} * w * h + uint32_t{pictureY} * w + pictureX;

    const uint8_t kept = DrawColor;
    DrawColor = TextBackColor;
    for (uint16_t row = 0; row < r; ++row, position += w) {
        const auto sy = static_cast<uint16_t>(rect.y + row);
        file.Seek(position);
        const uint16_t split = sy < kRowTableRows ? RowSplit[sy] : 0;
        const bool inOneBank = sy < ScreenHeight && uint32_t{rect.x} + c <= ScreenWidth &&
                               (split == 0 || rect.x + c <= split || rect.x >= split);
        if (inOneBank && c > 0) {
            // Straight from the file into the window.
            SelectWriteBankFor(rect.x, sy);
            // The linear address in 16 bits is the window offset on either side of a split.
            const auto offset = static_cast<uint16_t>(sy * ScreenWidth + rect.x);
            file.Read(pc::VideoWriteWindow() + offset, c);
        } else {
            const uint16_t n = c < kTmpBufferBytes ? c : kTmpBufferBytes;
            const uint32_t got = file.Read(TmpBuffer, n);
            PutRowClipped(rect.x, sy, TmpBuffer, static_cast<uint16_t>(got));
        }
        if (c < rect.width) {
            const uint16_t restX = static_cast<uint16_t>(rect.x + c);
            const uint16_t restW = static_cast<uint16_t>(rect.width - c);
            FillRowClipped(restX, sy, restW);
        }
    }
    for (uint16_t row = r; row < rect.height; ++row) {
        const auto sy = static_cast<uint16_t>(rect.y + row);
        FillRowClipped(rect.x, sy, rect.width);
    }
    DrawColor = kept;
    ScreenDirty = 1;
    return 0;
}

int16_t SaveVirtualRectFile(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                            const char* path) {
    OpenFile file(path, pc::FileMode::ReadWrite);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotSaved, kBoxError);
        return -1;
    }
    WriteHeader(file, width, height);
    for (uint32_t r = 0; r < height; ++r) {
        // Pixels outside the 256 x 200 picture are saved as 0.
        const uint32_t vy = y + r;
        for (uint32_t done = 0; done < width; done += kTmpBufferBytes) {
            const uint32_t part = width - done < kTmpBufferBytes ? width - done : kTmpBufferBytes;
            const uint32_t column = x + done;
            std::memset(TmpBuffer, 0, part);
            if (VirtualScreen != nullptr && vy < kVirtualScreenRows &&
                column < kVirtualScreenWidth) {
                const uint32_t room = kVirtualScreenWidth - column;
                std::memcpy(TmpBuffer, VirtualRow(static_cast<uint16_t>(vy)) + column,
                            part < room ? part : room);
            }
            file.Write(TmpBuffer, part);
        }
    }
    return Finish(file, kNotSaved);
}

int16_t LoadVirtualRectFile(uint16_t x, uint16_t y, const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox(kNotFound, kBoxError);
        return -1;
    }
    const ImageHeader header = ReadHeader(file);
    if (VirtualScreen == nullptr || x >= kVirtualScreenWidth) {
        return 0;
    }
    // Rows are cut at the picture's right edge and end at its bottom.
    const uint32_t room = kVirtualScreenWidth - x;
    const uint32_t length = header.width < room ? header.width : room;
    for (uint32_t r = 0; r < header.height && y + r < kVirtualScreenRows; ++r) {
        file.Seek(kImageHeaderBytes + r * header.width);
        if (file.Read(VirtualRow(static_cast<uint16_t>(y + r)) + x, length) < length) {
            break;  // a short file leaves the rest as it was
        }
    }
    return 0;
}

int16_t LoadFont(const char* path) {
    FontLoads = static_cast<uint8_t>(FontLoads + 1);
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox("Font file Not found...", kBoxError);
        return -1;
    }
    // Text drawing reads no glyph row outside FontRows, whatever the sizes say.
    file.Read(&GlyphWidth, 1);
    file.Read(&FontHeight, 1);
    file.Read(FontRows, kFontRowBytes);
    return FontLoads;
}

int16_t SavePalette(const char* path) {
    OpenFile file(path, pc::FileMode::ReadWrite);
    if (!file.IsOpen()) {
        ShowMessageBox("Palette file not saved...", kBoxError);
        return -1;
    }
    file.Write(PaletteTable, kPaletteFileBytes);
    return Finish(file, "Palette file not saved...");
}

int16_t LoadPalette(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox("Palette file not found...", kBoxError);
        return -1;
    }
    file.Read(PaletteTable, kPaletteFileBytes);
    return 0;
}
