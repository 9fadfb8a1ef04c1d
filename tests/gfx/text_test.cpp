#include <cstdio>
#include <string>

#include "gfx/data/artwork.h"
#include "screen_fixture.h"

namespace {

constexpr uint8_t kInk = 0x5A;
constexpr uint8_t kBack = 36;
constexpr uint8_t kPaper = 0x77;  // what the screen held before the text

// Tests draw with glyphs of their own, so the checks do not depend on the built-in font's shapes:
// a solid block, a frame of its outer columns, and an empty cell.
constexpr uint8_t kSolid = 0xDB;
constexpr uint8_t kSides = 0x81;

struct TextTest : gfxtest::ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        EnterVesaMode();
        ClearScreen(kPaper);
        std::memset(FontRows, 0, kFontRowBytes);
        for (uint8_t r = 0; r < FontHeight; ++r) {
            FontRows[kSolid * FontHeight + r] = 0xFF;
            FontRows[kSides * FontHeight + r] = 0x81;
            FontRows['E' * FontHeight + r] = 0xFF;
            FontRows['\n' * FontHeight + r] = 0x18;
        }
        DrawColor = kInk;
        ScreenDirty = 0;
    }
    // The glyph cell at (x, y): for each row, the bits of the columns that show DrawColor.
    uint8_t CellRow(uint16_t x, uint16_t y, uint8_t colour = kInk) const {
        uint8_t bits = 0;
        for (uint8_t k = 0; k < 8; ++k) {
            bits = static_cast<uint8_t>((bits << 1) | (At(x + k, y) == colour ? 1 : 0));
        }
        return bits;
    }
};

TEST(FontTest, BuiltInFontIsInPlaceBeforeAnyFile) {
    EXPECT_EQ(GlyphWidth, 8);
    EXPECT_EQ(FontHeight, 14);
    EXPECT_EQ(std::memcmp(FontRows, kFontGlyphs, sizeof kFontGlyphs), 0);
    for (uint16_t i = sizeof kFontGlyphs; i < kFontRowBytes; ++i) {
        ASSERT_EQ(FontRows[i], 0) << i;
    }
}

TEST_F(TextTest, PrintAtDrawsFromThePositionAndCounts) {
    EXPECT_EQ(PrintAt(10, 20, "ERRORS:%d", 5), 8);
    EXPECT_EQ(TextX, 82);
    EXPECT_EQ(TextY, 20);
    EXPECT_EQ(ScreenDirty, 1);
    for (uint16_t y = 0; y < 40; ++y) {
        for (uint16_t x = 8; x < 20; ++x) {
            const bool glyph = x >= 10 && x <= 17 && y >= 20 && y <= 33;
            EXPECT_EQ(At(x, y), glyph ? kInk : kPaper) << x << "," << y;
        }
    }
}

TEST_F(TextTest, TransparentAndOpaqueGlyphs) {
    TextX = 100;
    TextY = 50;
    DrawChar(kSides);
    EXPECT_EQ(TextX, 109);
    TextOpaque = 1;
    TextBackColor = kBack;
    PrintString(" \x81");
    TextOpaque = 0;
    for (uint16_t y = 50; y < 64; ++y) {
        EXPECT_EQ(CellRow(100, y), 0x81) << y;
        EXPECT_EQ(CellRow(100, y, kPaper), 0x7E) << y;
        // The opaque space is a block of the background; the spacing columns stay as they
        // were.
        EXPECT_EQ(CellRow(109, y, kBack), 0xFF) << y;
        EXPECT_EQ(At(108, y), kPaper);
        EXPECT_EQ(At(117, y), kPaper);
        EXPECT_EQ(CellRow(118, y), 0x81) << y;
        EXPECT_EQ(CellRow(118, y, kBack), 0x7E) << y;
        EXPECT_EQ(At(126, y), kPaper);
    }
    EXPECT_EQ(DrawColor, kInk);
    for (uint16_t x = 100; x < 127; ++x) {
        EXPECT_EQ(At(x, 49), kPaper);
        EXPECT_EQ(At(x, 64), kPaper);
    }
}

TEST_F(TextTest, WrapsOnlyPastTheLastWholeGlyph) {
    TextX = 632;
    TextY = 100;
    DrawChar(kSolid);
    EXPECT_EQ(CellRow(632, 100), 0xFF);  // drawn in place, its last column 639
    EXPECT_EQ(TextX, 641);
    DrawChar(kSolid);
    EXPECT_EQ(TextY, 114);
    EXPECT_EQ(TextX, 12);
    EXPECT_EQ(CellRow(3, 114), 0xFF);

    // From x = 3 a row holds 70 characters; the 71st starts the next line.
    const std::string line(71, static_cast<char>(kSolid));
    PrintAt(3, 200, "%s", line.c_str());
    EXPECT_EQ(CellRow(624, 200), 0xFF);
    EXPECT_EQ(CellRow(3, 214), 0xFF);
    EXPECT_EQ(CellRow(12, 214), 0);
    EXPECT_EQ(TextX, 12);
    EXPECT_EQ(TextY, 214);
}

TEST_F(TextTest, ControlCodesAreGlyphs) {
    PrintAt(20, 30, "\n");
    for (uint16_t y = 30; y < 44; ++y) {
        EXPECT_EQ(CellRow(20, y), 0x18) << y;
    }
    EXPECT_EQ(TextX, 29);
    EXPECT_EQ(TextY, 30);
}

TEST_F(TextTest, EmptyTextStillMovesTheCursorAndMarksTheScreen) {
    EXPECT_EQ(PrintAt(40, 60, "%s", ""), 0);
    EXPECT_EQ(TextX, 40);
    EXPECT_EQ(TextY, 60);
    EXPECT_EQ(ScreenDirty, 1);
    EXPECT_EQ(machine->video().Vram()[0], kPaper);
}

TEST_F(TextTest, PrintAtFormatsLikePrintfWithinItsBuffer) {
    struct Case {
        const char* name;
        std::string text;
        int count;
        uint16_t endX, endY;
    };
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%5.2f|%-4s|%04X|%lu|%c", 3.14159, "ab", 0xBEEFu,
                  4294967295ul, 'Z');
    const std::string k139(139, static_cast<char>(kSolid));
    const std::string k200(200, static_cast<char>(kSolid));
    const Case kCases[] = {
        {"printf rules", formatted, 28, 3 + 28 * 9, 0},
        // 139 characters fill the buffer exactly and come out whole: 70 on the first line,
        // 69 on the second.
        {"fits exactly", k139, 139, 3 + 69 * 9, 14},
        {"cut at the buffer", k200, 139, 3 + 69 * 9, 14},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintAt(3, 0, "%s", c.text.c_str()), c.count);
        EXPECT_EQ(TextX, c.endX);
        EXPECT_EQ(TextY, c.endY);
    }
    EXPECT_STREQ(formatted, " 3.14|ab  |BEEF|4294967295|Z");
    EXPECT_EQ(PrintAt(3, 0, "%5.2f|%-4s|%04X|%lu|%c", 3.14159, "ab", 0xBEEFu, 4294967295ul, 'Z'),
              28);
}

TEST_F(TextTest, PrintStringTakesTheLengthIn8Bits) {
    const std::string k300(300, static_cast<char>(kSolid));
    TextX = 3;
    TextY = 0;
    PrintString(k300.c_str());
    // 300 is 44 in 8 bits.
    EXPECT_EQ(TextX, 3 + 44 * 9);
    EXPECT_EQ(TextY, 0);
}

}  // namespace
