#include <cstring>
#include <string>

#include "gfx/message.h"
#include "ui_fixture.h"

namespace {

struct KeysTest : gfxtest::UiTest {};

TEST_F(KeysTest, PollKeyGivesKeysThenTheButtonMask) {
    struct Case {
        const char* name;
        std::string keys;  // plain keys queued
        int scan;          // an extended key queued after them, or -1
        uint8_t buttons;
        uint16_t expected;
    };
    const Case kCases[] = {
        {"nothing", "", -1, 0, 0},       {"left button", "", -1, 1, 1},
        {"right button", "", -1, 2, 2},  {"both buttons", "", -1, 3, 3},
        {"middle button", "", -1, 4, 4}, {"a key wins over a held button", "a", -1, 1, 'a'},
        {"Enter", "\r", -1, 0, 13},      {"Esc", "\x1b", -1, 0, 27},
        {"Up", "", 0x48, 0, 328},        {"Left", "", 0x4B, 0, 331},
        {"Right", "", 0x4D, 0, 333},     {"Down", "", 0x50, 0, 336},
        {"F1", "", 0x3B, 2, 256 + 0x3B},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (char ch : c.keys) {
            Keys().Push(static_cast<uint8_t>(ch));
        }
        if (c.scan >= 0) {
            Keys().PushExtended(static_cast<pc::ScanCode>(c.scan));
        }
        machine->mouse().SetButtons(c.buttons);
        EXPECT_EQ(PollKey(), c.expected);
        // The key is taken whole, scan code and all; a held button answers again.
        EXPECT_EQ(Keys().Pending(), 0u);
        EXPECT_EQ(PollKey(), c.buttons);
    }
}

TEST_F(KeysTest, WaitKeyReturnsTheFirstKeyOrButtonToArrive) {
    After(30, [](pc::Machine& m) { m.keyboard().PushExtended(pc::ScanCode::Right); });
    const uint64_t start = Now();
    EXPECT_EQ(WaitKey(), kKeyRight);
    EXPECT_GE(Now() - start, 30 * pc::kNsPerMs);

    After(10, [](pc::Machine& m) { m.mouse().SetButtons(1); });
    EXPECT_EQ(WaitKey(), kKeyMouseLeft);
}

TEST_F(KeysTest, KeyClickIsAShortTone) {
    KeyClick();
    const auto& tones = machine->speaker().Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].hz, 1000);
    // Five milliseconds, counted on the sped-up timer.
    EXPECT_NEAR(static_cast<double>(tones[0].endNs - tones[0].startNs), 5.0 * pc::kNsPerMs,
                0.1 * pc::kNsPerMs);
}

TEST_F(KeysTest, ErrorBoxEndsOnAMouseButtonAndFatalBoxOnlyOnAKey) {
    machine->mouse().SetButtons(2);
    ShowMessageBox("NO DISC", kBoxError);
    EXPECT_EQ(At(60, 130), 36);  // the box is on the screen

    // The fatal box reads the keyboard itself: the held button does not end it, the key
    // does, and all of it (an extended key) is taken.
    After(20, [](pc::Machine& m) { m.keyboard().PushExtended(pc::ScanCode::F10); });
    EXPECT_EQ(ExitCodeOf([] { ShowMessageBox("No memory to buffer", kBoxFatal); }), 2);
    EXPECT_EQ(Keys().Pending(), 0u);
    EXPECT_EQ(machine->video().Mode(), kModeText);
}

TEST_F(KeysTest, ReadLineEditsALine) {
    struct Case {
        const char* name;
        std::string keys;
        uint8_t maxLen;
        const char* line;
    };
    const Case kCases[] = {
        {"typed", "ab\r", 8, "ab"},
        {"backspace takes one back", "ab\bc\r", 8, "ac"},
        {"backspace at the start does nothing", "\b\bx\r", 8, "x"},
        {"no room past maxLen", "abcd\r", 2, "ab"},
        {"maxLen 0 takes nothing", "xy\r", 0, ""},
        {"an extended key enters its scan code", "\x01\x4d\r", 4, "M"},  // 0, 4Dh: Right
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (char ch : c.keys) {
            Keys().Push(ch == '\x01' ? 0 : static_cast<uint8_t>(ch));
        }
        char buffer[16];
        std::memset(buffer, '?', sizeof buffer);
        TextX = 100;
        TextY = 200;
        EXPECT_EQ(ReadLine(c.maxLen, buffer), std::strlen(c.line));
        EXPECT_STREQ(buffer, c.line);
    }
}

TEST_F(KeysTest, ReadLineDrawsAtTheTextCursor) {
    // Glyphs of the test's own: '2' (the line cursor) fills its cell, letters show one column.
    std::memset(FontRows, 0, kFontRowBytes);
    for (uint8_t r = 0; r < FontHeight; ++r) {
        FontRows[2 * FontHeight + r] = 0xFF;
        FontRows['a' * FontHeight + r] = 0x80;
        FontRows['b' * FontHeight + r] = 0x80;
    }
    ClearScreen(7);
    TextX = 100;
    TextY = 200;
    TextBackColor = 20;
    DrawColor = 150;
    Keys().Push('a');
    Keys().Push('b');
    Keys().Push('\b');
    Keys().Push('\r');
    char buffer[4];
    ASSERT_EQ(ReadLine(3, buffer), 1);
    EXPECT_STREQ(buffer, "a");
    // 'a' in the first cell on the background; the second cell, where 'b' was taken back
    // and the cursor last stood, is cleared.
    EXPECT_EQ(At(100, 200), 150);
    EXPECT_EQ(At(101, 213), 20);
    for (uint16_t x = 109; x < 117; ++x) {
        EXPECT_EQ(At(x, 205), 20) << x;
    }
    EXPECT_EQ(At(117, 205), 7);
    EXPECT_EQ(TextX, 109);
    EXPECT_EQ(DrawColor, 150);
}

}  // namespace
