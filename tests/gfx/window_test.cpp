#include "gfx/message.h"
#include "screen_fixture.h"

namespace {

constexpr uint8_t kPaper = 0x77;  // what the screen held before the window
constexpr uint8_t kInk = 0x5A;

// Glyphs of the tests' own: letters show their outer columns only, so the clear bits of a
// title show what is under them.
struct WindowTest : gfxtest::ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        EnterVesaMode();
        ClearScreen(kPaper);
        std::memset(FontRows, 0, kFontRowBytes);
        for (uint8_t c = 'A'; c <= 'Z'; ++c) {
            for (uint8_t r = 0; r < FontHeight; ++r) {
                FontRows[c * FontHeight + r] = 0x81;
            }
        }
        DrawColor = kInk;
    }
    // The smallest rectangle holding every pixel that is no longer paper.
    Rect Drawn() const {
        uint16_t x0 = 640, y0 = 480, x1 = 0, y1 = 0;
        for (uint16_t y = 0; y < 480; ++y) {
            for (uint16_t x = 0; x < 640; ++x) {
                if (At(x, y) != kPaper) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
        }
        return {x0, y0, static_cast<uint16_t>(x1 - x0 + 1), static_cast<uint16_t>(y1 - y0 + 1)};
    }
};

TEST_F(WindowTest, WindowFrameTabAndTitle) {
    TextOpaque = 1;
    TextBackColor = 0;
    WindowTitleColor = 144;
    DrawWindow(100, 100, 200, 60, "AB");
    // x - 6 to x + w + 5, y - FontHeight - 2 to y + h + 5.
    const Rect drawn = Drawn();
    EXPECT_EQ(drawn.x, 94);
    EXPECT_EQ(drawn.y, 84);
    EXPECT_EQ(drawn.width, 212);
    EXPECT_EQ(drawn.height, 82);

    struct Pixel {
        const char* what;
        uint16_t x, y;
        uint8_t colour;
    };
    const Pixel kPixels[] = {
        {"outer edge, top left", 94, 84, 4},
        {"outer edge, left", 94, 120, 4},
        {"outer edge, bottom", 150, 165, 12},
        {"outer edge, right", 305, 120, 12},
        {"outer frames", 96, 120, 8},
        {"outer frames", 95, 120, 8},
        {"inner frames", 98, 120, 10},
        {"inner frames", 97, 120, 10},
        {"title bar", 120, 95, 10},
        {"body frame", 99, 99, 12},
        {"inner shadow, bottom", 99, 160, 8},
        {"inner shadow, right", 300, 99, 8},
        {"body left alone", 150, 130, 0x77},
        {"tab", 187, 90, 8},
        {"tab edge, left", 185, 90, 4},
        {"tab edge, right", 210, 90, 4},
        {"title, set bit", 189, 90, 144},
        {"title, clear bit drawn transparently", 190, 90, 8},
        {"title, second letter", 205, 90, 144},
    };
    for (const Pixel& p : kPixels) {
        EXPECT_EQ(At(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
    }
    // TextX and TextY stay behind the title; the drawing state is put back.
    EXPECT_EQ(TextX, 207);
    EXPECT_EQ(TextY, 85);
    EXPECT_EQ(DrawColor, kInk);
    EXPECT_EQ(TextOpaque, 1);
    EXPECT_EQ(TextBackColor, 0);
    EXPECT_EQ(ScreenDirty, 1);
}

TEST_F(WindowTest, ABackgroundColourFillsTheBody) {
    TextBackColor = 220;
    DrawWindow(100, 100, 200, 60, "AB");
    for (uint16_t y = 100; y < 160; ++y) {
        for (uint16_t x = 100; x < 300; ++x) {
            ASSERT_EQ(At(x, y), 220) << x << "," << y;
        }
    }
    EXPECT_EQ(At(99, 130), 12);
    EXPECT_EQ(TextBackColor, 220);
}

TEST_F(WindowTest, MessageBoxOfKindZeroStaysAndReturns) {
    TextX = 7;
    TextY = 9;
    TextBackColor = 3;
    WindowTitleColor = 200;
    Keys().Push('q');
    ShowMessageBox("DISC?", kBoxNoWait);
    EXPECT_EQ(Keys().Pending(), 1u);
    // (5 + 4) cells wide at (50, 100), 53 rows high, on dark red; the text in white.
    const Rect drawn = Drawn();
    EXPECT_EQ(drawn.x, 44);
    EXPECT_EQ(drawn.y, 84);
    EXPECT_EQ(drawn.width, 81 + 12);
    EXPECT_EQ(drawn.height, 53 + 14 + 8);
    EXPECT_EQ(At(60, 130), 36);
    EXPECT_EQ(At(68, 120), 255);  // "D" at (68, 120)
    EXPECT_EQ(At(69, 120), 36);
    EXPECT_EQ(At(66, 90), 144);  // the title "ERROR" centred in the tab
    EXPECT_EQ(TextX, 7);
    EXPECT_EQ(TextY, 9);
    EXPECT_EQ(DrawColor, kInk);
    EXPECT_EQ(TextBackColor, 3);
    EXPECT_EQ(WindowTitleColor, 200);
}

TEST_F(WindowTest, ErrorBoxWaitsForOneWholeKey) {
    Keys().PushExtended(pc::ScanCode::Left);
    Keys().Push('y');
    ShowMessageBox("NO DISC", kBoxError);
    ASSERT_EQ(Keys().Pending(), 1u);
    ShowMessageBox("NO DISC", kBoxError);
    EXPECT_EQ(Keys().Pending(), 0u);
}

TEST_F(WindowTest, FatalBoxShutsTheLibraryDown) {
    ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), -1);
    Keys().Push(' ');
    const size_t before = Console().size();
    EXPECT_EQ(ExitCodeOf([] { ShowMessageBox("No memory on VFX buffer", kBoxFatal); }), 2);
    EXPECT_EQ(Keys().Pending(), 0u);
    EXPECT_EQ(Console().find("\nVELDRA LIBRARY v.134: normal shutdown...\n", before), before);
    EXPECT_EQ(machine->video().Mode(), kModeText);
}

TEST_F(WindowTest, NoRoomForTheTranslationTableIsFatal) {
    ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), -1);
    while (machine->dos().FarMalloc(16) != nullptr) {
    }
    Keys().Push(' ');
    EXPECT_EQ(ExitCodeOf([] { BuildColourTranslation(PaletteTable); }), 2);
    EXPECT_NE(Console().find("normal shutdown"), std::string::npos);
}

}  // namespace
