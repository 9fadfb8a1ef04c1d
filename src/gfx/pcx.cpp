#include "gfx/pcx.h"

#include <cstring>

#include "gfx/dos_file.h"
#include "gfx/draw.h"
#include "gfx/files.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen_rows.h"
#include "gfx/vfx.h"
#include "pc/services.h"

namespace {

using gfxfile::OpenFile;

enum : uint8_t {
    kManufacturerAt = 0,
    kVersionAt = 1,
    kEncodingAt = 2,
    kBitsAt = 3,
    kXMinAt = 4,
    kYMinAt = 6,
    kXMaxAt = 8,
    kYMaxAt = 10,
    kPlanesAt = 65,
    kLineBytesAt = 66,
};
enum : uint8_t { kManufacturer = 10, kVersion = 5, kRunLength = 1, kBits = 8, kPlanes = 1 };
// A byte above this is a run: its low six bits count the byte that follows.
constexpr uint8_t kRunMark = 191;
constexpr uint8_t kRunCountMask = 0x3F;

uint16_t Word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// Finds the palette marker from the 769th byte before the end onwards and reads what
// follows it into PaletteTable, each component divided by 4. False when there is no
// marker; the table is then left as it was.
bool ReadPalette(OpenFile& file) {
    uint8_t tail[kPcxPaletteTailBytes];
    const int32_t length = file.Length(0);
    int32_t from = length - kPcxPaletteTailBytes;
    if (from < kPcxDataStart) {
        from = kPcxDataStart;
    }
    if (length <= from) {
        return false;
    }
    file.Seek(static_cast<uint32_t>(from));
    const uint32_t got = file.Read(tail, static_cast<uint32_t>(length - from));
    for (uint32_t i = 0; i < got; ++i) {
        if (tail[i] == kPcxPaletteMarker) {
            // A marker found late gives a short palette; the rest of the table stays.
            for (uint32_t k = i + 1; k < got; ++k) {
                PaletteTable[k - i - 1] = static_cast<uint8_t>(tail[k] >> 2);
            }
            return true;
        }
    }
    return false;
}

// The run-length decoding of the lines from byte 128, read in pieces through TmpBuffer.
// Next gives runs (a pixel value and a count) until the file ends; a run whose value byte
// is missing ends it too.
class RunReader {
  public:
    explicit RunReader(OpenFile& file) : file_(file) { file_.Seek(kPcxDataStart); }

    bool Next(uint8_t& value, uint8_t& count) {
        uint8_t byte = 0;
        if (!Byte(byte)) {
            return false;
        }
        if (byte <= kRunMark) {
            value = byte;
            count = 1;
            return true;
        }
        count = byte & kRunCountMask;
        return Byte(value);
    }

  private:
    bool Byte(uint8_t& byte) {
        if (at_ == filled_) {
            filled_ = static_cast<uint16_t>(file_.Read(TmpBuffer, kPcxReadBytes));
            at_ = 0;
            if (filled_ == 0) {
                return false;
            }
        }
        byte = TmpBuffer[at_++];
        return true;
    }

    OpenFile& file_;
    uint16_t at_ = 0;
    uint16_t filled_ = 0;
};

}  // namespace

void ResetPcxState() {
    PcxLastX = 0;
    PcxLastY = 0;
    PcxLineBytes = 0;
    PcxViewX = 0;
    PcxViewY = 0;
}

int16_t PcxInfo(const char* path) {
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        return kPcxNoFile;
    }
    auto* header = static_cast<uint8_t*>(pc::FarMalloc(kPcxHeaderBytes));
    if (header == nullptr) {
        file.Close();
        ShowMessageBox("No memory to PCX header", kBoxFatal);
        return kPcxNoFile;
    }
    // A file shorter than the header reads as zeros where it ends.
    std::memset(header, 0, kPcxHeaderBytes);
    file.Read(header, kPcxHeaderBytes);
    int16_t result = kPcxFits;
    if (header[kManufacturerAt] != kManufacturer) {
        result = kPcxNotPcx;
    } else if (header[kVersionAt] != kVersion) {
        result = kPcxNotVersion5;
    } else if (header[kEncodingAt] != kRunLength) {
        result = kPcxNotRunLength;
    } else if (header[kBitsAt] != kBits) {
        result = kPcxNot8Bits;
    } else if (header[kPlanesAt] != kPlanes) {
        result = kPcxNotOnePlane;
    } else {
        const uint16_t xMin = Word(header + kXMinAt);
        const uint16_t yMin = Word(header + kYMinAt);
        const uint16_t xMax = Word(header + kXMaxAt);
        const uint16_t yMax = Word(header + kYMaxAt);
        // The differences are 16-bit: a maximum below its minimum wraps to a large size,
        // which the decoders bound by the data and the line length.
        const auto spanX = static_cast<uint16_t>(xMax - xMin);
        PcxLineBytes = Word(header + kLineBytesAt);
        PcxLastX = spanX;
        if (PcxLineBytes > 0 && static_cast<uint16_t>(PcxLineBytes - 1) < PcxLastX) {
            PcxLastX = static_cast<uint16_t>(PcxLineBytes - 1);
        }
        PcxLastY = static_cast<uint16_t>(yMax - yMin);
        int16_t origin = kPcxFits;
        if (xMin != 0) {
            origin = kPcxFitsXOrigin;
        }
        if (yMin != 0) {
            origin = kPcxFitsYOrigin;
        }
        if (!ReadPalette(file)) {
            result = kPcxNotPcx;
        } else if (PcxLineBytes > ScreenWidth) {
            result = kPcxLinesTooLong;
        } else if (PcxLastY > MaxY) {
            result = kPcxTaller;
        } else if (spanX > MaxX) {
            result = kPcxWider;
        } else {
            result = origin;
        }
    }
    pc::FarFree(header);
    return result;
}

