#include "host/screen_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/data/artwork.h"
#include "host/png_reader.h"
#include "pc/machine.h"
#include "support/file_size_limit.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace host {
namespace {

using testing_support::ReadPng;

TEST(ScaleDac, SpreadsSixBitsOverTheWholeByte) {
    EXPECT_EQ(ScaleDac(0), 0);
    EXPECT_EQ(ScaleDac(1), 4);
    EXPECT_EQ(ScaleDac(16), 65);
    EXPECT_EQ(ScaleDac(32), 130);
    EXPECT_EQ(ScaleDac(63), 255);
    // Monotonic over the whole range, never off the 6-bit value by more than rounding.
    for (uint8_t v = 1; v < 64; ++v) {
        EXPECT_GT(ScaleDac(v), ScaleDac(v - 1));
        EXPECT_NEAR(ScaleDac(v), v * 255.0 / 63.0, 2.0) << int(v);
    }
}

TEST(WritePng, WritesAnIndexedPictureThatReadsBack) {
    testing_support::TempDir dir;
    ScreenImage image;
    image.width = 5;
    image.height = 3;
    for (uint16_t i = 0; i < 15; ++i) {
        image.indices.push_back(static_cast<uint8_t>(i * 17));  // 0 .. 238, distinct
    }
    for (uint16_t c = 0; c < 256; ++c) {
        // Distinct R, G and B so that a swapped channel shows.
        image.palette.push_back(static_cast<uint8_t>(c));
        image.palette.push_back(static_cast<uint8_t>(255 - c));
        image.palette.push_back(static_cast<uint8_t>(c ^ 0x5A));
    }
    const std::string path = (dir / "shot.png").string();
    ASSERT_EQ(WritePng(path, image), "");

    const auto png = ReadPng(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.palette[0].red, 0);
    EXPECT_EQ(png.palette[0].green, 255);
    EXPECT_EQ(png.palette[0].blue, 0x5A);
    EXPECT_EQ(png.palette[200].red, 200);
    EXPECT_EQ(png.palette[200].green, 55);
    EXPECT_EQ(png.palette[200].blue, 200 ^ 0x5A);
    EXPECT_EQ(png.At(0, 0), 0);
    EXPECT_EQ(png.At(4, 0), 68);
    EXPECT_EQ(png.At(0, 1), 85);
    EXPECT_EQ(png.At(4, 2), 238);
}

TEST(WritePng, NamesTheFileWhenItCannotBeWritten) {
    ScreenImage image;
    image.width = 1;
    image.height = 1;
    image.indices = {0};
    image.palette = {1, 2, 3};
    const std::string error = WritePng("/nonexistent-dir/shot.png", image);
    EXPECT_NE(error.find("'/nonexistent-dir/shot.png'"), std::string::npos) << error;

    image.indices.clear();
    EXPECT_NE(WritePng("/tmp/never.png", image), "") << "a picture without pixels";
}

// A small picture, and one whose PNG is far larger than the file size limit below.
ScreenImage Picture(uint16_t width, uint16_t height) {
    ScreenImage image;
    image.width = width;
    image.height = height;
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < uint32_t{width} * height; ++i) {
        noise = noise * 1103515245 + 12345;
        image.indices.push_back(static_cast<uint8_t>(noise >> 16));
    }
    image.palette.assign(256 * 3, 7);
    return image;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using testing_support::FileSizeLimit;

TEST(WritePng, FailedWriteLeavesTheOlderFileAndNoOtherFile) {
    testing_support::TempDir dir;
    std::ofstream(dir / "shot.png") << "older";
    std::string error;
    {
        const FileSizeLimit limit(4096);
        error = WritePng((dir / "shot.png").string(), Picture(640, 480));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(testing_support::ReadWholeFile(dir / "shot.png"), "older");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"shot.png"});
}

TEST(WritePng, ReplacesAFileInPlaceOfItsNameKeepingItsPermissions) {
    testing_support::TempDir dir;
    std::ofstream(dir / "target.png") << "older";
    std::filesystem::permissions(dir / "target.png", std::filesystem::perms(0640));
    std::filesystem::create_symlink("target.png", dir / "link.png");
    ASSERT_EQ(WritePng((dir / "link.png").string(), Picture(5, 3)), "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png")) << "the link stays a link";
    EXPECT_TRUE(ReadPng((dir / "target.png").string()).ok);
    EXPECT_EQ(std::filesystem::status(dir / "target.png").permissions(),
              std::filesystem::perms(0640));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.png", "target.png"}));
}

TEST(WritePng, DeviceIsWrittenInPlaceAndNeverRemoved) {
    // A name for /dev/full in a folder of our own: the run may remove nothing it did not
    // create, even where it could.
    testing_support::TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    const std::string error = WritePng((dir / "full.png").string(), Picture(640, 480));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.png"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"full.png"});
}

TEST(RenderTextConsole, DrawsEachCellWithTheFontInItsColours) {
    std::array<uint16_t, pc::kTextColumns * pc::kTextRows> cells;
    cells.fill(pc::kBlankTextCell);
    // Row 2, column 3: an 'A' in yellow (14) on blue (1); the blink bit (7) is no colour.
    cells[2 * pc::kTextColumns + 3] = static_cast<uint16_t>(0x9E << 8 | 'A');
    const ScreenImage image = RenderTextConsole(cells);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 350);
    ASSERT_EQ(image.Colours(), 16);
    EXPECT_EQ(image.palette[7 * 3], 0xAA);       // light grey
    EXPECT_EQ(image.palette[14 * 3 + 2], 0x55);  // yellow has little blue

    int lit = 0;
    for (uint8_t y = 0; y < kFontHeight; ++y) {
        const uint8_t bits = kFontGlyphs['A' * kFontHeight + y];
        for (uint8_t x = 0; x < kFontGlyphWidth; ++x) {
            const uint8_t pixel = image.indices[(2 * 14 + y) * 640 + 3 * 8 + x];
            const bool on = (bits & (0x80 >> x)) != 0;
            lit += on;
            EXPECT_EQ(pixel, on ? 14 : 1) << int(x) << "," << int(y);
        }
    }
    EXPECT_GT(lit, 10) << "the font has an A";
    // The cells around stay blank: light grey on black with nothing lit in a space.
    EXPECT_EQ(image.indices[(2 * 14) * 640 + 2 * 8 + 7], 0);
    EXPECT_EQ(image.indices[(3 * 14) * 640 + 3 * 8], 0);
}

TEST(CaptureScreen, GraphicsModeGivesThePictureAndTheScaledDac) {
    pc::Machine machine(pc::Profile{}, pc::MakeClock(true));
    pc::MachineScope scope(machine);
    pc::Regs r;
    r.ax = 0x4F02;
    r.bx = 0x101;
    machine.video().Int10(r);
    machine.video().WritePort(0x3C8, 5);
    for (uint8_t v : {63, 32, 1}) {
        machine.video().WritePort(0x3C9, v);
    }
    machine.video().WriteWindow()[641] = 5;  // x 1, y 1
    EXPECT_FALSE(DacIsBlack(machine.video()));

    const ScreenImage image = CaptureScreen(machine.video());
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    ASSERT_EQ(image.Colours(), 256);
    EXPECT_EQ(image.indices[641], 5);
    EXPECT_EQ(image.palette[15], 255);
    EXPECT_EQ(image.palette[16], 130);
    EXPECT_EQ(image.palette[17], 4);
}

}  // namespace
}  // namespace host
