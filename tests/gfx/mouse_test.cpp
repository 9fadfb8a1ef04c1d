#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "ui_fixture.h"

namespace {

constexpr uint8_t kOutline = 95;
constexpr uint8_t kFill = 42;
constexpr uint8_t kInk = 200;  // drawing over the cursor; neither of its colours

struct MouseTest : gfxtest::UiTest {
    void SetUp() override {
        UiTest::SetUp();
        PaintPattern(0, 0, 640, 480);
    }
    void MoveMouse(int32_t x, int32_t y) { machine->mouse().MoveTo(x, y); }
    // True when the screen shows the arrow exactly, its transparent pixels showing the
    // pattern, with its top left corner at (x, y).
    ::testing::AssertionResult CursorAt(uint16_t x, uint16_t y) const {
        for (uint16_t r = 0; r < kCursorRows; ++r) {
            for (uint16_t c = 0; c < kCursorWidth; ++c) {
                const uint8_t shape = kCursorPixels[r * kCursorWidth + c];
                const auto sx = static_cast<uint16_t>(x + c);
                const auto sy = static_cast<uint16_t>(y + r);
                const uint8_t want = shape != 0 ? shape : Pattern(sx, sy);
                if (At(sx, sy) != want) {
                    return ::testing::AssertionFailure()
                           << "pixel " << sx << "," << sy << " is " << int{At(sx, sy)} << ", not "
                           << int{want};
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    bool ScreenIsPattern() const {
        for (uint16_t y = 0; y < 480; ++y) {
            for (uint16_t x = 0; x < 640; ++x) {
                if (At(x, y) != Pattern(x, y)) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(MouseTest, InitSetsUpTheDriverAndLeavesTheScreenAlone) {
    const uint32_t heap = machine->dos().FarCoreLeft();
    ASSERT_EQ(MouseShutdown(), 0);
    EXPECT_EQ(MousePresent, 0);
    EXPECT_EQ(machine->mouse().HorizontalSensitivity(), 64);
    EXPECT_EQ(machine->mouse().VerticalSensitivity(), 64);
    EXPECT_EQ(CursorSprite.Pixels, nullptr);
    EXPECT_GT(machine->dos().FarCoreLeft(), heap);

    EXPECT_EQ(MouseInit(), 0);
    EXPECT_EQ(machine->dos().FarCoreLeft(), heap);
    EXPECT_EQ(MousePresent, 1);
    EXPECT_EQ(CursorShown, 0);
    EXPECT_EQ(MouseX, 320);
    EXPECT_EQ(MouseY, 240);
    EXPECT_EQ(machine->mouse().HorizontalSensitivity(), 128);
    EXPECT_EQ(machine->mouse().VerticalSensitivity(), 80);
    // The cursor that the sprite's set-up drew has been taken away again.
    EXPECT_TRUE(ScreenIsPattern());
}

TEST_F(MouseTest, TheCursorStaysOnTheScreen) {
    struct Case {
        int32_t x, y;
        uint16_t mouseX, mouseY;
    };
    // The driver's largest horizontal value is 628 x 4 = 2,512 quarter pixels.
    for (const Case& c : {Case{1000, 1000, 628, 466}, Case{-7, -3, 0, 0}, Case{628, 466, 628, 466},
                          Case{17, 33, 17, 33}}) {
        MoveMouse(c.x, c.y);
        MousePoll();
        EXPECT_EQ(MouseX, c.mouseX) << c.x;
        EXPECT_EQ(MouseY, c.mouseY) << c.y;
    }
}

TEST_F(MouseTest, PollMovesAShownCursorAndOnlyReadsAHiddenOne) {
    MouseShow();
    ASSERT_TRUE(CursorAt(320, 240));
    machine->mouse().SetButtons(5);
    MoveMouse(100, 50);
    EXPECT_EQ(MousePoll(), 5);
    EXPECT_TRUE(CursorAt(100, 50));
    MouseHide();
    EXPECT_TRUE(ScreenIsPattern());

    // Hidden, the poll follows the mouse without drawing; the cursor reappears there.
    MoveMouse(200, 300);
    MousePoll();
    EXPECT_TRUE(ScreenIsPattern());
    MouseShow();
    EXPECT_TRUE(CursorAt(200, 300));
}

TEST_F(MouseTest, DrawingOverTheCursorIsRestampedAndSurvivesAMove) {
    MoveMouse(100, 100);
    MousePoll();
    MouseShow();
    // A bar across the cursor, drawn without hiding it.
    DrawColor = kInk;
    FillBox(90, 104, 40, 4);
    ASSERT_EQ(ScreenDirty, 1);
    ASSERT_EQ(At(102, 105), kInk);

    MousePoll();
    EXPECT_EQ(ScreenDirty, 0);
    EXPECT_EQ(At(102, 105), kFill);  // the cursor is on top again
    EXPECT_EQ(At(101, 105), kOutline);
    EXPECT_EQ(At(100, 105), kInk);  // transparent cursor pixels show the bar

    MoveMouse(300, 300);
    MousePoll();
    EXPECT_TRUE(CursorAt(300, 300));
    // Where the cursor was, the bar is intact and the rest is what it was before.
    for (uint16_t x = 90; x < 130; ++x) {
        for (uint16_t y = 104; y < 108; ++y) {
            ASSERT_EQ(At(x, y), kInk) << x << "," << y;
        }
    }
    EXPECT_EQ(At(102, 101), Pattern(102, 101));
    EXPECT_EQ(At(103, 110), Pattern(103, 110));
}

TEST_F(MouseTest, ShowTwiceSavesOnceAndForcedShowSavesAgain) {
    struct Case {
        const char* name;
        uint8_t second;  // MouseCommand code given while the cursor is shown
        bool cursorLeftBehind;
    };
    for (const Case& c : {Case{"show twice", kMouseCommandShow, false},
                          Case{"forced show", kMouseCommandForceShow, true}}) {
        SCOPED_TRACE(c.name);
        PaintPattern(0, 0, 640, 480);
        MouseCommand(kMouseCommandShow);
        MouseCommand(c.second);
        EXPECT_EQ(CursorShown, 1);
        MouseCommand(kMouseCommandHide);
        EXPECT_EQ(CursorShown, 0);
        // A forced show saved the cursor itself as the screen under it, so hiding puts the
        // cursor back.
        EXPECT_EQ(CursorAt(320, 240), c.cursorLeftBehind);
        EXPECT_EQ(ScreenIsPattern(), !c.cursorLeftBehind);
    }
}

TEST_F(MouseTest, HitTestsAreStrictlyInside) {
    machine->mouse().SetButtons(2);
    struct Case {
        uint16_t x, y;
        uint8_t box;    // MouseOverBox(100, 100): 20 x 20
        uint8_t image;  // MouseOverImage of a 30 x 20 buffer at (90, 95)
    };
    const Case kCases[] = {
        {100, 110, 255, 2},   {101, 101, 2, 2},   {119, 119, 2, 255},   {119, 114, 2, 2},
        {120, 110, 255, 255}, {110, 100, 255, 2}, {110, 120, 255, 255}, {90, 100, 255, 255},
        {119, 95, 255, 255},  {91, 96, 255, 2},
    };
    ImageBuffer area;
    area.X = 90;
    area.Y = 95;
    area.Width = 30;
    area.FrameRows = 20;
    for (const Case& c : kCases) {
        MoveMouse(c.x, c.y);
        EXPECT_EQ(MouseOverBox(100, 100), c.box) << c.x << "," << c.y;
        EXPECT_EQ(MouseOverImage(area), c.image) << c.x << "," << c.y;
    }
}

TEST_F(MouseTest, WithoutADriverNothingHappensAndKeysStillWork) {
    Start({"mouse=0"});
    EXPECT_EQ(MousePresent, 0);
    PaintPattern(0, 0, 640, 480);
    machine->mouse().SetButtons(1);
    MoveMouse(10, 10);
    EXPECT_EQ(MouseInit(), 255);
    EXPECT_EQ(MousePoll(), 0);
    MouseShow();
    MouseCommand(kMouseCommandForceShow);
    MouseHide();
    EXPECT_TRUE(ScreenIsPattern());
    EXPECT_EQ(MouseOverBox(0, 0), 255);
    ImageBuffer whole;
    whole.Width = 640;
    whole.FrameRows = 255;
    EXPECT_EQ(MouseOverImage(whole), 255);
    EXPECT_EQ(MouseShutdown(), 255);

    EXPECT_EQ(PollKey(), 0);
    Keys().Push('k');
    Keys().PushExtended(pc::ScanCode::Down);
    EXPECT_EQ(WaitKey(), 'k');
    EXPECT_EQ(WaitKey(), kKeyDown);
}

TEST_F(MouseTest, LibraryShutdownStopsTheMouse) {
    ASSERT_EQ(MousePresent, 1);
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeText); }), -1);
    EXPECT_EQ(MousePresent, 0);
    EXPECT_EQ(machine->mouse().HorizontalSensitivity(), 64);
    EXPECT_EQ(machine->dos().FarCoreLeft(), machine->profile().heapBytes);
}

// The poll re-stamps the cursor only when drawing could have reached it: drawing through a
// window that never mapped one of its banks (on 640 x 480, rows 240 to 253 lie in bank 2)
// cannot have covered a pixel of it. Whatever the drawing, the screen is what the plain rule
// gives: the cursor on top after every poll, and after the hide exactly what was drawn.
TEST_F(MouseTest, RestampsOnlyWhenDrawingCouldReachTheCursorAndShowsTheSame) {
    struct Box {
        const char* name;
        uint16_t x, y, width, height;
        bool thenFarBank;  // a box in bank 4 after it, before the poll
        bool mayMapBanks;  // the poll may call the window function
    };
    const Box boxes[] = {
        {"in bank 4, far from the cursor", 0, 440, 640, 4, false, false},
        {"in bank 0", 10, 10, 200, 30, false, false},
        {"in the cursor's bank, beside it", 0, 210, 100, 4, false, true},
        {"over the cursor", 318, 244, 20, 3, false, true},
        {"over the cursor, then elsewhere", 322, 238, 4, 20, true, true},
        {"across banks 1 to 3, over the cursor's rows", 0, 150, 330, 200, true, true},
        {"in bank 4 again", 600, 420, 40, 20, false, false},
    };
    std::vector<uint8_t> expected(640 * 480);
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            expected[y * 640 + x] = Pattern(x, y);
        }
    }
    const auto fill = [&expected](uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t c) {
        DrawColor = c;
        FillBox(x, y, w, h);
        for (uint16_t r = y; r < y + h; ++r) {
            std::fill_n(expected.begin() + r * 640 + x, w, c);
        }
    };
    MouseShow();
    ASSERT_TRUE(CursorAt(320, 240));
    // Showing leaves the cursor's bank mapped, so the first poll after drawing re-stamps,
    // whatever was drawn; it then maps back the bank the drawing left.
    fill(0, 476, 640, 4, 7);
    MousePoll();
    uint8_t ink = kInk;
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        fill(box.x, box.y, box.width, box.height, ink);
        if (box.thenFarBank) {
            fill(0, 470, 640, 2, static_cast<uint8_t>(ink + 1));
        }
        ink = static_cast<uint8_t>(ink + 2);
        const uint32_t calls = machine->video().WindowCalls();
        MousePoll();
        if (!box.mayMapBanks) {
            EXPECT_EQ(machine->video().WindowCalls(), calls) << "nothing to re-stamp";
        }
        for (uint16_t y = 0; y < 480; ++y) {
            for (uint16_t x = 0; x < 640; ++x) {
                const bool inCursor =
                    x >= 320 && x < 320 + kCursorWidth && y >= 240 && y < 240 + kCursorRows;
                const uint8_t shape =
                    inCursor ? kCursorPixels[(y - 240) * kCursorWidth + (x - 320)] : 0;
                ASSERT_EQ(At(x, y), shape != 0 ? shape : expected[y * 640 + x]) << x << "," << y;
            }
        }
    }
    MouseHide();
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            ASSERT_EQ(At(x, y), expected[y * 640 + x]) << x << "," << y;
        }
    }
}

