// PCX pictures: the header's result codes, the decoding through the view, the conversion
// into an image file, damaged files read without harm, and files written by outside tools
// (ImageMagick's convert, netpbm's ppmtopcx) decoded to the pixels of the PNG they were
// made from.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "indexed_png.h"
#include "support/process.h"

namespace gfxtest {
namespace {

// Writes PCX files, made in memory or by command-line programs, into the fixture's directory and
// hands them to PcxInfo, ShowPcx, PcxToPix and LoadPcx. Results come back through globals as well
// as return values: size and palette land in PcxLastX, PcxLastY, PcxLineBytes and PaletteTable, so
// a test reads them before it opens another picture. Most of the drawing tests call Frame to paint
// a rectangle and its border in the sentinel colour, then draw, then read the border again. Files
// from outside programs are compared by colour, not by index.
constexpr uint8_t kSentinel = 77;

TEST_F(FileTest, PcxInfoAnswersEveryResultCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int16_t code;
    };
    const auto with = [](std::vector<uint8_t> f, size_t at, uint8_t v) {
        f[at] = v;
        return f;
    };
    const std::vector<uint8_t> good = MakePcx({});
    PcxPicture xOrigin;
    xOrigin.xMin = 3;
    PcxPicture yOrigin;
    yOrigin.yMin = 10;
    PcxPicture both = yOrigin;
    both.xMin = 3;
    PcxPicture longLines;
    longLines.width = 641;
    longLines.height = 1;
    PcxPicture wide = longLines;
    // Lines of 641 bytes are refused before the width is judged, as the case above shows, so 640
    // bytes are needed for this header to reach the check on its width.
    wide.lineBytes = 640;
    PcxPicture tall;
    tall.width = 2;
    tall.height = 481;
    PcxPicture full;
    full.width = 640;
    full.height = 480;
    PcxPicture fullLow = full;
    fullLow.yMin = 10;
    PcxPicture noPalette;
    noPalette.palette = false;
    const Case cases[] = {
        {"8 x 4 at 0, 0", good, kPcxFits},
        {"640 x 480 at 0, 0", MakePcx(full), kPcxFits},
        {"640 x 480 with ymin 10", MakePcx(fullLow), kPcxFitsYOrigin},
        {"xmin 3", MakePcx(xOrigin), kPcxFitsXOrigin},
        {"ymin 10", MakePcx(yOrigin), kPcxFitsYOrigin},
        {"xmin and ymin", MakePcx(both), kPcxFitsYOrigin},
        {"lines of 641 bytes", MakePcx(longLines), kPcxLinesTooLong},
        {"641 wide in lines of 640", MakePcx(wide), kPcxWider},
        {"481 lines", MakePcx(tall), kPcxTaller},
        {"manufacturer 11", with(good, 0, 11), kPcxNotPcx},
        {"version 4", with(good, 1, 4), kPcxNotVersion5},
        {"encoding 0", with(good, 2, 0), kPcxNotRunLength},
        {"4 bits per pixel", with(good, 3, 4), kPcxNot8Bits},
        {"3 planes", with(good, 65, 3), kPcxNotOnePlane},
        {"no palette marker", MakePcx(noPalette), kPcxNotPcx},
        {"one byte", {10}, kPcxNotVersion5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("p.pcx", c.file);
        EXPECT_EQ(PcxInfo("p.pcx"), c.code);
        EXPECT_EQ(OpenFiles(), 0u);
    }
    EXPECT_EQ(PcxInfo("none.pcx"), kPcxNoFile);

    WriteFile("p.pcx", good);
    // Cleared first, so that the entries checked below can only come from this call to PcxInfo.
    std::memset(PaletteTable, 0, 768);
    const uint32_t heap = pc::FarCoreLeft();
    ASSERT_EQ(PcxInfo("p.pcx"), kPcxFits);
    EXPECT_EQ(pc::FarCoreLeft(), heap);
    EXPECT_EQ(PcxLastX, 7);
    EXPECT_EQ(PcxLastY, 3);
    EXPECT_EQ(PcxLineBytes, 8);
    // Entry 200 begins at byte 600. The table keeps six bits of each component, so 200, 55 and 100
    // become 50, 13 and 25.
    EXPECT_EQ(PaletteTable[3 * 200], 200 >> 2);
    EXPECT_EQ(PaletteTable[3 * 200 + 1], 55 >> 2);
    EXPECT_EQ(PaletteTable[3 * 200 + 2], 100 >> 2);
}

// The screen around a rectangle of the sentinel colour, for checks that nothing is drawn
// outside it.
struct PcxShowTest : FileTest {
    // Paints the rectangle and a border 2 pixels wide, so r.x and r.y must be at least 2 or the
    // 16-bit subtraction wraps. DrawColor is left at the sentinel.
    void Frame(const Rect& r) {
        DrawColor = kSentinel;
        FillBox(static_cast<uint16_t>(r.x - 2), static_cast<uint16_t>(r.y - 2),
                static_cast<uint16_t>(r.width + 4), static_cast<uint16_t>(r.height + 4));
    }
    // Reads only the 2-pixel border, so Frame must have painted it before the drawing. A failed
    // assertion leaves this helper, not the test that called it.
    void ExpectNothingOutside(const Rect& r) {
        for (uint16_t y = r.y - 2; y < r.y + r.height + 2; ++y) {
            for (uint16_t x = r.x - 2; x < r.x + r.width + 2; ++x) {
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                if (!inside) {
                    ASSERT_EQ(At(x, y), kSentinel) << x << "," << y;
                }
            }
        }
    }
};

TEST_F(PcxShowTest, ShowPcxDrawsTheViewAndLowersIt) {
    const PcxPicture picture;  // 8 x 4
    WriteFile("p.pcx", MakePcx(picture));
    const Rect big{300, 200, 20, 20};
    Frame(big);
    VfxLoadsPalette = 1;
    ASSERT_EQ(ShowPcx(big, "p.pcx"), 0);
    EXPECT_EQ(ScreenDirty, 1);
    // The rectangle is 20 x 20 but the picture 8 x 4, so the border checked here lies partly
    // inside the rectangle: columns 308 and 309 must still hold the sentinel.
    ExpectNothingOutside(Rect{300, 200, 8, 4});
    for (uint16_t y = 0; y < 4; ++y) {
        for (uint16_t x = 0; x < 8; ++x) {
            ASSERT_EQ(At(300 + x, 200 + y), picture.pixel(x, y));
        }
    }
    EXPECT_EQ(machine->video().Dac()[3 * 9 + 1], (255 - 9) >> 2) << "the palette is shown";

    // A 4 x 3 window from (5, 2) passes the picture's end: the view moves back to (4, 1).
    PcxViewX = 5;
    PcxViewY = 2;
    const Rect window{100, 100, 4, 3};
    Frame(window);
    ASSERT_EQ(ShowPcx(window, "p.pcx"), 0);
    // 8 - 4 = 4 and 4 - 3 = 1 are the last positions at which the window is still full. ShowPcx
    // writes them back, so the caller's view changes.
    EXPECT_EQ(PcxViewX, 4);
    EXPECT_EQ(PcxViewY, 1);
    ExpectNothingOutside(window);
    for (uint16_t y = 0; y < 3; ++y) {
        for (uint16_t x = 0; x < 4; ++x) {
            ASSERT_EQ(At(100 + x, 100 + y), picture.pixel(4 + x, 1 + y));
        }
    }
    EXPECT_EQ(OpenFiles(), 0u);
}

TEST_F(PcxShowTest, RunsContinueIntoTheNextLine) {
    // Lines of 4; one run of 6 pixels of 7, then 2 pixels of 9: two lines.
    std::vector<uint8_t> f = MakePcx({.width = 4, .height = 2});
    f.resize(128);
    // 0xC6 is a run of 0xC6 & 0x3F = 6 pixels: four 7s fill the first line and two begin the
    // second. The 12 is the palette marker, which stands 769 bytes from the end.
    f.insert(f.end(), {0xC6, 7, 9, 9, 12});
    f.resize(f.size() + 768, 0);
    WriteFile("r.pcx", f);
    const Rect r{50, 300, 4, 2};
    Frame(r);
    ASSERT_EQ(ShowPcx(r, "r.pcx"), 0);
    const uint8_t want[8] = {7, 7, 7, 7, 7, 7, 9, 9};
    for (uint16_t k = 0; k < 8; ++k) {
        EXPECT_EQ(At(50 + k % 4, 300 + k / 4), want[k]) << k;
    }
    ASSERT_EQ(PcxToPix("r.pcx", "r.pix"), 0);
    const auto pix = ReadFile("r.pix");
    EXPECT_EQ(pix, (std::vector<uint8_t>{4, 0, 2, 0, 7, 7, 7, 7, 7, 7, 9, 9}));
}

TEST_F(PcxShowTest, PcxToPixKeepsThePaddingOfOddPictures) {
    PcxPicture odd;
    odd.width = 5;
    odd.height = 3;
    odd.lineBytes = 6;
    WriteFile("odd.pcx", MakePcx(odd));
    ASSERT_EQ(PcxToPix("odd.pcx", "odd.pix"), 0);
    const auto pix = ReadFile("odd.pix");
    // The image is as wide as the PCX line, 6 bytes, not the 5 visible pixels, so the file has 4 +
    // 3 x 6 = 22 bytes. The sixth pixel of each line is padding.
    ASSERT_EQ(pix.size(), 4u + 18);
    EXPECT_EQ(pix[0], 6);
    EXPECT_EQ(pix[2], 3);
    for (uint16_t y = 0; y < 3; ++y) {
        for (uint16_t x = 0; x < 6; ++x) {
            EXPECT_EQ(pix[4 + y * 6 + x], x < 5 ? odd.pixel(x, y) : 0);
        }
    }
    EXPECT_EQ(PaletteTable[3 * 10], 10 >> 2);
    EXPECT_EQ(OpenFiles(), 0u);
}

// Damaged files through every reader: nothing is drawn outside the rectangle, no file stays
// open, and under the sanitizers nothing is read or written outside a buffer.
TEST_F(PcxShowTest, DamagedFilesAreDecodedWithoutHarm) {
    const PcxPicture picture{.width = 12, .height = 6};
    const std::vector<uint8_t> good = MakePcx(picture);
    // The last 769 bytes are the marker and the palette, so the cuts below fall in the header,
    // right behind it, in the data and on both sides of the marker.
    const size_t dataEnd = good.size() - 769;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const size_t cut : {size_t{1}, size_t{50}, size_t{100}, size_t{128}, size_t{130},
                             dataEnd - 3, dataEnd, dataEnd + 1, good.size() - 1}) {
        files.emplace_back("cut at " + std::to_string(cut),
                           std::vector<uint8_t>(good.begin(), good.begin() + cut));
    }
    // Short data: the decoder reads on into the palette, whose last byte starts a run.
    std::vector<uint8_t> shortData(good.begin(), good.begin() + 130);
    shortData.push_back(12);
    // With the last byte below, 768 bytes follow the 12, so it stands where a palette marker
    // belongs although the data are only 2 bytes long.
    shortData.resize(shortData.size() + 767, 0xC1);
    shortData.push_back(0xC5);
    files.emplace_back("run past the end of the data", shortData);
    auto wrapX = good;
    wrapX[8] = 0;  // xmax 0 below xmin 3
    // 0 - 3 is negative, or 65,533 in unsigned 16 bits, so a width taken without a check would
    // come out huge.
    wrapX[4] = 3;
    files.emplace_back("xmax below xmin", wrapX);
    auto wrapY = good;
    wrapY[10] = 0;
    wrapY[6] = 2;
    files.emplace_back("ymax below ymin", wrapY);
    auto noLine = good;
    noLine[66] = noLine[67] = 0;
    files.emplace_back("lines of no bytes", noLine);
    auto widest = good;
    widest[66] = static_cast<uint8_t>(30001 & 0xFF);
    widest[67] = static_cast<uint8_t>(30001 >> 8);
    files.emplace_back("lines of 30,001 bytes", widest);
    // A fixed seed gives the same files and views on every run, so a failure named by its round
    // can be repeated.
    std::mt19937 random(14);
    for (int round = 0; round < 150; ++round) {
        auto f = good;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < changes; ++k) {
            f[random() % f.size()] = static_cast<uint8_t>(random());
        }
        if (random() % 3 == 0) {
            f.resize(random() % f.size());
        }
        files.emplace_back("random " + std::to_string(round), f);
    }
    const Rect r{200, 150, 40, 20};
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        WriteFile("d.pcx", file);
        for (int k = 0; k < 4; ++k) {
            Keys().Push(' ');
        }
        // The readers' return values are not checked, because a random change may leave a file
        // readable or not. What counts is the border, the open files and the sanitizers.
        PcxInfo("d.pcx");
        Frame(r);
        PcxViewX = static_cast<uint16_t>(random() % 20);
        PcxViewY = static_cast<uint16_t>(random() % 10);
        ShowPcx(r, "d.pcx");
        ExpectNothingOutside(r);
        PcxToPix("d.pcx", "d.pix");
        EXPECT_EQ(OpenFiles(), 0u);
        // Takes out the keys that were not used, so that they do not pile up from file to file.
        while (Keys().HasKey()) {
            Keys().Take(0);
        }
    }
}

