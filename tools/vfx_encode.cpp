// vfx_encode: turns an indexed PNG into a VFX picture.
// Usage: vfx_encode <picture.png> <out.vfx> [<source dump>]
//
// The VFX decoder first fills the picture's rectangle with colour 255 and then lets every
// command paint the next pixels that still hold 255, so pixels painted by a rectangle are
// skipped when the scan reaches them later. The encoder runs the same model: it keeps a map
// of painted pixels and a cursor on the first unpainted pixel in row order, and at every
// cursor position picks the command that paints the most pixels per byte: a filled
// rectangle (3 bytes), a horizontal run (2 bytes) or literal pixels (1 byte each plus 1 per
// 63). The picture's last pixel is always painted by a literal: after it the decoder finds
// no unpainted pixel before the bottom row ends and stops there, without ever looking at the
// screen below the picture. The end command follows for decoders that count on it.
//
// The optional source dump holds what the encoder read (width, height and palette count as
// 16-bit little-endian words, the 6-bit palette, the pixels), so that a test can check the
// decoded picture against it without reading PNG files itself.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "indexed_png.h"

namespace {

constexpr uint8_t kUnpainted = 255;      // the decoder's marker; pictures use colours 0-254
constexpr size_t kMaxDataBytes = 65500;  // the decoder's command buffer
constexpr int kMaxCount = 63;            // six bits of count in a command byte
constexpr int kMaxRectRows = 255;

enum Command : uint8_t { kLiteral = 0x00, kRectangle = 0x40, kRun = 0xC0 };

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "vfx_encode: %s\n", message.c_str());
    std::exit(1);
}

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

class Encoder {
  public:
    explicit Encoder(const IndexedPicture& picture)
        : width_(static_cast<int>(picture.width)),
          height_(static_cast<int>(picture.height)),
          pixels_(picture.pixels),
          painted_(pixels_.size(), false) {}

    std::vector<uint8_t> Encode() {
        const size_t total = pixels_.size();
        size_t cursor = 0;
        while (cursor < total) {
            const int x = static_cast<int>(cursor % width_), y = static_cast<int>(cursor / width_);
            const uint8_t colour = pixels_[cursor];
            int runLength = 0;
            while (runLength < kMaxCount && x + runLength < width_ &&
                   Paintable(x + runLength, y, colour)) {
                ++runLength;
            }
            // The widest rectangle is not always the largest: try every width up to the run.
            int rectWidth = 0, rectRows = 0;
            int rows = kMaxRectRows;
            for (int w = 1; w <= runLength; ++w) {
                int h = 0;
                while (h < rows && y + h < height_ && Paintable(x + w - 1, y + h, colour)) {
                    ++h;
                }
                rows = h;
                if (h >= 2 && w * h >= rectWidth * rectRows) {
                    rectWidth = w;
                    rectRows = h;
                }
            }
            // Pixels per byte: a literal pixel costs a little over one byte, and a run or
            // rectangle in the middle of literals also costs the literal command it splits.
            const double literalPerByte = literal_.empty() ? 1.0 : 0.75;
            const double runPerByte = runLength / 2.0 * literalPerByte;
            const double rectPerByte = rectWidth * rectRows / 3.0 * literalPerByte;
            if (rectPerByte > 1.0 && rectPerByte >= runPerByte) {
                FlushLiteral();
                Emit({static_cast<uint8_t>(kRectangle | rectWidth), static_cast<uint8_t>(rectRows),
                      colour});
                Paint(x, y, rectWidth, rectRows);
                ++rectangles_;
                cursor = NextUnpainted(cursor + rectWidth);
            } else if (runPerByte > 1.0) {
                FlushLiteral();
                Emit({static_cast<uint8_t>(kRun | runLength), colour});
                Paint(x, y, runLength, 1);
                ++runs_;
                cursor = NextUnpainted(cursor + runLength);
            } else {
                literal_.push_back(colour);
                painted_[cursor] = true;
                ++literalPixels_;
                if (literal_.size() == kMaxCount) {
                    FlushLiteral();
                }
                cursor = NextUnpainted(cursor + 1);
            }
        }
        FlushLiteral();
        data_.push_back(0x00);  // the end command
        return data_;
    }

