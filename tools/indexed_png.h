#pragma once
// Reading and writing of palette-indexed PNG files, shared by the artwork tools. The tools
// run on the build host, never inside the program, so they may use files directly.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IndexedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;                  // width * height palette indices, rows top down
    std::vector<std::array<uint8_t, 3>> colours;  // the file's palette, 8-bit R, G, B
};

// The largest picture a reader takes; libpng's own limit is 1,000,000 each way.
struct PngLimits {
    uint32_t maxWidth = 1000000;
    uint32_t maxHeight = 1000000;
};

// Reads an indexed (palette) PNG of any bit depth into one index byte per pixel. The size in
// the header is checked against the limits before anything of the picture's size is
// allocated. Returns an empty string on success, else a message saying what is wrong with
// the file (libpng's own reason in brackets); libpng writes nothing to stderr.
std::string ReadIndexedPng(const std::string& path, IndexedPicture& picture);
std::string ReadIndexedPng(const std::string& path, IndexedPicture& picture,
                           const PngLimits& limits);

// Writes an 8-bit indexed PNG, for looking at tables and for making source images. The
// stream form writes to an open file and answers libpng's reason on failure, without a name.
std::string WriteIndexedPng(const std::string& path, const IndexedPicture& picture);
std::string WriteIndexedPng(std::FILE* file, const IndexedPicture& picture);

// The DAC holds 6-bit components; PNG files hold 8-bit ones. These two conversions are each
// other's inverse on the 64 values a DAC component can take.
constexpr uint8_t DacToByte(uint8_t dac) {
    return static_cast<uint8_t>((dac * 255 + 31) / 63);
}
constexpr uint8_t ByteToDac(uint8_t value) {
    return static_cast<uint8_t>((value * 63 + 127) / 255);
}
