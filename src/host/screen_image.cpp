#include "host/screen_image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gfx/data/artwork.h"
#include "host/output_file.h"

namespace host {

namespace {

constexpr uint8_t kGlyphLeftBit = 0x80;

}  // namespace

const std::array<uint8_t, kTextPaletteColours * 3>& TextPalette() {
    // The colours of a VGA's text modes: the dark eight at two thirds, the bright eight with
    // a third added, and brown in place of dark yellow.
    static const std::array<uint8_t, kTextPaletteColours* 3> palette = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA,
        0xAA, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA,
        0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF,
        0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,
    };
    return palette;
}

ScreenImage RenderTextConsole(const std::array<uint16_t, pc::kTextColumns * pc::kTextRows>& cells) {
    ScreenImage image;
    image.width = kConsoleWidth;
    image.height = kConsoleHeight;
    image.indices.assign(static_cast<size_t>(image.width) * image.height, 0);
    image.palette.assign(TextPalette().begin(), TextPalette().end());
    for (uint8_t row = 0; row < pc::kTextRows; ++row) {
        for (uint8_t column = 0; column < pc::kTextColumns; ++column) {
            const uint16_t cell = cells[row * pc::kTextColumns + column];
            const uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
            const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
            const uint8_t foreground = attribute & 0x0F;
            // Bit 7 is blinking, not a bright background.
            const uint8_t background = (attribute >> 4) & 0x07;
            for (uint8_t y = 0; y < kFontHeight; ++y) {
                const uint8_t bits = kFontGlyphs[ch * kFontHeight + y];
                uint8_t* out =
                    &image.indices[(static_cast<size_t>(row) * kFontHeight + y) * image.width +
                                   static_cast<size_t>(column) * kFontGlyphWidth];
                for (uint8_t x = 0; x < kFontGlyphWidth; ++x) {
                    out[x] = (bits & (kGlyphLeftBit >> x)) != 0 ? foreground : background;
                }
            }
        }
    }
    return image;
}

ScreenImage CaptureGraphics(const pc::Video& video) {
    ScreenImage image;
    CaptureGraphics(video, image);
    return image;
}

void CaptureGraphics(const pc::Video& video, ScreenImage& image) {
    image.width = video.Width();
    image.height = video.Height();
    video.Render(image.indices);
    image.indices.resize(static_cast<size_t>(image.width) * image.height, 0);
    image.palette.resize(video.Dac().size());
    std::transform(video.Dac().begin(), video.Dac().end(), image.palette.begin(), ScaleDac);
}

ScreenImage CaptureScreen(const pc::Video& video) {
    if (video.IsTextMode()) {
        return RenderTextConsole(video.TextCells());
    }
    return CaptureGraphics(video);
}

bool DacIsBlack(const pc::Video& video) {
    return std::all_of(video.Dac().begin(), video.Dac().end(), [](uint8_t v) { return v == 0; });
}

namespace {

// The caller reports what went wrong, once, in its own words.
[[noreturn]] void QuietPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void QuietPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp back to the setjmp below. Nothing in this frame has a
// destructor or changes after the setjmp, so the jump skips nothing and clobbers nothing;
// the palette and the row table are made by the caller.
bool WritePngRows(std::FILE* file, uint32_t width, uint32_t height, png_color* colours,
                  int colourCount, png_bytep* rows, const char** why) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
    if (png == nullptr) {
        *why = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *why = "libpng could not start";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        *why = "libpng failed to write it";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colourCount);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePngFile(std::FILE* file, const ScreenImage& image, std::string& why) {
    std::vector<png_color> colours(image.Colours());
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] =
            png_color{image.palette[i * 3], image.palette[i * 3 + 1], image.palette[i * 3 + 2]};
    }
    std::vector<png_bytep> rows(image.height);
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng takes non-const row pointers even for writing.
        rows[y] = const_cast<png_bytep>(&image.indices[y * image.width]);
    }
    const char* reason = "";
    const bool written = WritePngRows(file, image.width, image.height, colours.data(),
                                      static_cast<int>(colours.size()), rows.data(), &reason);
    if (!written) {
        why = reason;
    }
    return written;
}

}  // namespace

std::string WritePng(const std::string& path, const ScreenImage& image) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (image.width == 0 || image.height == 0 || image.indices.size() != pixels ||
        image.Colours() == 0 || image.Colours() > 256) {
        return "cannot write screenshot '" + path + "': the picture is empty or malformed";
    }
    std::string error;
    const std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (file == nullptr) {
        return "cannot write screenshot '" + path + "': " + error;
    }
    std::string why;
    if (!WritePngFile(file->Stream(), image, why)) {
        // The file is removed only when it is our own, beside the target.
        const std::string writeError = file->WriteError();
        return "cannot write screenshot '" + path + "': " + (writeError.empty() ? why : writeError);
    }
    error = file->Commit();
    if (!error.empty()) {
        return "cannot write screenshot '" + path + "': " + error;
    }
    return {};
}

}  // namespace host
