#include "gfx/vfx.h"

#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "pc/services.h"

namespace {

uint16_t Word(const uint8_t (&bytes)[2]) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The decoding of one picture: the cursor walks the picture's rectangle in row order.
class Decoder {
  public:
    Decoder(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const uint8_t* data,
            uint16_t length)
        : x_(x),
          right_(static_cast<uint16_t>(x + width - 1)),
          bottom_(static_cast<uint16_t>(y + height - 1)),
          cx_(x),
          cy_(y),
          data_(data),
          length_(length) {}

    int16_t Run() {
        while (i_ < length_) {
            if (GetPixel(cx_, cy_) != kVfxUnpainted) {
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
                cx_ = static_cast<uint16_t>(cx_ + n);
                return true;
            }
            case VfxCommand::Run:
                if (!HasOperands(1)) {
                    return false;
                }
                DrawColor = data_[i_++];
                Fill(n, 1);
                cx_ = static_cast<uint16_t>(cx_ + n);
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
            PutPixel(cx_, cy_);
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
                if (GetPixel(cx_, cy_) == kVfxUnpainted) {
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
    void Fill(uint16_t width, uint16_t rows) {
        const auto room = static_cast<uint16_t>(right_ - cx_ + 1);
        const auto roomRows = static_cast<uint16_t>(bottom_ - cy_ + 1);
        if (width > room) {
            width = room;
        }
        if (rows > roomRows) {
            rows = roomRows;
        }
        if (width == 0) {
            return;
        }
        if (rows == 1) {
            HLine(cx_, cy_, width);
        } else {
            FillBox(cx_, cy_, width, rows);
        }
    }

    uint16_t x_;
    uint16_t right_;
    uint16_t bottom_;
    uint16_t cx_;
    uint16_t cy_;
    const uint8_t* data_;
    uint16_t length_;
    uint16_t i_ = 0;
    int16_t result_ = kVfxIncomplete;
};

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

    // A picture is drawn inside the screen; what lies beyond its edges is cut off, so that
    // no pixel lands outside it.
    const uint16_t fitWidth = x < ScreenWidth ? static_cast<uint16_t>(ScreenWidth - x) : 0;
    const uint16_t fitHeight = y < ScreenHeight ? static_cast<uint16_t>(ScreenHeight - y) : 0;
    const uint16_t w = width < fitWidth ? width : fitWidth;
    const uint16_t h = height < fitHeight ? height : fitHeight;

    DrawColor = kVfxUnpainted;
    FillBox(x, y, w, h);
    if (VfxLoadsPalette != 0) {
        SetPalette(PaletteTable);
    }
    int16_t result = kVfxIncomplete;
    if (w > 0 && h > 0) {
        result = Decoder(x, y, w, h, buffer, length).Run();
    }
    pc::FarFree(buffer);
    return result;
}
