/*
 * Exercises the icon menu on the simulated machine: how it is drawn, how keys and clicks choose an
 * item, and what it leaves behind. The tests start from a patterned screen and a three-frame icon
 * buffer made in SetUp. Input is either queued before the menu opens or delivered by After
 * callbacks while it waits, so a test that opens the menu must supply something that ends the
 * wait. Results are read back from video memory, the speaker's clicks, the free heap and
 * icons.CurrentFrame, which carries the starting item in and the last highlighted one out.
 */
#include <string>
#include <vector>

#include "gfx/menu.h"
#include "gfx/ticker.h"
#include "ui_fixture.h"

namespace {

// Three icons of 10 x 8, each in its own colour with a transparent top left pixel. The menu
// at (100, 100) has its body at (106, 116); cells are 16 x 14.
constexpr uint16_t kMenuX = 100, kMenuY = 100;
constexpr uint16_t kOriginX = 106, kOriginY = 116;
constexpr uint16_t kCell = 16;
constexpr uint8_t kBody = 11, kHighlight = 255;
// Gives 60, 70 and 80 for items 0 to 2, clear of kBody and kHighlight, so that one pixel tells
// which icon was drawn there.
constexpr uint8_t IconColour(int item) {
    return static_cast<uint8_t>(60 + 10 * item);
}

struct MenuTest : gfxtest::UiTest {
    // Backs icons.Pixels, so it must not grow once SetUp has taken its address.
    std::vector<uint8_t> pixels;
    ImageBuffer icons;

