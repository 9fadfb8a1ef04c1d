/*
 * Sets up scrolling regions and text tickers on the 640 x 480 screen, steps them, and checks where
 * the pixels end up. SetScroll and SetScrollTxt store the region in globals, TickerStep or
 * ScrollRegion moves it, and KillScroll gives it up. There is one region at a time, so each set
 * needs a kill before the next, and breaking that order brings up an error box that waits for a
 * key. Tests that provoke such a box queue the key beforehand.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gfx/message.h"
#include "gfx/ticker.h"
#include "ui_fixture.h"

namespace {

// The ticker draws in these colours of its own, whatever DrawColor holds.
constexpr uint8_t kText = 112;
constexpr uint8_t kBack = 15;
constexpr uint16_t kRow = 419;

struct TickerTest : gfxtest::UiTest {
    void SetUp() override {
        UiTest::SetUp();
        // Glyphs of the test's own: 'A' and 'B' are one column at the glyph's left edge.
        std::memset(FontRows, 0, kFontRowBytes);
        // With a single inked column for each glyph, the list of text columns on a row is also the
        // list of glyph positions.
        for (uint8_t r = 0; r < FontHeight; ++r) {
            FontRows['A' * FontHeight + r] = 0x80;
            FontRows['B' * FontHeight + r] = 0x80;
        }
        ClearScreen(0);
        // One pixel for each step makes a glyph slot of 8 columns plus 1 of spacing last nine
        // steps. It has to be set before the region, which takes its shift from it.
        MoveStep = 1;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            TickerStep();
        }
    }
    // The columns of the ticker's row that show text.
    std::vector<uint16_t> TextColumns() const {
        std::vector<uint16_t> columns;
        for (uint16_t x = 0; x < 640; ++x) {
            // One row is enough because the test glyphs fill their column from top to bottom.
            if (At(x, kRow + 5) == kText) {
                columns.push_back(x);
            }
        }
        return columns;
    }
    // Whether the message box on the screen is the one of this text: the same operation on
    // a cleared screen, drawn as a box that does not wait, gives the same picture.
    ::testing::AssertionResult ShowsBox(const char* text) {
        // The picture is saved first, because drawing the comparison box wipes it. Afterwards the
        // screen holds the comparison box, so a test can ask this once for each picture.
        const std::vector<uint8_t> shown = Snapshot();
        ClearScreen(0);
        ShowMessageBox(text, kBoxNoWait);
        if (Snapshot() != shown) {
            return ::testing::AssertionFailure() << "the screen does not show \"" << text << "\"";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(TickerTest, AGlyphIsFedEveryNinthStep) {
    SetScrollTxt(0, kRow, 640, "AB\xff");
    ASSERT_EQ(ScrollMode, kScrollLeft);
    ASSERT_EQ(ScrollHeight, 14);
    DrawColor = 33;
    // The first step feeds a glyph at once, into the last 8 columns of the region: 640 - 8 = 632.
    TickerStep();
    EXPECT_EQ(TextColumns(), std::vector<uint16_t>{632});
    EXPECT_EQ(TextX, 641);  // left behind the glyph
    EXPECT_EQ(TextY, kRow);
    EXPECT_EQ(DrawColor, 33);
    EXPECT_EQ(At(639, kRow), kBack);
    EXPECT_EQ(At(639, kRow + 13), kBack);

    // The first glyph, at 632 after step 1, is at 624 after step 9. Step 10 moves it to 623 and
    // feeds the second at 632. Step 19 meets the end marker, draws nothing and sets the index to
    // 0, and step 28 feeds the first glyph again while the earlier two are at 605 and 614.
    struct Stage {
        int steps;  // in total
        uint16_t index;
        std::vector<uint16_t> columns;
    };
    // The end marker takes one glyph slot and starts the text again.
    const Stage kStages[] = {
        {9, 1, {624}},       {10, 2, {623, 632}},      {18, 2, {615, 624}},
        {19, 0, {614, 623}}, {28, 1, {605, 614, 632}},
    };
    int done = 1;
    for (const Stage& s : kStages) {
        // Stage counts are totals, so the steps already made are taken off.
        Steps(s.steps - done);
        done = s.steps;
        EXPECT_EQ(TickerIndex, s.index) << s.steps;
        EXPECT_EQ(TextColumns(), s.columns) << s.steps;
    }
    // Rows outside the region are never touched.
    for (uint16_t x = 0; x < 640; ++x) {
        ASSERT_EQ(At(x, kRow - 1), 0);
        ASSERT_EQ(At(x, kRow + 14), 0);
    }
}

TEST_F(TickerTest, AnEmptyTextOnlyMovesTheStrip) {
    SetScrollTxt(30, 410, 580, "\xff");
    Steps(20);
    // The marker is the first character, so the index never leaves 0 and no glyph is drawn.
    EXPECT_EQ(TickerIndex, 0);
    for (uint16_t x = 30; x < 610; ++x) {
        // The region covers columns 30 to 609; twenty steps of one pixel bring in twenty
        // background columns, 590 to 609.
        ASSERT_EQ(At(x, 415), x >= 590 ? kBack : 0) << x;
    }
    EXPECT_EQ(At(610, 415), 0);
}

TEST_F(TickerTest, TheShiftIsTakenWhenTheRegionIsSet) {
    PaintPattern(0, 100, 640, 14);
    MoveStep = 3;
    SetScrollTxt(0, 100, 640, "\xff");
    // Changed after the region was set, to show that a running ticker keeps the shift of 3.
    MoveStep = 1;
    EXPECT_EQ(ScrollShift, 3);
    TickerStep();
    for (uint16_t x = 0; x < 637; ++x) {
        ASSERT_EQ(At(x, 107), Pattern(static_cast<uint16_t>(x + 3), 107)) << x;
    }
    EXPECT_EQ(At(637, 107), kBack);
    EXPECT_EQ(At(639, 107), kBack);
    // The phase counts pixels moved, not steps, so glyph spacing holds for larger shifts.
    EXPECT_EQ(TickerPhase, 3);
}

TEST_F(TickerTest, OnlyATickerSteps) {
    PaintPattern(0, 0, 640, 480);
    const std::vector<uint8_t> before = Snapshot();
    // With the retrace wait on, a step that got as far as waiting would move the clock, so an
    // unchanged time proves that it returned early.
    RetraceWait = 1;
    uint64_t start = Now();
    TickerStep();  // no region
    EXPECT_EQ(Now(), start);
    // A plain region is set but is not a ticker, so TickerStep has to leave it alone.
    SetScroll(kScrollUp, 10, 10, 100, 20);
    start = Now();
    TickerStep();
    // No retrace wait, no drawing: not a single service was called.
    EXPECT_EQ(Now(), start);
    EXPECT_EQ(Snapshot(), before);
    KillScroll();
    EXPECT_EQ(ScrollMode, kScrollNone);
}

TEST_F(TickerTest, MisuseShowsItsErrorBox) {
    struct Case {
        const char* name;
        void (*act)();
        const char* message;  // the last box shown
        size_t boxes;         // each waits for a key
    };
    const Case kCases[] = {
        {"kill with nothing set", [] { KillScroll(); }, "Error in SetScroll - Kill before Set", 1},
        {"set twice",
         [] {
             SetScroll(kScrollRight, 0, 0, 50, 10);
             SetScroll(kScrollDown, 0, 300, 50, 10);
         },
         "Error in SetScroll - Set before Kill", 1},
        {"ticker twice",
         [] {
             SetScrollTxt(0, kRow, 640, "A\xff");
             SetScrollTxt(0, 300, 100, "B\xff");
         },
         "Error in SetScrollTxt - Set before Kill", 1},
        {"bad command", [] { SetScroll(5, 0, 300, 50, 10); }, "Error in SetScroll - Bad command",
         1},
        {"stepping a bad command",
         [] {
             // Setting the bad command shows a box of its own. The clear removes it, so that the
             // picture compared later is that of the second box.
             SetScroll(7, 0, 300, 50, 10);
             ClearScreen(0);
             ScrollRegion();
         },
         "Error in Scrolling - Bad direction", 2},
    };
    // The built-in font, so that every message looks different.
    ResetFont();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ClearScreen(0);
        // One key more than the boxes need: exactly one left over proves that each box took one
        // key and that no further box appeared.
        for (size_t k = 0; k < c.boxes + 1; ++k) {
            Keys().Push('x');
        }
        c.act();
        EXPECT_EQ(Keys().Pending(), 1u);
        EXPECT_TRUE(ShowsBox(c.message));
        // Removes the spare key, so the next case starts with an empty queue.
        Keys().Take(0);
        // Some cases leave a region set and others do not; a kill without one would bring up
        // another error box and wait for a key.
        if (ScrollMode != kScrollNone) {
            KillScroll();
        }
        EXPECT_EQ(ScrollMode, kScrollNone);
    }
}

TEST_F(TickerTest, ASecondTickerLeavesTheFirstRunning) {
    SetScrollTxt(0, kRow, 640, "A\xff");
    TickerStep();
    Keys().Push(' ');
    SetScrollTxt(0, 300, 100, "B\xff");
    EXPECT_EQ(ScrollY, kRow);
    EXPECT_EQ(ScrollWidth, 640);
    // Together with the step before the refused call this makes ten: the glyph has moved nine
    // pixels from 632 to 623, and the tenth step has fed the end marker.
    Steps(9);
    EXPECT_EQ(TickerIndex, 0);  // the end marker of the first text was fed
    EXPECT_EQ(TextColumns(), std::vector<uint16_t>{623});
}

TEST_F(TickerTest, ABadCommandHoldsNoBufferUntilTheKill) {
    const uint32_t heap = machine->dos().FarCoreLeft();
    Keys().Push(' ');
    SetScroll(9, 0, 0, 100, 10);
    // The bad mode is stored all the same, so the region counts as set and still needs its kill,
    // although no buffer was allocated for it.
    EXPECT_EQ(ScrollMode, 9);
    EXPECT_EQ(ScrollBuffer.FrameCount, 0);
    EXPECT_EQ(machine->dos().FarCoreLeft(), heap);
    // No key is queued here, so neither the step nor the kill may bring up a box.
    TickerStep();
    KillScroll();
    EXPECT_EQ(ScrollMode, kScrollNone);
    EXPECT_EQ(machine->dos().FarCoreLeft(), heap);
}

TEST_F(TickerTest, RegionsMoveInTheirDirection) {
    constexpr uint16_t x0 = 100, y0 = 100, w = 20;
    constexpr uint8_t h = 10, s = 2;
    constexpr uint8_t kFill = 66;
    // For an upward move by 2, the pixel at (100, 100) takes its content from (100, 102), so dy is
    // +2. The two bottom rows have their source outside the region and get the fill colour.
    struct Case {
        uint8_t mode;
        int dx, dy;  // where each pixel's content comes from, relative to it
    };
    for (const Case& c : {Case{kScrollUp, 0, s}, Case{kScrollRight, -s, 0},
                          Case{kScrollDown, 0, -s}, Case{kScrollLeft, s, 0}}) {
        SCOPED_TRACE(c.mode);
        // Painted again for each direction, because the move before it changed the region.
        PaintPattern(0, 0, 640, 480);
        MoveStep = s;
        TextBackColor = kFill;
        DrawColor = 77;
        SetScroll(c.mode, x0, y0, w, h);
        ScrollRegion();
        EXPECT_EQ(DrawColor, 77);
        // The loops run one pixel past the region on every side, to catch a move that spills over
        // its edge.
        for (uint16_t y = y0 - 1; y <= y0 + h; ++y) {
            for (uint16_t x = x0 - 1; x <= x0 + w; ++x) {
                const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                // Signed, as the source of a pixel may lie to the left of it or above.
                const int fromX = x + c.dx;
                const int fromY = y + c.dy;
                const bool fromInside =
                    fromX >= x0 && fromX < x0 + w && fromY >= y0 && fromY < y0 + h;
                uint8_t want = Pattern(x, y);
                if (inside) {
                    want = fromInside
                               ? Pattern(static_cast<uint16_t>(fromX), static_cast<uint16_t>(fromY))
                               : kFill;
                }
                ASSERT_EQ(At(x, y), want) << x << "," << y;
            }
        }
        KillScroll();
    }
}

}  // namespace
