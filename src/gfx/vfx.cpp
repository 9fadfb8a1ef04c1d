#include "gfx/vfx.h"

#include <algorithm>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "pc/services.h"

namespace {

uint16_t Word(const uint8_t (&bytes)[2]) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Where a picture is decoded: the screen itself, or a block of the picture's size. Both take
// colour 255 as "not painted yet" and paint in DrawColor.
struct ScreenCanvas {
    uint8_t Get(uint32_t x, uint32_t y) const {
        return GetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
    void Put(uint32_t x, uint32_t y) const {
        PutPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
    void Fill(uint32_t x, uint32_t y, uint32_t width, uint32_t rows) const {
        const auto sx = static_cast<uint16_t>(x);
        const auto sy = static_cast<uint16_t>(y);
        if (rows == 1) {
            HLine(sx, sy, static_cast<uint16_t>(width));
        } else {
            FillBox(sx, sy, static_cast<uint16_t>(width), static_cast<uint16_t>(rows));
        }
    }
};

struct BlockCanvas {
    uint8_t* pixels;
    uint32_t width;
    uint8_t Get(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
    void Put(uint32_t x, uint32_t y) const { pixels[y * width + x] = DrawColor; }
    void Fill(uint32_t x, uint32_t y, uint32_t fillWidth, uint32_t rows) const {
        for (uint32_t r = 0; r < rows; ++r) {
            std::memset(pixels + (y + r) * width + x, DrawColor, fillWidth);
        }
    }
};

// The decoding of one picture: the cursor walks the picture's rectangle in row order. The
// cursor is held in 32 bits so that it cannot wrap inside a picture up to 65,535 wide.
template <typename Canvas>
class Decoder {
  public:
    Decoder(const Canvas& canvas, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
            const uint8_t* data, uint16_t length)
        : canvas_(canvas),
          x_(x),
          right_(x + width - 1),
          bottom_(y + height - 1),
          cx_(x),
          cy_(y),
          data_(data),
          length_(length) {}

    int16_t Run() {
        while (i_ < length_) {
            if (canvas_.Get(cx_, cy_) != kVfxUnpainted) {
                ++cx_;
            } else if (!Command()) {
                return result_;
            }
            if (cx_ > right_) {
                cx_ = x_;
                ++cy_;
            }
            // The stream may go on after the picture is full; the cursor never walks below it.
            if (cy_ > bottom_) {
                return kVfxIncomplete;
            }
        }
        return kVfxIncomplete;
    }

  private:
    // One command at the cursor; false when the decoding ends, with result_ set.
    bool Command() {
        const uint8_t byte = data_[i_++];
        const uint8_t n = byte & kVfxCountMask;
        switch (static_cast<VfxCommand>(byte & kVfxKindMask)) {
            case VfxCommand::Literal:
                if (n == 0) {
                    result_ = kVfxComplete;
                    return false;
                }
                return Literals(n);
            case VfxCommand::Rectangle: {
                if (!HasOperands(2)) {
                    return false;
                }
                const uint8_t h = data_[i_++];
                DrawColor = data_[i_++];
                Fill(n, h);
                cx_ += n;
                return true;
            }
            case VfxCommand::Run:
                if (!HasOperands(1)) {
                    return false;
                }
                DrawColor = data_[i_++];
                Fill(n, 1);
                cx_ += n;
                return true;
            case VfxCommand::Invalid:
                ShowMessageBox("Error command in switcher", kBoxError);
                return true;
        }
        return true;
    }

    bool HasOperands(uint16_t count) {
        if (length_ - i_ < count) {
            i_ = length_;
            result_ = kVfxIncomplete;
            return false;
        }
        return true;
    }

    bool Literals(uint8_t n) {
        for (uint8_t k = 0; k < n; ++k) {
            if (i_ >= length_) {
                result_ = kVfxIncomplete;
                return false;
            }
            DrawColor = data_[i_++];
            canvas_.Put(cx_, cy_);
            ++cx_;
            // On to the next pixel that still waits for its colour.
            for (;;) {
                if (cx_ > right_) {
                    cx_ = x_;
                    ++cy_;
                }
                if (cy_ > bottom_) {
                    result_ = kVfxIncomplete;
                    return false;
                }
                if (canvas_.Get(cx_, cy_) == kVfxUnpainted) {
                    break;
                }
                ++cx_;
            }
        }
        return true;
    }

    // A rectangle or run at the cursor. The encoder keeps them inside the picture; one that
    // reaches past its right edge or bottom is cut there, so that a damaged file paints
    // nothing outside the picture.
    void Fill(uint32_t width, uint32_t rows) {
        const uint32_t room = right_ - cx_ + 1;
        const uint32_t roomRows = bottom_ - cy_ + 1;
        if (width > room) {
            width = room;
        }
        if (rows > roomRows) {
            rows = roomRows;
        }
        if (width == 0) {
            return;
        }
        canvas_.Fill(cx_, cy_, width, rows);
    }

    const Canvas& canvas_;
    uint32_t x_;
    uint32_t right_;
    uint32_t bottom_;
    uint32_t cx_;
    uint32_t cy_;
    const uint8_t* data_;
    uint16_t length_;
    uint16_t i_ = 0;
    int16_t result_ = kVfxIncomplete;
};

// A picture that does not fit on the screen cannot use the screen as its memory of painted
// pixels: it is decoded in a block of its own size by the same rules, and its visible part is
// put on the screen.
int16_t DecodeOffScreen(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                        const uint8_t* data, uint16_t length) {
    const uint32_t bytes = uint32_t{width} * height;
    auto* block = static_cast<uint8_t*>(pc::FarMalloc(bytes));
    if (block == nullptr) {
        ShowMessageBox("No memory on VFX buffer", kBoxFatal);
        return kVfxIncomplete;
    }
    std::memset(block, kVfxUnpainted, bytes);
    const BlockCanvas canvas{block, width};
    const int16_t result = Decoder<BlockCanvas>(canvas, 0, 0, width, height, data, length).Run();
    const uint16_t visibleWidth =
        x < ScreenWidth ? std::min<uint16_t>(width, static_cast<uint16_t>(ScreenWidth - x)) : 0;
    const uint16_t visibleRows =
        y < ScreenHeight ? std::min<uint16_t>(height, static_cast<uint16_t>(ScreenHeight - y)) : 0;
    if (visibleWidth > 0) {
        for (uint16_t r = 0; r < visibleRows; ++r) {
            PutRow(x, static_cast<uint16_t>(y + r), block + uint32_t{r} * width, visibleWidth);
        }
    }
    pc::FarFree(block);
    return result;
}

}  // namespace

int16_t LoadVfx(uint16_t x, uint16_t y, const char* name) {
    auto* buffer = static_cast<uint8_t*>(pc::FarMalloc(kVfxBufferBytes));
    if (buffer == nullptr) {
        ShowMessageBox("No memory on VFX buffer", kBoxFatal);
        return kVfxNotFound;
    }
    const int16_t file = pc::FileOpen(name, pc::FileMode::Read);
    if (file < 0) {
        ShowMessageBox("VFX picture not found...", kBoxError);
        pc::FarFree(buffer);
        return kVfxNotFound;
    }
    VfxHeader header{};
    const int32_t got = pc::FileRead(file, &header, sizeof header);
    if (got != static_cast<int32_t>(sizeof header)) {
        // Too short to say even how large the picture is: nothing to draw.
        pc::FileClose(file);
        pc::FarFree(buffer);
        return kVfxIncomplete;
    }
    const uint16_t width = Word(header.width);
    const uint16_t height = Word(header.height);
    uint16_t length = Word(header.dataLength);
    if (length > kVfxBufferBytes) {
        length = kVfxBufferBytes;
    }
    // A short file leaves the rest of the palette as it was and shortens the stream to what
    // is there.
    pc::FileRead(file, PaletteTable, static_cast<uint16_t>(3 * header.paletteCount));
    const int32_t data = pc::FileRead(file, buffer, length);
    length = data < 0 ? 0 : static_cast<uint16_t>(data);
    pc::FileClose(file);

    PaletteTable[3 * kVfxUnpainted] = kVfxUnpaintedGrey;
    PaletteTable[3 * kVfxUnpainted + 1] = kVfxUnpaintedGrey;
    PaletteTable[3 * kVfxUnpainted + 2] = kVfxUnpaintedGrey;

    // A picture that fits decodes straight onto the screen; one that does not is decoded off
    // the screen and put.
    const bool fits = uint32_t{x} + width <= ScreenWidth && uint32_t{y} + height <= ScreenHeight;
    DrawColor = kVfxUnpainted;
    if (fits) {
        FillBox(x, y, width, height);
    }
    if (VfxLoadsPalette != 0) {
        SetPalette(PaletteTable);
    }
    int16_t result = kVfxIncomplete;
    if (width > 0 && height > 0) {
        result =
            fits ? Decoder<ScreenCanvas>(ScreenCanvas{}, x, y, width, height, buffer, length).Run()
                 : DecodeOffScreen(x, y, width, height, buffer, length);
    }
    pc::FarFree(buffer);
    return result;
}
