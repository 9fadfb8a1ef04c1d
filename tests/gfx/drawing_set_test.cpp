// The rest of the drawing set: diamonds with their walk and halves, the virtual screen's
// figures cut at its edges, and the enlarged puts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/blit.h"
#include "gfx/diamond.h"
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "gfx/virtual_screen.h"
#include "gfx/zoom.h"
#include "image_fixture.h"

namespace gfxtest {
namespace {

// The background Drawn lays down before it draws; where it is still there, nothing was painted.
constexpr uint8_t kSentinel = 77;

// Adds what the figures need to the image fixture: diamond buffers with known bytes, a screen
// captured around one draw, and reads of the virtual screen. The virtual screen and the zoom level
// are globals, so they are put back after each test, before the base fixture is taken down.
struct DrawingSetTest : ImageTest {
    void TearDown() override {
        FreeVirtualScreen();
        // One test lowers the level to 1; left so, it would change what later tests draw.
        EdgeZoomLevel = 2;
        ImageTest::TearDown();
    }
    // A buffer of frames diamonds of size d, frame k's byte i = 1 + (k * 50 + i) % 250.
    ImageBuffer Diamonds(uint8_t d, uint8_t frames) {
        ImageBuffer b;
        b.Width = b.FrameRows = b.Height = d;
        b.FrameCount = frames;
        // The size is worked out in 32 bits: two frames of 254 x 254 take 129,032 bytes, more than
        // 16 bits hold. The block passes to the caller, who releases it with FreeImage.
        b.Pixels = static_cast<uint8_t*>(pc::FarMalloc(uint32_t{d} * d * frames));
        for (uint32_t k = 0; k < uint32_t{d} * d * frames; ++k) {
            // Values run from 1 to 250, so 0 can stand for a pixel that was not read. Frame 0
            // starts with 1 and frame 1 with 51, so a put that takes the wrong frame shows.
            b.Pixels[k] = static_cast<uint8_t>(1 + (k / (d * d) * 50 + k % (d * d)) % 250);
        }
        return b;
    }
    std::vector<uint8_t> Drawn(const std::function<void()>& draw) {
        DrawColor = kSentinel;
        // Each call starts from the same background, so two results can be compared whole,
        // including the parts neither draw should touch.
        ClearScreen(kSentinel);
        draw();
        return Snapshot();
    }
    // Rows are 256 bytes apart and nothing is checked here: an x of 256 would read column 0 of the
    // next row.
    uint8_t V(uint16_t x, uint16_t y) const { return VirtualScreen[x + 256 * y]; }
};

TEST_F(DrawingSetTest, GetDiamondWalksTheRowsOfTheShape) {
    // The pattern spans columns 80 to 139 and rows 40 to 59, which holds the whole shape with a
    // margin: it reaches from column 94 to 107 and from row 50 to 57.
    PaintPattern(80, 40, 60, 20);
    ImageBuffer d;
    GetDiamond(100, 50, 8, d);
    EXPECT_EQ(d.Width, 8);
    EXPECT_EQ(d.FrameRows, 8);
    EXPECT_EQ(d.FrameCount, 1);
    EXPECT_EQ(d.X, 100);
    // In the upper half, row r has 4r + 2 pixels and starts 2r to the left of x; the lower half
    // mirrors it. Size 8 gives 2 + 6 + 10 + 14, twice over, which is 64 = 8 * 8 bytes.
    const uint16_t lengths[8] = {2, 6, 10, 14, 14, 10, 6, 2};
    const uint16_t starts[8] = {100, 98, 96, 94, 94, 96, 98, 100};
    // Runs on through all rows without a reset, since the rows are packed one after the other with
    // no padding.
    uint16_t o = 0;
    for (uint16_t r = 0; r < 8; ++r) {
        for (uint16_t k = 0; k < lengths[r]; ++k, ++o) {
            ASSERT_EQ(d.Pixels[o], Pattern(starts[r] + k, 50 + r)) << r << "," << k;
        }
    }
    EXPECT_EQ(o, 64);

    // Put back elsewhere, it covers exactly the shape.
    const auto screen = Drawn([&] { PutDiamond(0, 300, 200, d); });
    EXPECT_EQ(d.X, 300);
    EXPECT_EQ(ScreenDirty, 1);
    size_t painted = 0;
    for (uint16_t y = 190; y < 220; ++y) {
        for (uint16_t x = 280; x < 320; ++x) {
            const uint8_t c = screen[y * 640 + x];
            const int r = y - 200;
            // The shape was grabbed at x = 100 and is put at 300, so its row starts move by 200.
            const bool inShape =
                r >= 0 && r < 8 && x >= starts[r] + 200 && x < starts[r] + 200 + lengths[r];
            EXPECT_EQ(c != kSentinel, inShape) << x << "," << y;
            painted += c != kSentinel;
        }
    }
    EXPECT_EQ(painted, 64u);
    FreeImage(d);
}

TEST_F(DrawingSetTest, HalvesOfADiamondMakeTheWhole) {
    // Even and odd sizes, up to 254, whose widest row has 506 pixels and still fits on the screen
    // around column 320.
    for (const uint8_t size : {uint8_t{8}, uint8_t{9}, uint8_t{30}, uint8_t{254}}) {
        SCOPED_TRACE(static_cast<int>(size));
        ImageBuffer d = Diamonds(size, 2);
        const uint16_t x = 320;
        const uint16_t y = 10;
        const auto whole = Drawn([&] { PutDiamond(1, x, y, d); });
        const auto leftRight = Drawn([&] {
            PutDiamondLeft(1, x, y, d);
            PutDiamondRight(1, x, y, d);
        });
        const auto topBottom = Drawn([&] {
            PutDiamondTop(1, x, y, d);
            // The bottom half takes the row where it begins itself, not the top of the whole
            // diamond, so half the size is added.
            PutDiamondBottom(1, x, static_cast<uint16_t>(y + size / 2), d);
        });
        EXPECT_TRUE(whole == leftRight);
        EXPECT_TRUE(whole == topBottom);
        // Frame 1 starts d x d bytes into the block; the shape has d - 1 rows when d is odd.
        EXPECT_EQ(whole[y * 640 + x], d.Pixels[size * size]);
        // For size 9 this is 8: row y + 7 is painted and row y + 8 is not. Both the first and the
        // last row of the shape start at column x, so this column shows its height.
        const uint16_t rows = size / 2 * 2;
        EXPECT_NE(whole[(y + rows - 1) * 640 + x], kSentinel);
        EXPECT_EQ(whole[(y + rows) * 640 + x], kSentinel);
        FreeImage(d);
    }
}

TEST_F(DrawingSetTest, DiamondsOffTheScreenAreCut) {
    ImageBuffer d = Diamonds(40, 1);
    const auto screen = Drawn([&] { PutDiamond(0, 4, 460, d); });
    // Row 19 of the shape (the widest, 78 pixels from column 4 - 38) starts off the left edge.
    EXPECT_EQ(screen[479 * 640 + 0], d.Pixels[2 * 19 * 19 + 34]);
    EXPECT_EQ(screen[479 * 640 + 639], kSentinel) << "no wrap to the right edge";
    ImageBuffer grabbed;
    // The same place is grabbed back: pixels on the screen return as they were put, and those
    // outside it become 0 while keeping their place in the packed rows.
    GetDiamond(4, 460, 40, grabbed);
    EXPECT_EQ(grabbed.Pixels[2 * 19 * 19 + 34], d.Pixels[2 * 19 * 19 + 34]);
    EXPECT_EQ(grabbed.Pixels[2 * 19 * 19], 0) << "off the screen reads as 0";
    EXPECT_EQ(grabbed.Pixels[2 * 20 * 20], 0) << "below the screen";
    // A frame the block does not hold is not drawn.
    EXPECT_TRUE(Drawn([&] { PutDiamond(1, 300, 100, d); }) == Drawn([] {}));
    FreeImage(grabbed);
    FreeImage(d);
}

TEST_F(DrawingSetTest, GrabDiamondFillsItsFrame) {
    ImageBuffer d = Diamonds(8, 2);
    // BuildRuns works on the current frame, so this gives frame 1 a table that the grab below
    // makes out of date.
    d.CurrentFrame = 1;
    BuildRuns(d);
    ASSERT_GT(d.RunCount, 0);
    PaintPattern(190, 90, 30, 20);
    GrabDiamond(1, 200, 100, d);
    EXPECT_EQ(d.X, 200);
    EXPECT_EQ(d.Y, 100);
    EXPECT_EQ(d.RunCount, 0) << "the table of the frame grabbed is released";
    // Frame 1 starts at byte 64. Its last byte is the second pixel of row 7, which starts at
    // column 200 again: hence 201, 107.
    EXPECT_EQ(d.Pixels[64 + 0], Pattern(200, 100));
    EXPECT_EQ(d.Pixels[64 + 63], Pattern(201, 107));
    EXPECT_EQ(d.Pixels[0], 1) << "frame 0 untouched";
    FreeImage(d);
}

TEST_F(DrawingSetTest, VirtualLinesAreCutAtThePicturesEdges) {
    AllocVirtualScreen(0, 0);
    VirtualClear(0);
    DrawColor = 9;
    ScreenDirty = 0;
    // A run of 20 from column 250 keeps 6 pixels, a column from row 195 keeps 5, and the relative
    // line along row 0 keeps 6. The uncut vertical line of length 3 covers rows 5 to 8, four
    // pixels. The last two start outside and draw nothing.
    VirtualHLine(250, 10, 20);
    VirtualVLine(10, 195, 20);
    VirtualVLine(20, 5, 3);
    VirtualLineRel(250, 0, 20, 0);
    VirtualHLine(0, 200, 5);
    VirtualVLine(256, 0, 5);
    size_t painted = 0;
    for (uint32_t k = 0; k < kVirtualScreenBytes; ++k) {
        painted += VirtualScreen[k] == 9;
    }
    EXPECT_EQ(painted, 6u + 5 + 4 + 6);
    for (uint16_t x = 250; x < 256; ++x) {
        EXPECT_EQ(V(x, 10), 9);
        EXPECT_EQ(V(x, 0), 9);
    }
    for (uint16_t y = 195; y < 200; ++y) {
        EXPECT_EQ(V(10, y), 9);
    }
    for (uint16_t y = 5; y <= 8; ++y) {
        EXPECT_EQ(V(20, y), 9);
    }
    // Drawing in the virtual screen must not mark the real one as changed.
    EXPECT_EQ(ScreenDirty, 0);
}

TEST_F(DrawingSetTest, VirtualCirclesMatchTheScreensAndStayInside) {
    AllocVirtualScreen(0, 0);
    struct Figure {
        void (*onScreen)(uint16_t, uint16_t, uint16_t);
        void (*inBlock)(uint16_t, uint16_t, uint16_t);
    };
    // Each figure is drawn with the same arguments on the screen and in the block, and the whole
    // 256 x 200 area has to agree; both are cleared first so that the previous figure does not
    // count.
    for (const Figure& f :
         {Figure{Circle, VirtualCircle}, Figure{FilledCircle, VirtualFilledCircle}}) {
        VirtualClear(0);
        ClearScreen(0);
        DrawColor = 5;
        f.onScreen(120, 90, 37);
        f.inBlock(120, 90, 37);
        for (uint16_t y = 0; y < 200; ++y) {
            for (uint16_t x = 0; x < 256; ++x) {
                ASSERT_EQ(V(x, y), At(x, y)) << x << "," << y;
            }
        }
        // One reaching past every edge writes only inside.
        f.inBlock(250, 195, 60);
    }
}

TEST_F(DrawingSetTest, VirtualPixelsRowsAndTextStayInTheBlock) {
    AllocVirtualScreen(0, 0);
    VirtualClear(1);
    DrawColor = 7;
    // Taken as a flat offset, column 256 of row 0 would be column 0 of row 1, which is why that
    // byte is checked to be still 1.
    VirtualPutPixel(256, 0);
    VirtualPutPixel(0, 200);
    // The block holds 1 all over, so a 0 can only be the answer for a place outside it.
    EXPECT_EQ(VirtualGetPixel(300, 300), 0);
    EXPECT_EQ(V(0, 1), 1);
    const uint8_t row[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    VirtualPutRow(250, 0, row, 10);  // a flat copy: on into the next row
    // Six bytes fill columns 250 to 255 of row 0, and the other four go to columns 0 to 3 of row
    // 1.
    EXPECT_EQ(V(3, 1), 2);
    VirtualPutRow(250, 199, row, 10);  // cut at the block's end
    EXPECT_EQ(V(255, 199), 2);
    uint8_t out[10] = {};
    // Four bytes are left before the block ends, so out[3] is the last one copied and out[4] keeps
    // its 0.
    VirtualGetRow(252, 199, out, 10);
    EXPECT_EQ(out[3], 2);
    EXPECT_EQ(out[4], 0);

    // Text wraps against the screen's width, as on the screen: at 630 the first glyph is off
    // the picture, the second starts the next line.
    VirtualClear(0);
    // With a see-through background only the strokes leave a colour, so the loop below meets
    // nothing but glyph pixels.
    TextOpaque = 0;
    EXPECT_EQ(VirtualPrintAt(630, 0, "%s", "II"), 2);
    EXPECT_EQ(TextY, FontHeight);
    size_t set = 0;
    for (uint16_t y = 0; y < 200; ++y) {
        for (uint16_t x = 0; x < 256; ++x) {
            if (V(x, y) != 0) {
                ++set;
                EXPECT_GE(x, 3);
                EXPECT_LT(x, 3 + GlyphWidth);
                EXPECT_GE(y, FontHeight);
            }
        }
    }
    // Without this the loop would also pass if no glyph had been drawn at all.
    EXPECT_GT(set, 0u);
    // A glyph over the right edge is cut there, not wrapped into the next row.
    VirtualClear(0);
    TextOpaque = 1;
    TextBackColor = 4;
    VirtualPrintAt(252, 186, "M");
    EXPECT_EQ(V(255, 186), 4);
    // This is the byte right after column 255 of row 186, where a glyph that wrapped would go on.
    EXPECT_EQ(V(0, 187), 0);
}

TEST_F(DrawingSetTest, VirtualPutsOfFrames) {
    AllocVirtualScreen(0, 0);
    ImageBuffer b;
    ReMakeSprite(2, 0, 0, 5, 3, b);
    // Every fourth byte is 0, so the puts show whether 0 is copied or left out. A frame is 5 x 3 =
    // 15 bytes, and frame 1 starts at byte 15.
    for (uint16_t k = 0; k < 30; ++k) {
        b.Pixels[k] = static_cast<uint8_t>(k % 4 == 0 ? 0 : 10 + k);
    }
    VirtualClear(99);
    VirtualPutFrame(1, 10, 20, b);
    EXPECT_EQ(b.X, 10);
    EXPECT_EQ(V(10, 20), b.Pixels[15]);
    EXPECT_EQ(V(13, 22), b.Pixels[15 + 13]);
    EXPECT_EQ(V(14, 20), 99) << "rows move in words: an odd width leaves its last pixel";
    VirtualPutFrameSlanted(0, 40, 20, b);
    // The first pixel is 0 and replaces the 99: this put copies 0 like any colour. Each row starts
    // one column further left, so row 2 begins at column 38.
    EXPECT_EQ(V(40, 20), b.Pixels[0]);
    EXPECT_EQ(V(38, 22), b.Pixels[10]);
    VirtualPutFrame(0, 254, 198, b);
    // At 254, 198 only two columns and two rows fit; byte 6 is row 1, column 1. Column 0 of row
    // 199 is where row 198 would wrap to.
    EXPECT_EQ(V(255, 199), b.Pixels[6]);
    EXPECT_EQ(V(0, 199), 99);

    VirtualClear(99);
    VirtualPutSprite(1, 100, 100, b);
    EXPECT_EQ(b.CurrentFrame, 1);
    for (uint16_t k = 0; k < 15; ++k) {
        const uint8_t p = b.Pixels[15 + k];
        // Here 0 lets the background through, and all five columns are drawn, the odd last one
        // included.
        EXPECT_EQ(V(100 + k % 5, 100 + k / 5), p == 0 ? 99 : p) << k;
    }
    FreeImage(b);
}

TEST_F(DrawingSetTest, FramePutsRefuseAFramePastTheBuffer) {
    AllocVirtualScreen(0, 0);
    ImageBuffer b;
    ReMakeSprite(2, 0, 0, 6, 3, b);
    for (uint16_t k = 0; k < 36; ++k) {
        // Values from 10 to 45 differ from the 99 of the cleared block, so one drawn pixel would
        // lower the count below.
        b.Pixels[k] = static_cast<uint8_t>(10 + k);
    }
    BuildRuns(b);
    const std::vector<uint8_t> screen = Snapshot();
    struct Put {
        const char* name;
        void (*put)(uint8_t, uint16_t, uint16_t, ImageBuffer&);
    };
    const Put puts[] = {
        {"VirtualPutFrame", VirtualPutFrame},
        {"VirtualPutFrameSlanted", VirtualPutFrameSlanted},
        {"VirtualPutSprite", VirtualPutSprite},
        {"PutFrame", PutFrame},
        {"PutSprite", PutSprite},
    };
    for (const Put& p : puts) {
        SCOPED_TRACE(p.name);
        VirtualClear(99);
        // Two frames are numbered 0 and 1, so 2 is the first one past the end. The put still
        // records its position, but changes neither the current frame nor its table.
        p.put(2, 20, 30, b);
        EXPECT_EQ(std::count(VirtualScreen, VirtualScreen + 51200, 99), 51200);
        EXPECT_TRUE(Snapshot() == screen);
        EXPECT_EQ(b.CurrentFrame, 0);
        EXPECT_GT(b.RunCount, 0) << "the table of the current frame is kept";
        EXPECT_EQ(b.X, 20);
    }
    FreeImage(b);
}

TEST_F(DrawingSetTest, VirtualZoomedAndShrunkPuts) {
    AllocVirtualScreen(0, 0);
    ImageBuffer b;
    ReMakeSprite(1, 0, 0, 36, 40, b);
    for (uint16_t k = 0; k < 1440; ++k) {
        b.Pixels[k] = static_cast<uint8_t>(k % 7 == 0 ? 0 : 1 + k % 200);
    }
    VirtualClear(99);
    VirtualPutShrunk(2, 10, 10, b);
    // The loops go two pixels past the 18 x 20 result, to see that the background starts there.
    for (uint16_t y = 0; y < 22; ++y) {
        for (uint16_t x = 0; x < 20; ++x) {
            const bool in = x < 18 && y < 20;
            // Factor 2 takes the top left pixel of each 2 x 2 square: result pixel 1, 1 is byte 2
            // * 36 + 2 = 74. Zeros are copied too.
            ASSERT_EQ(V(10 + x, 10 + y), in ? b.Pixels[2 * y * 36 + 2 * x] : 99) << x << "," << y;
        }
    }
    VirtualClear(99);
    VirtualPutShrunk(0, 10, 10, b);
    EXPECT_EQ(V(10, 10), 99) << "factor 0 draws nothing";

    ImageBuffer small;
    ReMakeSprite(1, 0, 0, 3, 2, small);
    const uint8_t px[6] = {1, 0, 2, 3, 4, 0};
    std::memcpy(small.Pixels, px, 6);
    VirtualClear(99);
    VirtualPutZoomed(2, 3, 50, 60, small);
    VirtualPutZoomedMasked(2, 3, 80, 60, small);
    for (uint16_t y = 0; y < 6; ++y) {
        for (uint16_t x = 0; x < 6; ++x) {
            // The first factor widens and the second heightens: x / 2 and y / 3 lead back to the
            // source pixel.
            const uint8_t p = px[(y / 3) * 3 + x / 2];
            EXPECT_EQ(V(50 + x, 60 + y), p);
            EXPECT_EQ(V(80 + x, 60 + y), p == 0 ? 99 : p);
        }
    }
    // Zoomed past the right and bottom edges it is cut.
    VirtualPutZoomed(40, 40, 200, 150, small);
    // Source pixels are 40 x 40 blocks from 200, 150. The corner lies 55 columns and 49 rows in,
    // which is source column 1, row 1.
    EXPECT_EQ(V(255, 199), px[3 + 1]);
    FreeImage(small);
    FreeImage(b);
}

TEST_F(DrawingSetTest, ClearRectFillsTheScreenInTheBackColour) {
    TextBackColor = 12;
    DrawColor = 3;
    ClearRect(Rect{5, 6, 7, 8});
    // The last column is 5 + 7 - 1 = 11 and the last row 6 + 8 - 1 = 13, so column 12 stays 0.
    EXPECT_EQ(At(5, 6), 12);
    EXPECT_EQ(At(11, 13), 12);
    EXPECT_EQ(At(12, 13), 0);
    EXPECT_EQ(DrawColor, 3);
}

TEST_F(DrawingSetTest, PutScaledRepeatsEachPixel) {
    ImageBuffer b;
    ReMakeSprite(1, 0, 0, 4, 3, b);
    for (uint16_t k = 0; k < 12; ++k) {
        b.Pixels[k] = static_cast<uint8_t>(20 + k);
    }
    const auto scaled = Drawn([&] { PutScaled(3, 30, 40, b); });
    const auto zoomed = Drawn([&] { PutZoomed(3, 3, 30, 40, b); });
    EXPECT_TRUE(scaled == zoomed);
    // Tripled, the 4 x 3 picture is 12 x 9; its last pixel comes from source byte 11, which holds
    // 31.
    EXPECT_EQ(scaled[(40 + 8) * 640 + 30 + 11], 31);
    EXPECT_EQ(scaled[(40 + 9) * 640 + 30], kSentinel);
    FreeImage(b);
}

TEST_F(DrawingSetTest, PutEdgeZoomSoftensStairStepsAndKeepsCrossings) {
    constexpr uint8_t A = 40;
    constexpr uint8_t B = 50;
    ImageBuffer stairs;
    ReMakeSprite(1, 0, 0, 3, 3, stairs);
    const uint8_t picture[9] = {A, A, B, A, B, B, B, B, B};
    std::memcpy(stairs.Pixels, picture, 9);
    const auto plain = Drawn([&] { PutZoomed(2, 2, 100, 100, stairs); });
    const auto soft = Drawn([&] { PutEdgeZoom(100, 100, stairs); });
    // The three screen pixels at the steps of the A-B diagonal take the colour across it.
    std::vector<uint8_t> want = plain;
    // Each source pixel is a 2 x 2 square. The first two lines turn the lower right corner of the
    // A pixels at 1, 0 and 0, 1 into B; the third turns the upper left corner of the B pixel at 1,
    // 1 into A.
    want[101 * 640 + 103] = B;
    want[103 * 640 + 101] = B;
    want[102 * 640 + 102] = A;
    EXPECT_TRUE(soft == want);

    // A checkerboard is two crossing diagonals: the crossing pass keeps it as it is.
    ImageBuffer checker;
    ReMakeSprite(1, 0, 0, 2, 2, checker);
    const uint8_t board[4] = {A, B, B, A};
    std::memcpy(checker.Pixels, board, 4);
    const auto board2 = Drawn([&] { PutZoomed(2, 2, 100, 100, checker); });
    EXPECT_TRUE(Drawn([&] { PutEdgeZoom(100, 100, checker); }) == board2);
    // At level 1 the checkerboard no longer comes out as plain doubling, which shows that the
    // result above depends on the level.
    EdgeZoomLevel = 1;
    EXPECT_FALSE(Drawn([&] { PutEdgeZoom(100, 100, checker); }) == board2);
    FreeImage(checker);
    FreeImage(stairs);
}

}  // namespace
}  // namespace gfxtest