    void SetUp() override {
        UiTest::SetUp();
        PaintPattern(0, 0, 640, 480);
        for (int item = 0; item < 3; ++item) {
            for (int i = 0; i < 80; ++i) {
                // The frames lie end to end, 80 bytes each, so item 1 starts at byte 80; byte 0 of
                // a frame is its top left pixel.
                pixels.push_back(i == 0 ? 0 : IconColour(item));
            }
        }
        icons.Width = 10;
        icons.FrameRows = 8;
        icons.Height = 8;
        icons.FrameCount = 3;
        icons.Pixels = pixels.data();
    }
    void TearDown() override {
        FreeRuns(icons);
        UiTest::TearDown();
    }
    uint8_t Select() { return MenuSelect(kMenuX, kMenuY, "MODE", icons); }
    // The top left corner of the highlight frame around an item.
    uint8_t FrameOf(int item) const { return At(static_cast<uint16_t>(109 + kCell * item), 119); }
    // Queues a key by its code: kKeyExtended + 0x3B goes in as extended scan code 0x3B, 'x' as a
    // plain byte.
    void PushKey(uint16_t key) {
        if (key >= kKeyExtended) {
            Keys().PushExtended(static_cast<pc::ScanCode>(key - kKeyExtended));
        } else {
            Keys().Push(static_cast<uint8_t>(key));
        }
    }
};

TEST_F(MenuTest, DrawMenuPutsTheIconsInTheirCells) {
    for (const uint8_t masked : {1, 0}) {
        SCOPED_TRACE(masked);
        MenuMasked = masked;
        icons.CurrentFrame = 1;
        WindowTitleColor = 7;
        TextBackColor = 9;
        DrawMenu(kMenuX, kMenuY, "MODE", icons);
        EXPECT_EQ(MenuOriginX, kOriginX);
        EXPECT_EQ(MenuOriginY, kOriginY);
        for (int item = 0; item < 3; ++item) {
            // An icon sits 6 pixels into its cell both ways: item 1 starts at column 106 + 16 + 6
            // = 128, row 116 + 6 = 122. Its far corner is then 9 columns and 7 rows on, at row
            // 129.
            const auto x = static_cast<uint16_t>(kOriginX + kCell * item + 6);
            EXPECT_EQ(At(x + 1, 122), IconColour(item));
            EXPECT_EQ(At(x + 9, 129), IconColour(item));
            // The transparent pixel shows the body when masked.
            EXPECT_EQ(At(x, 122), masked ? kBody : 0);
        }
        EXPECT_EQ(At(kOriginX + 54, 125), 8);  // the body's shadow: 3 cells and 6 pixels
        // DrawMenu has to leave the frame number and the colours as the caller had them, with no
        // runs still attached to the icons.
        EXPECT_EQ(icons.CurrentFrame, 1);
        EXPECT_EQ(icons.RunCount, 0);
        EXPECT_EQ(WindowTitleColor, 7);
        EXPECT_EQ(TextBackColor, 9);
    }
}

TEST_F(MenuTest, KeysMoveTheChoiceWithoutWrapping) {
    struct Case {
        const char* name;
        uint8_t start;
        // Queued before the menu opens; each list must end in Enter or Esc, or Select would go on
        // waiting.
        std::vector<uint16_t> keys;
        uint8_t result;
        uint8_t frameAfter;
    };
    const Case kCases[] = {
        {"Enter takes the item it opens on", 1, {kKeyEnter}, 1, 1},
        {"Right twice", 0, {kKeyRight, kKeyRight, kKeyEnter}, 2, 2},
        {"Down is Right", 0, {kKeyDown, kKeyEnter}, 1, 1},
        {"Up is Left", 2, {kKeyUp, kKeyEnter}, 1, 1},
        {"no wrap at the first item", 0, {kKeyLeft, kKeyUp, kKeyEnter}, 0, 0},
        {"no wrap at the last item", 2, {kKeyRight, kKeyDown, kKeyRight, kKeyEnter}, 2, 2},
        {"keys it does not know do nothing",
         1,
         {'x', kKeyBackspace, kKeyExtended + 0x3B, kKeyEnter},
         1,
         1},
        {"Esc cancels and keeps the place", 0, {kKeyRight, kKeyEsc}, 255, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PaintPattern(0, 0, 640, 480);
        // The picture and the free heap are noted before the menu opens, so the checks below show
        // that it gives back both the screen under it and its memory.
        const std::vector<uint8_t> before = Snapshot();
        const uint32_t heap = machine->dos().FarCoreLeft();
        // Makes the click count start afresh for each case: Right, Right, Enter gives three and
        // the closing a fourth.
        machine->speaker().Reset();
        icons.CurrentFrame = c.start;
        for (uint16_t key : c.keys) {
            PushKey(key);
        }
        EXPECT_EQ(Select(), c.result);
        EXPECT_EQ(icons.CurrentFrame, c.frameAfter);
        // One click per key, and one as the menu closes.
        EXPECT_EQ(Clicks(), c.keys.size() + 1);
        EXPECT_EQ(machine->dos().FarCoreLeft(), heap);
        // The cursor is drawn into the same video memory, so it must be off the screen before the
        // comparison.
        MouseHide();
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(MenuTest, TheHighlightFollowsTheChoice) {
    icons.CurrentFrame = 0;
    // The callbacks run while ChooseMenuItem waits. This one reads the frame corners, (109, 119)
    // for item 0 and (125, 119) for item 1, before it moves the choice; the next reads them 10 ms
    // later, before Enter ends the wait.
    After(10, [this](pc::Machine& m) {
        EXPECT_EQ(FrameOf(0), kHighlight);
        EXPECT_EQ(FrameOf(1), kBody);
        m.keyboard().PushExtended(pc::ScanCode::Right);
    });
    After(20, [this](pc::Machine& m) {
        EXPECT_EQ(FrameOf(0), kBody);
        EXPECT_EQ(FrameOf(1), kHighlight);
        m.keyboard().Push(kKeyEnter);
    });
    DrawColor = 42;
    // Drawing and choosing are called apart because MenuSelect restores the screen as it closes,
    // and the corner could then not be checked for the body colour.
    DrawMenu(kMenuX, kMenuY, "MODE", icons);
    EXPECT_EQ(ChooseMenuItem(icons), 1);
    EXPECT_EQ(FrameOf(1), kBody);
    EXPECT_EQ(DrawColor, 42);
}

TEST_F(MenuTest, AClickOnAnItemsZoneChoosesIt) {
    struct Case {
        uint16_t x, y;
        uint8_t buttons;
        uint8_t result;  // 255: no choice, the menu is left with Esc afterwards
    };
    // Zones: x from 122 + 16 i to 137 + 16 i, y from 133 to 145.
    const Case kCases[] = {
        {122, 133, 1, 0},   {137, 145, 1, 0},   {138, 133, 2, 1},
        {169, 140, 1, 2},   {170, 140, 1, 255}, {121, 140, 1, 255},
        {130, 132, 1, 255}, {130, 146, 1, 255}, {150, 140, 3, 255},  // both buttons are not a click
        {150, 140, 4, 255},                                          // nor is the middle one
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " buttons " << int{c.buttons});
        // Starting on item 1, a click on item 0 or 2 must change CurrentFrame and a miss must
        // leave it at 1.
        icons.CurrentFrame = 1;
        machine->speaker().Reset();
        machine->mouse().MoveTo(c.x, c.y);
        machine->mouse().SetButtons(c.buttons);
        // A miss leaves the menu waiting, so 20 ms in the button is released and Esc ends it.
        if (c.result == 255) {
            After(20, [](pc::Machine& m) {
                m.mouse().SetButtons(0);
                m.keyboard().Push(kKeyEsc);
            });
        }
        EXPECT_EQ(Select(), c.result);
        machine->mouse().SetButtons(0);
        // Two clicks are due either way, one for the choosing button or Esc and one for the
        // closing, so a third proves that the held button clicked too.
        if (c.result == 255) {
            // A held button outside the zones clicks at every poll and changes nothing.
            EXPECT_GE(Clicks(), 3u);
            EXPECT_EQ(icons.CurrentFrame, 1);
        } else {
            EXPECT_EQ(Clicks(), 2u);
            EXPECT_EQ(icons.CurrentFrame, c.result);
        }
    }
}

TEST_F(MenuTest, TheTickerRunsWhileTheMenuWaits) {
    MoveStep = 1;
    SetScrollTxt(0, 419, 640, "ABCDEFGHIJ\xff");
    // Set here so that the check after Select shows the menu leaves RetraceWait as it found it.
    RetraceWait = 0;
    // The wait steps the ticker once per display refresh: about 30 steps in half a second.
    After(500, [](pc::Machine& m) { m.keyboard().Push(kKeyEnter); });
    Select();
    EXPECT_GE(TickerIndex, 3);
    EXPECT_EQ(RetraceWait, 0);

    // WaitKey leaves it still.
    const uint16_t index = TickerIndex;
    const uint8_t phase = TickerPhase;
    // At the menu's rate 100 ms would be about six steps, time enough for a running ticker to
    // show.
    After(100, [](pc::Machine& m) { m.keyboard().Push(' '); });
    WaitKey();
    EXPECT_EQ(TickerIndex, index);
    EXPECT_EQ(TickerPhase, phase);
    KillScroll();
}

}  // namespace
