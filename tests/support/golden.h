#pragma once
// Golden-image checks of screenshots: an indexed PNG compared index by index and colour by
// colour with tests/golden/NAME.png. On a mismatch the actual and the expected picture are
// written side by side into golden-diff/ of the build tree, with a picture that marks the
// differing pixels, so the difference can be seen. With TREVIK_UPDATE_GOLDENS=1 in the
// environment the actual picture replaces the golden instead (see tests/golden/README.md).

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/png_reader.h"

namespace testing_support {

inline std::filesystem::path GoldenPath(const std::string& name) {
    return std::filesystem::path(TREVIK_SOURCE_DIR) / "tests" / "golden" / (name + ".png");
}

inline std::filesystem::path GoldenDiffDirectory() {
    return std::filesystem::path(TREVIK_BINARY_DIR) / "golden-diff";
}

inline bool UpdatingGoldens() {
    const char* value = std::getenv("TREVIK_UPDATE_GOLDENS");
    return value != nullptr && std::string(value) == "1";
}

// Writes an 8-bit indexed PNG; false when the file cannot be written.
inline bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height,
                            const std::vector<png_color>& palette,
                            const std::vector<uint8_t>& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        // libpng takes non-const row pointers even for writing.
        rows[y] = const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * width]);
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace golden_detail {

// Grey levels 0 to 127 of the marking picture show the expected picture darkened; this
// entry marks a differing pixel.
constexpr uint8_t kDiffMark = 255;
constexpr uint8_t kDiffGreyLevels = 128;

inline png_color ColourOf(const PngFile& png, uint8_t index) {
    return index < png.palette.size() ? png.palette[index] : png_color{0, 0, 0};
}

inline bool SameColour(const png_color& a, const png_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The expected picture in dim greys with every differing pixel (index or colour) in red.
inline bool WriteDiffPicture(const std::string& path, const PngFile& actual,
                             const PngFile& expected) {
    std::vector<png_color> palette(256, png_color{0, 0, 0});
    for (uint16_t level = 0; level < kDiffGreyLevels; ++level) {
        const auto v = static_cast<png_byte>(level);
        palette[level] = png_color{v, v, v};
    }
    palette[kDiffMark] = png_color{255, 0, 0};
    std::vector<uint8_t> pixels(expected.pixels.size());
    for (size_t k = 0; k < pixels.size(); ++k) {
        const png_color e = ColourOf(expected, expected.pixels[k]);
        const png_color a = ColourOf(actual, actual.pixels[k]);
        if (actual.pixels[k] != expected.pixels[k] || !SameColour(a, e)) {
            pixels[k] = kDiffMark;
        } else {
            // Luminance on the 0-255 scale, halved into the grey levels.
            pixels[k] = static_cast<uint8_t>((e.red * 2 + e.green * 5 + e.blue) / 8 / 2);
        }
    }
    return WriteIndexedPng(path, expected.width, expected.height, palette, pixels);
}

inline std::string Describe(const PngFile& png) {
    return std::to_string(png.width) + " x " + std::to_string(png.height) + ", depth " +
           std::to_string(png.bitDepth) + ", colour type " + std::to_string(png.colorType) + ", " +
           std::to_string(png.palette.size()) + " colours";
}

}  // namespace golden_detail

// The comparison of an indexed PNG with a golden file: success, or a message with the count
// of differing pixels and the paths of the pictures written into diffDirectory for
// inspection (NAME.actual.png, NAME.expected.png and, when the shapes agree, NAME.diff.png).
inline ::testing::AssertionResult CompareWithGolden(const std::string& actualPngPath,
                                                    const std::string& goldenName,
                                                    const std::filesystem::path& golden,
                                                    const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    using golden_detail::Describe;
    const PngFile actual = ReadPng(actualPngPath);
    if (!actual.ok || actual.bitDepth != 8 || actual.colorType != PNG_COLOR_TYPE_PALETTE) {
        return ::testing::AssertionFailure() << actualPngPath << " is not an 8-bit indexed PNG"
                                             << (actual.ok ? " (" + Describe(actual) + ")" : "");
    }
    const PngFile expected = ReadPng(golden.string());
    if (!expected.ok) {
        return ::testing::AssertionFailure()
               << "no readable golden " << golden
               << "; make it with TREVIK_UPDATE_GOLDENS=1 (see tests/golden/README.md)";
    }

    const bool sameShape = actual.width == expected.width && actual.height == expected.height &&
                           expected.bitDepth == 8 && expected.colorType == PNG_COLOR_TYPE_PALETTE;
    size_t differingPixels = 0;
    if (sameShape) {
        for (size_t k = 0; k < actual.pixels.size(); ++k) {
            const uint8_t a = actual.pixels[k];
            const uint8_t e = expected.pixels[k];
            if (a != e || !golden_detail::SameColour(golden_detail::ColourOf(actual, a),
                                                     golden_detail::ColourOf(expected, e))) {
                ++differingPixels;
            }
        }
    }
    size_t differingColours = 0;
    const size_t colours = std::max(actual.palette.size(), expected.palette.size());
    for (size_t i = 0; i < colours; ++i) {
        if (i >= actual.palette.size() || i >= expected.palette.size() ||
            !golden_detail::SameColour(actual.palette[i], expected.palette[i])) {
            ++differingColours;
        }
    }
    if (sameShape && differingPixels == 0 && differingColours == 0) {
        return ::testing::AssertionSuccess();
    }

    std::error_code ec;
    fs::create_directories(directory, ec);
    const fs::path actualCopy = directory / (goldenName + ".actual.png");
    const fs::path expectedCopy = directory / (goldenName + ".expected.png");
    const fs::path diff = directory / (goldenName + ".diff.png");
    fs::copy_file(actualPngPath, actualCopy, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(golden, expectedCopy, fs::copy_options::overwrite_existing, ec);
    fs::remove(diff, ec);
    const bool diffWritten =
        sameShape && golden_detail::WriteDiffPicture(diff.string(), actual, expected);

    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << goldenName << " differs from its golden " << golden << ": ";
    if (sameShape) {
        failure << differingPixels << " of " << actual.pixels.size() << " pixels differ, "
                << differingColours << " palette entries differ";
    } else {
        failure << "the pictures differ in shape (actual " << Describe(actual) << ", expected "
                << Describe(expected) << ")";
    }
    failure << "\n  actual:   " << actualCopy.string() << "\n  expected: " << expectedCopy.string();
    if (diffWritten) {
        failure << "\n  marked:   " << diff.string();
    }
    failure << "\n  if the change is intended: TREVIK_UPDATE_GOLDENS=1 ctest --test-dir "
            << TREVIK_BINARY_DIR << " -R Golden";
    return failure;
}

// The check of a screenshot against tests/golden/NAME.png, or with TREVIK_UPDATE_GOLDENS=1 the
// replacement of that golden by the screenshot (which must still be an indexed PNG).
inline ::testing::AssertionResult MatchesGolden(const std::string& actualPngPath,
                                                const std::string& goldenName) {
    namespace fs = std::filesystem;
    const fs::path golden = GoldenPath(goldenName);
    if (!UpdatingGoldens()) {
        return CompareWithGolden(actualPngPath, goldenName, golden, GoldenDiffDirectory());
    }
    const PngFile actual = ReadPng(actualPngPath);
    if (!actual.ok || actual.bitDepth != 8 || actual.colorType != PNG_COLOR_TYPE_PALETTE) {
        return ::testing::AssertionFailure()
               << actualPngPath << " is not an 8-bit indexed PNG; the golden is kept";
    }
    std::error_code ec;
    fs::create_directories(golden.parent_path(), ec);
    if (!fs::copy_file(actualPngPath, golden, fs::copy_options::overwrite_existing, ec)) {
        return ::testing::AssertionFailure() << "cannot update " << golden << ": " << ec.message();
    }
    std::printf("golden %s updated from %s\n", golden.string().c_str(), actualPngPath.c_str());
    return ::testing::AssertionSuccess();
}

inline void ExpectMatchesGolden(const std::string& actualPngPath, const std::string& goldenName) {
    EXPECT_TRUE(MatchesGolden(actualPngPath, goldenName));
}

}  // namespace testing_support
