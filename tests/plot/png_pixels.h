#pragma once
// A PNG read back into RGB pixels, for the tests that look at what a plot drew.

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace plot_test {

struct Rgb8 {
    int r, g, b;
};

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Rgb8 At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    bool Near(int x, int y, Rgb8 c, int tolerance) const {
        const Rgb8 p = At(x, y);
        return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
               std::abs(p.b - c.b) <= tolerance;
    }
};

// Empty (width 0) when the bytes are no PNG.
inline Pixels ReadPng(const std::string& bytes) {
    Pixels out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

}  // namespace plot_test
