#include "indexed_png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string ReadIndexedPng(const std::string& path, IndexedPicture& picture) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return path + ": cannot open";
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return path + ": out of memory";
    }
    // libpng reports damage by jumping back here; nothing below owns memory across the jump
    // except the picture, which the caller discards on failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return path + ": damaged PNG";
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return path + ": not an indexed (palette) PNG";
    }
    // Pixels of 1, 2 or 4 bits are widened to one byte each; the indices stay as they are.
    png_set_packing(png);
    png_read_update_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    picture.colours.clear();
    for (int i = 0; i < count; ++i) {
        picture.colours.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    std::vector<png_bytep> rows(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        rows[y] = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

std::string WriteIndexedPng(const std::string& path, const IndexedPicture& picture) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return path + ": cannot create";
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return path + ": out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return path + ": write failed";
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const auto& c : picture.colours) {
        colours.push_back({c[0], c[1], c[2]});
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (uint32_t y = 0; y < picture.height; ++y) {
        png_write_row(png, picture.pixels.data() + static_cast<size_t>(y) * picture.width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}
