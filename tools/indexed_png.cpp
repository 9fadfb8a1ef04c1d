/*
 * Reads and writes palette-indexed PNG files through libpng, turning its jumping errors into
 * returned strings. Both directions share one PngCall between short step functions, and a step
 * that answers false sends the caller to release libpng's structures and report the reason kept in
 * that PngCall. Reading must go in order: header, checks of type and size, row setup, buffers,
 * pixels. Writing first builds the palette and row pointers, then hands everything to a single
 * step.
 */
#include "indexed_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports an error by calling back and jumping to the setjmp of the call that is
// running. The message is kept for ours, and nothing of libpng's own reaches stderr.
struct PngCall {
    // Nothing here frees these two: once they are created, each way out of the caller has to pass
    // through a png_destroy call.
    png_structp png = nullptr;
    png_infop info = nullptr;
    // A fixed array, so keeping a message allocates nothing just before the jump. Longer messages
    // are cut to 159 characters, and an empty string means no reason was given.
    char why[160] = {};
};

// libpng requires that its error callback does not return, hence the jump. The PngCall comes back
// through the error pointer given when the structure was created.
[[noreturn]] void KeepPngError(png_structp png, png_const_charp message) {
    auto* call = static_cast<PngCall*>(png_get_error_ptr(png));
    std::snprintf(call->why, sizeof call->why, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}
void DropPngWarning(png_structp, png_const_charp) {}

// Each step that libpng may jump out of runs in a function of its own that holds nothing
// with a destructor and changes no local after its setjmp: the jump then skips nothing. The
// vectors are made by the callers, between the steps.

bool ReadHeaderChunks(PngCall& call, std::FILE* file) {
    // setjmp answers 0 when called directly and 1 when KeepPngError jumps back, so this branch
    // runs only after an error in the calls below.
    if (setjmp(png_jmpbuf(call.png)) != 0) {
        return false;
    }
    png_init_io(call.png, file);
    png_read_info(call.png, call.info);
    return true;
}

bool StartRows(PngCall& call) {
    if (setjmp(png_jmpbuf(call.png)) != 0) {
        return false;
    }
    // Pixels of 1, 2 or 4 bits are widened to one byte each; the indices stay as they are.
    png_set_packing(call.png);
    // Applies the packing to the row layout. A 4-bit picture 5 pixels wide has 3-byte rows in the
    // file but 5-byte rows from here on, which is what the caller's width-sized rows rely on.
    png_read_update_info(call.png, call.info);
    return true;
}

bool ReadRows(PngCall& call, png_bytepp rows) {
    if (setjmp(png_jmpbuf(call.png)) != 0) {
        return false;
    }
    png_read_image(call.png, rows);
    // Reads on to the end of the file's chunks, so damage after the last row can still fail the
    // read.
    png_read_end(call.png, nullptr);
    return true;
}

bool WriteRows(PngCall& call, std::FILE* file, const IndexedPicture& picture,
               const png_color* colours, png_bytepp rows) {
    if (setjmp(png_jmpbuf(call.png)) != 0) {
        return false;
    }
    png_init_io(call.png, file);
    png_set_IHDR(call.png, call.info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // More than 256 colours is an error to libpng at this depth, and it ends in the false above.
    png_set_PLTE(call.png, call.info, colours, static_cast<int>(picture.colours.size()));
    png_write_info(call.png, call.info);
    png_write_image(call.png, rows);
    png_write_end(call.png, nullptr);
    return true;
}

std::string Damaged(const std::string& path, const PngCall& call) {
    return path + ": damaged PNG" + (call.why[0] != '\0' ? std::string(" (") + call.why + ")" : "");
}

}  // namespace

std::string ReadIndexedPng(const std::string& path, IndexedPicture& picture) {
    return ReadIndexedPng(path, picture, PngLimits{});
}

std::string ReadIndexedPng(const std::string& path, IndexedPicture& picture,
                           const PngLimits& limits) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return path + ": cannot open";
    }
    PngCall call;
    call.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &call, KeepPngError, DropPngWarning);
    call.info = call.png != nullptr ? png_create_info_struct(call.png) : nullptr;
    if (call.info == nullptr) {
        png_destroy_read_struct(&call.png, nullptr, nullptr);
        return path + ": out of memory";
    }
    // Releases both structures and passes the message through; the message is built before the
    // call, while the PngCall is intact.
    const auto fail = [&call](std::string message) {
        png_destroy_read_struct(&call.png, &call.info, nullptr);
        return message;
    };
    if (!ReadHeaderChunks(call, file.get())) {
        return fail(Damaged(path, call));
    }
    if (png_get_color_type(call.png, call.info) != PNG_COLOR_TYPE_PALETTE) {
        return fail(path + ": not an indexed (palette) PNG");
    }
    // The size is checked from the header, before anything of the picture's size is made.
    const uint32_t width = png_get_image_width(call.png, call.info);
    const uint32_t height = png_get_image_height(call.png, call.info);
    // The limits are inclusive: with 640 x 480, a picture of exactly that size passes and one 641
    // wide is refused.
    if (width > limits.maxWidth || height > limits.maxHeight) {
        return fail(path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                    " is larger than " + std::to_string(limits.maxWidth) + " x " +
                    std::to_string(limits.maxHeight));
    }
    if (!StartRows(call)) {
        return fail(Damaged(path, call));
    }
    // Failures before this point leave the caller's picture untouched; a failure in ReadRows
    // leaves it partly filled.
    picture.width = width;
    picture.height = height;
    png_colorp colours = nullptr;
    int count = 0;
    // The entries belong to libpng's structures, so they are copied out before those are
    // destroyed.
    png_get_PLTE(call.png, call.info, &colours, &count);
    picture.colours.clear();
    for (int i = 0; i < count; ++i) {
        picture.colours.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = picture.pixels.data() + static_cast<size_t>(y) * width;
    }
    if (!ReadRows(call, rows.data())) {
        return fail(Damaged(path, call));
    }
    // Success leaves this way too: the empty message means no error, and the structures still get
    // released.
    return fail({});
}

// The stream stays open and remains the caller's. The pixels must hold width * height bytes,
// because the row pointers are computed from those two numbers alone.
std::string WriteIndexedPng(std::FILE* file, const IndexedPicture& picture) {
    PngCall call;
    call.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &call, KeepPngError, DropPngWarning);
    call.info = call.png != nullptr ? png_create_info_struct(call.png) : nullptr;
    if (call.info == nullptr) {
        png_destroy_write_struct(&call.png, nullptr);
        return "out of memory";
    }
    std::vector<png_color> colours;
    for (const auto& c : picture.colours) {
        colours.push_back({c[0], c[1], c[2]});
    }
    std::vector<png_bytep> rows(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        // libpng takes non-const row pointers even for writing.
        rows[y] =
            const_cast<png_bytep>(picture.pixels.data() + static_cast<size_t>(y) * picture.width);
    }
    const bool written = WriteRows(call, file, picture, colours.data(), rows.data());
    png_destroy_write_struct(&call.png, &call.info);
    if (!written) {
        return call.why[0] != '\0' ? call.why : "write failed";
    }
    return {};
}

std::string WriteIndexedPng(const std::string& path, const IndexedPicture& picture) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return path + ": cannot create";
    }
    const std::string why = WriteIndexedPng(file.get(), picture);
    if (!why.empty()) {
        return path + ": " + why;
    }
    // Buffered data may reach the disk only on closing, so the result of fclose counts as part of
    // the write. release() keeps the deleter from closing the file a second time.
    return std::fclose(file.release()) == 0 ? std::string{} : path + ": write failed";
}
