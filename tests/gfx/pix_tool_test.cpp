// trevik-pix, the picture tool, run as users run it: ImageMagick's PCX to an image file and
// on to a PNG equal to the source, the other conversions, and its errors and exit codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/data/artwork.h"
#include "host/screen_image.h"
#include "indexed_png.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PngFile;
using testing_support::ReadPng;
using testing_support::RunProcess;

std::string Tool() {
    return TREVIK_BINARY_DIR "/trevik-pix";
}

// 256 distinct colours that survive the 6-bit palette, in a pattern where a wrong index
// shows.
IndexedPicture Source(uint32_t width, uint32_t height) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    const auto scale = [](uint32_t v) {
        return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4);
    };
    for (uint32_t i = 0; i < 256; ++i) {
        p.colours.push_back({scale(i), scale(i / 4), scale(i * 7)});
    }
    p.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            p.pixels[y * width + x] = static_cast<uint8_t>(x * 5 + y * 3 + x * y / 16);
        }
    }
    return p;
}

std::array<uint8_t, 3> ColourAt(const PngFile& png, uint32_t x, uint32_t y) {
    const png_color& c = png.palette[png.At(x, y)];
    return {c.red, c.green, c.blue};
}

// Every pixel of png shows the colour of the source's pixel, and the palettes hold the same
// colours.
void ExpectSameColours(const IndexedPicture& source, const PngFile& png) {
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, source.width);
    ASSERT_EQ(png.height, source.height);
    for (uint32_t y = 0; y < source.height; ++y) {
        for (uint32_t x = 0; x < source.width; ++x) {
            ASSERT_EQ(ColourAt(png, x, y), source.colours[source.pixels[y * source.width + x]])
                << x << "," << y;
        }
    }
    std::vector<std::array<uint8_t, 3>> a(source.colours.begin(), source.colours.end());
    std::vector<std::array<uint8_t, 3>> b;
    for (const png_color& c : png.palette) {
        b.push_back({c.red, c.green, c.blue});
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

struct PixToolTest : ::testing::Test {
    testing_support::TempDir dir;

    testing_support::ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(Tool(), args, dir.path());
    }
    void MakePcx(const IndexedPicture& source, const std::string& name) {
        ASSERT_EQ(WriteIndexedPng((dir / "src.png").string(), source), "");
        const auto made = RunProcess("sh", {"-c", "convert src.png pcx:" + name}, dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
};

TEST_F(PixToolTest, ImageMagickPcxToImageFileToPngGivesTheSource) {
    const IndexedPicture source = Source(640, 480);
    MakePcx(source, "im.pcx");
    auto r = Run({"im.pcx", "im.pix", "--palette", "im.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "im.pix"), 307204u);
    EXPECT_EQ(std::filesystem::file_size(dir / "im.pal"), 768u);
    r = Run({"im.pix", "im.png", "--palette", "im.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(source, ReadPng((dir / "im.png").string()));
    // Straight to a PNG, and a picture larger than the screen in screen-sized views.
    r = Run({"im.pcx", "direct.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(source, ReadPng((dir / "direct.png").string()));
    const IndexedPicture large = Source(801, 601);
    MakePcx(large, "large.pcx");
    r = Run({"large.pcx", "large.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(large, ReadPng((dir / "large.png").string()));
}

TEST_F(PixToolTest, PngToImageFileAndBack) {
    const IndexedPicture source = Source(123, 77);
    ASSERT_EQ(WriteIndexedPng((dir / "in.png").string(), source), "");
    auto r = Run({"in.png", "out.pix", "--palette", "out.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "out.pix"), 4u + 123 * 77);
    r = Run({"--frame", "0", "out.pix", "back.png", "--palette", "out.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngFile back = ReadPng((dir / "back.png").string());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.pixels, source.pixels) << "the indices are kept";
    ExpectSameColours(source, back);
}

TEST_F(PixToolTest, FramesOfASpriteFileWithTheDefaultPalette) {
    // Two frames of 4 x 2: frame 1 holds 8 .. 15.
    std::vector<uint8_t> pix = {4, 0, 2, 0};
    for (uint8_t k = 0; k < 16; ++k) {
        pix.push_back(k);
    }
    std::ofstream(dir / "s.pix", std::ios::binary)
        .write(reinterpret_cast<const char*>(pix.data()), static_cast<std::streamsize>(pix.size()));
    auto r = Run({"--frame", "1", "s.pix", "s.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngFile png = ReadPng((dir / "s.png").string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.palette[1].red, host::ScaleDac(kDefaultPalette[3]));
    r = Run({"--frame", "2", "s.pix", "s.png"});
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_NE(r.err.find("no frame 2"), std::string::npos) << r.err;
}

TEST_F(PixToolTest, ErrorsAndExitCodes) {
    std::ofstream(dir / "text.pcx") << "not a picture";
    std::filesystem::create_directory(dir / "sub");
    MakePcx(Source(8, 8), "ok.pcx");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: trevik-pix"},
        {{}, 64, "wants an input and an output"},
        {{"a.pcx", "b.bmp"}, 64, "cannot convert"},
        {{"--frame", "x", "a.pix", "b.png"}, 64, "--frame"},
        {{"--bogus", "a.pcx", "b.png"}, 64, "unknown option"},
        {{"missing.pcx", "b.pix"}, 66, "cannot read"},
        {{"text.pcx", "b.png"}, 65, "not a 256-colour PCX"},
        {{"text.pcx", "b.pix"}, 65, "not a 256-colour PCX"},
        {{"ok.pcx", "sub"}, 64, "cannot convert"},
        {{"ok.pcx", "nodir/b.png"}, 73, "nodir/b.png"},
    };
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

}  // namespace