    std::string Summary() const {
        return std::to_string(rectangles_) + " rectangles, " + std::to_string(runs_) + " runs, " +
               std::to_string(literalPixels_) + " literal pixels";
    }

  private:
    // The last pixel is kept for a literal (see the top of this file).
    bool Paintable(int x, int y, uint8_t colour) const {
        const size_t i = static_cast<size_t>(y) * width_ + x;
        return !painted_[i] && pixels_[i] == colour && i + 1 != pixels_.size();
    }

    void Paint(int x, int y, int w, int h) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                painted_[static_cast<size_t>(y + r) * width_ + x + c] = true;
            }
        }
    }

    size_t NextUnpainted(size_t i) const {
        while (i < painted_.size() && painted_[i]) {
            ++i;
        }
        return i;
    }

    void Emit(std::initializer_list<uint8_t> bytes) { data_.insert(data_.end(), bytes); }

    void FlushLiteral() {
        if (literal_.empty()) {
            return;
        }
        data_.push_back(static_cast<uint8_t>(kLiteral | literal_.size()));
        data_.insert(data_.end(), literal_.begin(), literal_.end());
        literal_.clear();
    }

    int width_;
    int height_;
    const std::vector<uint8_t>& pixels_;
    std::vector<bool> painted_;
    std::vector<uint8_t> literal_;
    std::vector<uint8_t> data_;
    int rectangles_ = 0, runs_ = 0, literalPixels_ = 0;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        Fail(path + ": cannot write");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        Fail("usage: vfx_encode <picture.png> <out.vfx> [<source dump>]");
    }
    IndexedPicture picture;
    const std::string error = ReadIndexedPng(argv[1], picture);
    if (!error.empty()) {
        Fail(error);
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > 0xFFFF ||
        picture.height > 0xFFFF) {
        Fail(std::string(argv[1]) + ": picture size out of range");
    }
    // Entry 255 is the decoder's "not yet painted" marker, so it may exist in the file's
    // palette only if no pixel uses it; it is not written.
    size_t colours = picture.colours.size();
    for (const uint8_t p : picture.pixels) {
        if (p == kUnpainted) {
            Fail(std::string(argv[1]) + ": colour 255 is reserved; use colours 0-254");
        }
        if (p >= colours) {
            Fail(std::string(argv[1]) + ": a pixel uses an index beyond the palette");
        }
    }
    colours = std::min<size_t>(colours, kUnpainted);

    std::vector<uint8_t> palette;
    for (size_t i = 0; i < colours; ++i) {
        for (const uint8_t c : picture.colours[i]) {
            palette.push_back(ByteToDac(c));
        }
    }
    Encoder encoder(picture);
    const std::vector<uint8_t> data = encoder.Encode();
    if (data.size() > kMaxDataBytes) {
        Fail(std::string(argv[1]) + ": " + std::to_string(data.size()) +
             " bytes of commands, more than 65500; use fewer colours or a smaller picture");
    }

    std::vector<uint8_t> file;
    PutWord(file, picture.width);
    PutWord(file, picture.height);
    PutWord(file, static_cast<uint32_t>(data.size()));
    file.push_back(static_cast<uint8_t>(colours));
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), data.begin(), data.end());
    WriteFile(argv[2], file);

    if (argc == 4) {
        std::vector<uint8_t> dump;
        PutWord(dump, picture.width);
        PutWord(dump, picture.height);
        PutWord(dump, static_cast<uint32_t>(colours));
        dump.insert(dump.end(), palette.begin(), palette.end());
        dump.insert(dump.end(), picture.pixels.begin(), picture.pixels.end());
        WriteFile(argv[3], dump);
    }
    std::printf("vfx_encode: %s: %u x %u, %zu colours, %zu bytes of commands (%s)\n", argv[2],
                picture.width, picture.height, colours, data.size(), encoder.Summary().c_str());
    return 0;
}