// Pictures made by tools nobody here wrote. Each source PNG has 256 distinct colours whose
// components survive the 6-bit palette (c = v << 2 | v >> 4), so the decoded pixel's colour
// in PaletteTable must be the source pixel's colour divided by 4.
struct OutsidePicture {
    const char* name;
    const char* tool;  // "convert" or "ppmtopcx"
    uint16_t width;
    uint16_t height;
    uint16_t xPos;
    uint16_t yPos;
    int16_t code;
};

IndexedPicture SourcePicture(uint16_t width, uint16_t height) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    const auto scale = [](uint32_t v) {
        return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4);
    };
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry 200 gets scale(8) = 32, scale(50) = 203 and scale(1400) = 227; divided by 4 they
        // give back 8, 50 and 56. The first two components together hold all eight bits of i,
        // which keeps the colours distinct.
        p.colours.push_back({scale(i), scale(i / 4), scale(i * 7)});
    }
    p.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Where y is a multiple of 7 the last term is 0 and pixels come in equal groups of
            // three; elsewhere neighbours mostly differ. The encoders thus meet both runs and
            // single pixels.
            p.pixels[y * width + x] = static_cast<uint8_t>((x / 3) * 5 + y * 11 + (x * y) % 7);
        }
    }
    return p;
}

