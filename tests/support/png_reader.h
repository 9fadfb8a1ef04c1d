#pragma once
// Reads a PNG back with libpng, as it is on disc: header fields, palette and the raw index
// rows, for checks of what the host and the tools wrote and for the golden-image checks.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

struct PngFile {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = -1;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;  // width x height bytes, for 8-bit images

    uint8_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

inline PngFile ReadPng(const std::string& path) {
    PngFile out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        out.ok = false;
        return out;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        out.palette.assign(colours, colours + count);
    }
    if (out.bitDepth == 8) {
        out.pixels.resize(static_cast<size_t>(out.width) * out.height);
        rows.resize(out.height);
        for (uint32_t y = 0; y < out.height; ++y) {
            rows[y] = &out.pixels[static_cast<size_t>(y) * out.width];
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.ok = true;
    return out;
}

}  // namespace testing_support