int16_t ShowPcx(Rect rect, const char* path) {
    if (PcxInfo(path) < 0) {
        return -2;
    }
    if (PcxLineBytes > kPcxMaxLineBytes) {
        ShowMessageBox("Too big PCX file...", kBoxError);
        return -3;
    }
    const auto lastColumns = static_cast<uint16_t>(PcxLastX + 1);
    const auto lastLines = static_cast<uint16_t>(PcxLastY + 1);
    if (rect.width > lastColumns) {
        rect.width = lastColumns;
    }
    if (rect.height > lastLines) {
        rect.height = lastLines;
    }
    if (uint32_t{PcxViewY} + rect.height > lastLines) {
        PcxViewY = static_cast<uint16_t>(PcxLastY - rect.height + 1);
    }
    if (uint32_t{PcxViewX} + rect.width > lastColumns) {
        PcxViewX = static_cast<uint16_t>(PcxLastX - rect.width + 1);
    }
    OpenFile file(path, pc::FileMode::Read);
    if (!file.IsOpen()) {
        ShowMessageBox("PCX file not found...", kBoxError);
        return -1;
    }
    auto* line = static_cast<uint8_t*>(pc::FarMalloc(kPcxLineBufferBytes));
    if (line == nullptr) {
        file.Close();
        ShowMessageBox("No memory on TMP_PCX buffer", kBoxFatal);
        return -1;
    }
    const uint8_t kept = DrawColor;
    ReadPalette(file);
    if (VfxLoadsPalette != 0) {
        SetPalette(PaletteTable);
    }
    // The view lies inside the line (PcxLastX is below PcxLineBytes), and a line of no
    // bytes has nothing to show.
    const bool drawable = PcxLineBytes > 0 && rect.height > 0;
    RunReader runs(file);
    uint16_t filled = 0;  // pixels of the current line
    uint32_t lineNo = 0;  // completed lines
    uint16_t drawn = 0;
    uint8_t value = 0;
    uint8_t count = 0;
    while (drawable && drawn < rect.height && runs.Next(value, count)) {
        uint16_t n = count;
        while (n > 0 && drawn < rect.height) {
            // The run fills the current line and may go on into the next.
            const auto room = static_cast<uint16_t>(PcxLineBytes - filled);
            const uint16_t part = n < room ? n : room;
            std::memset(line + filled, value, part);
            filled = static_cast<uint16_t>(filled + part);
            n = static_cast<uint16_t>(n - part);
            if (filled < PcxLineBytes) {
                continue;
            }
            filled = 0;
            if (lineNo >= PcxViewY) {
                PutRowClipped(rect.x, int32_t{rect.y} + drawn, line + PcxViewX, rect.width);
                ++drawn;
            }
            ++lineNo;
        }
    }
    pc::FarFree(line);
    DrawColor = kept;
    ScreenDirty = 1;
    return 0;
}

int16_t LoadPcx(const char* path) {
    return ShowPcx(ScreenRect, path);
}

int16_t PcxToPix(const char* pcxPath, const char* pixPath) {
    OpenFile pcx(pcxPath, pc::FileMode::Read);
    if (!pcx.IsOpen()) {
        ShowMessageBox("PCX file not found...", kBoxError);
        return -1;
    }
    if (PcxInfo(pcxPath) < 0) {
        return -2;
    }
    OpenFile pix(pixPath, pc::FileMode::ReadWrite);
    if (!pix.IsOpen()) {
        ShowMessageBox("PIX file not created...", kBoxError);
        return -3;
    }
    const uint16_t w = PcxLineBytes;
    const auto h = static_cast<uint16_t>(PcxLastY + 1);
    const uint8_t header[kImageHeaderBytes] = {
        static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
        static_cast<uint8_t>(h >> 8)};
    pix.Write(header, kImageHeaderBytes);
    ReadPalette(pcx);
    // Decoded pixels are gathered and written in pieces.
    uint8_t out[32768];
    uint16_t pending = 0;
    uint32_t left = uint32_t{w} * h;
    RunReader runs(pcx);
    uint8_t value = 0;
    uint8_t count = 0;
    while (left > 0 && runs.Next(value, count)) {
        uint32_t n = count < left ? count : left;
        left -= n;
        while (n > 0) {
            const uint32_t room = sizeof out - pending;
            const uint32_t part = n < room ? n : room;
            std::memset(out + pending, value, part);
            pending = static_cast<uint16_t>(pending + part);
            n -= part;
            if (pending == sizeof out) {
                pix.Write(out, pending);
                pending = 0;
            }
        }
        if (pix.Failed()) {
            break;  // the disk is full: the rest would not be written either
        }
    }
    pix.Write(out, pending);
    // A write that failed (a full disk) leaves no image file of the picture.
    if (!pix.EndHere()) {
        pix.Close();
        ShowMessageBox("PIX file not created...", kBoxError);
        return -3;
    }
    return 0;
}