// The same where the cursor's rows cross the 64 KB boundary between banks 0 and 1 (row 102,
// column 256): drawing in either bank re-stamps it, and the screen is always the plain rule's.
TEST_F(MouseTest, ACursorAcrossTwoBanksIsRestampedFromEither) {
    constexpr uint16_t kX = 250;
    constexpr uint16_t kY = 96;
    std::vector<uint8_t> expected(640 * 480);
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            expected[y * 640 + x] = Pattern(x, y);
        }
    }
    MoveMouse(kX, kY);
    MouseShow();
    MousePoll();
    ASSERT_EQ(MouseX, kX);
    ASSERT_EQ(MouseY, kY);
    struct Box {
        uint16_t x, y, width, height;
    };
    // Over the cursor in bank 0, in bank 1, across the split, then away in bank 4 each time.
    const Box boxes[] = {
        {240, 97, 30, 3}, {240, 104, 30, 4}, {248, 100, 12, 6}, {0, 60, 640, 3}, {0, 105, 640, 2}};
    uint8_t ink = kInk;
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.y);
        for (const Box& b : {box, Box{0, 450, 640, 3}}) {
            DrawColor = ink++;
            FillBox(b.x, b.y, b.width, b.height);
            for (uint16_t r = b.y; r < b.y + b.height; ++r) {
                std::fill_n(expected.begin() + r * 640 + b.x, b.width, DrawColor);
            }
        }
        MousePoll();
        for (uint16_t y = 0; y < 480; ++y) {
            for (uint16_t x = 0; x < 640; ++x) {
                const bool inCursor =
                    x >= kX && x < kX + kCursorWidth && y >= kY && y < kY + kCursorRows;
                const uint8_t shape =
                    inCursor ? kCursorPixels[(y - kY) * kCursorWidth + (x - kX)] : 0;
                ASSERT_EQ(At(x, y), shape != 0 ? shape : expected[y * 640 + x]) << x << "," << y;
            }
        }
    }
    MouseHide();
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            ASSERT_EQ(At(x, y), expected[y * 640 + x]) << x << "," << y;
        }
    }
}

}  // namespace