TEST_F(FileTest, PcxFilesOfOutsideToolsDecodeToTheirSource) {
    const OutsidePicture cases[] = {
        {"convert 640 x 480", "convert", 640, 480, 0, 0, kPcxFits},
        {"ppmtopcx 640 x 480", "ppmtopcx", 640, 480, 0, 0, kPcxFits},
        {"convert 639 x 479, odd lines", "convert", 639, 479, 0, 0, kPcxFits},
        {"ppmtopcx 639 x 479, odd lines", "ppmtopcx", 639, 479, 0, 0, kPcxFits},
        {"ppmtopcx 1 x 1", "ppmtopcx", 1, 1, 0, 0, kPcxFits},
        {"convert 1 x 1 is bilevel", "convert", 1, 1, 0, 0, kPcxNot8Bits},
        {"ppmtopcx at 10, 5", "ppmtopcx", 320, 200, 10, 5, kPcxFitsYOrigin},
        {"ppmtopcx at 10, 0", "ppmtopcx", 320, 200, 10, 0, kPcxFitsXOrigin},
        {"convert 801 x 601", "convert", 801, 601, 0, 0, kPcxLinesTooLong},
        {"ppmtopcx 700 x 520", "ppmtopcx", 700, 520, 0, 0, kPcxLinesTooLong},
    };
    for (const OutsidePicture& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedPicture source = SourcePicture(c.width, c.height);
        ASSERT_EQ(WriteIndexedPng((dir / "source.png").string(), source), "");
        std::string command;
        if (std::string(c.tool) == "convert") {
            command = "convert source.png pcx:made.pcx";
        } else {
            command = "pngtopnm source.png | ppmtopcx -8bit -xpos " + std::to_string(c.xPos) +
                      " -ypos " + std::to_string(c.yPos) + " > made.pcx";
        }
        const auto run = testing_support::RunProcess("sh", {"-c", command}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.err;
        ASSERT_EQ(PcxInfo("made.pcx"), c.code);
        // With a negative code only the header's answer is tested; the other pictures go on to be
        // decoded.
        if (c.code < 0) {
            continue;
        }
        EXPECT_EQ(PcxLastX + 1, c.width);
        EXPECT_EQ(PcxLastY + 1, c.height);
        // The whole picture through the conversion.
        ASSERT_EQ(PcxToPix("made.pcx", "made.pix"), 0);
        const auto pix = ReadFile("made.pix");
        const uint16_t w = static_cast<uint16_t>(pix[0] | pix[1] << 8);
        // Lines are w bytes apart in made.pix but c.width apart in the source, so the loops below
        // use two strides and leave any padding uncompared.
        ASSERT_EQ(w, PcxLineBytes);
        ASSERT_EQ(pix.size(), 4u + size_t{w} * c.height);
        const auto same = [&](uint8_t index, uint32_t x, uint32_t y) {
            // A tool may order the palette its own way, so the index is turned into a colour
            // before comparing. The source's 8-bit component is shifted down to the table's six
            // bits.
            const auto& want = source.colours[source.pixels[y * c.width + x]];
            for (uint8_t k = 0; k < 3; ++k) {
                if (PaletteTable[3 * index + k] != want[k] >> 2) {
                    return false;
                }
            }
            return true;
        };
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                ASSERT_TRUE(same(pix[4 + y * w + x], x, y)) << x << "," << y;
            }
        }
        // The view that fits the screen, through the decoder onto it.
        ASSERT_EQ(LoadPcx("made.pcx"), 0);
        const uint32_t shownW = c.width < 640 ? c.width : 640;
        const uint32_t shownH = c.height < 480 ? c.height : 480;
        for (uint32_t y = 0; y < shownH; ++y) {
            for (uint32_t x = 0; x < shownW; ++x) {
                ASSERT_TRUE(same(At(static_cast<uint16_t>(x), static_cast<uint16_t>(y)), x, y))
                    << x << "," << y;
            }
        }
        EXPECT_EQ(OpenFiles(), 0u);
    }
}

}  // namespace
}  // namespace gfxtest
