/*
 * Draws pixels, runs, lines, boxes, circles and row copies in the 640-wide modes and in 320 x 200,
 * then checks the bytes that reach video memory and the window calls that put them there. Many
 * checks turn on the points where a row straddles two 64 KB banks. A test enters its mode, sets
 * the global DrawColor, draws, and reads the outcome back through At, Vram, Calls and the bank
 * variables. The mapped bank, the call log and the memory carry over from one draw to the next, so
 * the loops over kCases boot again for each entry.
 */
#include <set>
#include <utility>

#include "screen_fixture.h"

namespace {

using gfxtest::ScreenTest;
using DrawTest = ScreenTest;
using Point = std::pair<uint16_t, uint16_t>;

// Must be non-zero, because InkedPoints tells ink from bare screen by comparing with 0.
constexpr uint8_t kInk = 0x5A;
// Bytes in one bank. With 640-byte rows the first boundary falls in row 102, at column 65,536 -
// 102 * 640 = 256.
constexpr size_t kBank = 65536;

// Every non-zero byte of the top-left corner of the screen, as points.
std::set<Point> InkedPoints(const ScreenTest& t, uint16_t size) {
    // A point plotted twice is held once, so the set shows which points were hit but not how
    // often.
    std::set<Point> points;
    for (uint16_t y = 0; y < size; ++y) {
        for (uint16_t x = 0; x < size; ++x) {
            if (t.At(x, y) != 0) {
                points.insert({x, y});
            }
        }
    }
    return points;
}

size_t CountInVram(const ScreenTest& t, uint8_t colour) {
    size_t n = 0;
    // Goes through all the video memory the fixture exposes, not just the picture, so ink that
    // strays below the last row or into another bank changes the count.
    for (uint8_t b : t.Vram()) {
        n += b == colour ? 1 : 0;
    }
    return n;
}

TEST_F(DrawTest, RowTablesSplitFourRowsOf640) {
    struct Split {
        uint16_t row, column;
        uint8_t bank;
    };
    // Each entry is the place of a multiple of 65,536 among 640-byte rows: 3 * 65,536 = 196,608 =
    // 307 * 640 + 128 gives row 307, column 128. The bank is that of the pixels from the split on.
    constexpr Split kSplits[] = {{102, 256, 1}, {204, 512, 2}, {307, 128, 3}, {409, 384, 4}};
    // Bank numbers are stored in units of BankStep: with 16, the fourth bank of the picture is 48
    // instead of 3.
    for (const uint8_t step : {uint8_t{1}, uint8_t{16}}) {
        BankStep = step;
        BuildRowTables();
        uint8_t bank = 0;
        size_t next = 0;
        for (uint16_t row = 0; row < kRowTableRows; ++row) {
            // A split of 0 means the row lies in one bank. A split row already carries the bank of
            // its right-hand piece: row 102 expects bank 1, row 101 still bank 0.
            uint16_t split = 0;
            if (next < std::size(kSplits) && kSplits[next].row == row) {
                split = kSplits[next].column;
                bank = static_cast<uint8_t>(kSplits[next].bank * step);
                ++next;
            }
            ASSERT_EQ(RowSplit[row], split) << "row " << row;
            ASSERT_EQ(RowBank[row], bank) << "row " << row;
        }
    }
}

TEST_F(DrawTest, HorizontalRunsFollowTheSplitRule) {
    struct Case {
        const char* name;
        uint16_t x, y, length;
        size_t vramFirst;  // the run's bytes in video memory
        std::vector<pc::WindowCall> calls;
    };
    const Case kCases[] = {
        // 56 bytes at the end of bank 0 (offsets 65,480 to 65,535), 44 at the start of bank 1;
        // bank 0 is already mapped, bank 1 is mapped for the second piece.
        {"crosses the split", 200, 102, 100, 65480, {{0, 1}}},
        {"left of the split", 100, 102, 100, 65380, {}},
        {"right of the split", 300, 102, 100, 65580, {{0, 1}}},
        // Ending exactly at the split leaves an empty second piece, whose bank is mapped all
        // the same.
        {"ends at the split", 200, 102, 56, 65480, {{0, 1}}},
        {"whole row in bank 1", 0, 103, 640, 103 * 640, {{0, 1}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Booting and entering the mode again leaves bank 0 mapped, the log empty and the memory
        // 0; otherwise the previous case's run would be counted too.
        Boot({});
        EnterVesaMode();
        DrawColor = kInk;
        ScreenDirty = 0;
        HLine(c.x, c.y, c.length);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(ScreenDirty, 1);
        // The count catches missing or stray bytes; the two ends and their neighbours catch a run
        // of the right length in the wrong place. The index vramFirst - 1 needs cases that do not
        // start at byte 0.
        EXPECT_EQ(CountInVram(*this, kInk), c.length);
        EXPECT_EQ(Vram()[c.vramFirst], kInk);
        EXPECT_EQ(Vram()[c.vramFirst + c.length - 1], kInk);
        EXPECT_EQ(Vram()[c.vramFirst + c.length], 0);
        EXPECT_EQ(Vram()[c.vramFirst - 1], 0);
    }
}

TEST_F(DrawTest, PixelsEitherSideOfTheSplitLandInTheirBanks) {
    EnterVesaMode();
    DrawColor = 0x11;
    // 102 * 640 + 255 = 65,535 is the last byte of bank 0, and the next column is the first byte
    // of bank 1.
    PutPixel(255, 102);
    EXPECT_EQ(WriteBank, 0);
    DrawColor = 0x22;
    PutPixel(256, 102);
    EXPECT_EQ(WriteBank, 1);
    EXPECT_EQ(Vram()[kBank - 1], 0x11);
    EXPECT_EQ(Vram()[kBank], 0x22);
    EXPECT_EQ(GetPixel(255, 102), 0x11);
    EXPECT_EQ(GetPixel(256, 102), 0x22);
    // In a split row the window is set at every access, even to the bank already mapped.
    EXPECT_EQ(Calls(), (std::vector<pc::WindowCall>{{0, 0}, {0, 1}, {0, 0}, {0, 1}}));

    // A one-byte row copy takes the pixel's bank through the cache, split row or not.
    machine->video().ClearWindowCallLog();
    // The last GetPixel left bank 1 mapped, so the copy at column 257 needs no call, the one at
    // 254 maps bank 0, and the one at 253 finds it mapped: one call for three copies.
    const uint8_t kBytes[] = {0x33, 0x44, 0x55};
    PutRow(257, 102, &kBytes[0], 1);
    PutRow(254, 102, &kBytes[1], 1);
    PutRow(253, 102, &kBytes[2], 1);
    EXPECT_EQ(Vram()[kBank + 1], 0x33);
    EXPECT_EQ(Vram()[kBank - 2], 0x44);
    EXPECT_EQ(Vram()[kBank - 3], 0x55);
    EXPECT_EQ(Calls(), (std::vector<pc::WindowCall>{{0, 0}}));
}

TEST_F(DrawTest, VerticalLineMapsAtTheSplitRowAndAfterIt) {
    EnterVesaMode();
    DrawColor = kInk;
    // Rows 100 and 101 use the bank mapped on entry, and rows 104 to 109 the one mapped for row
    // 103, so ten pixels cost two calls.
    VLine(100, 100, 10);
    // Row 102 maps bank 0 again (the pixel lies left of its split), row 103 maps bank 1.
    EXPECT_EQ(Calls(), (std::vector<pc::WindowCall>{{0, 0}, {0, 1}}));
    for (uint16_t y = 100; y < 110; ++y) {
        EXPECT_EQ(At(100, y), kInk) << y;
    }
    EXPECT_EQ(CountInVram(*this, kInk), 10u);
}

TEST_F(DrawTest, ClearScreenFillsBankByBank) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        uint16_t mode;
        size_t bytes;
        std::vector<pc::WindowCall> calls;
    };
    // 640 * 480 is 307,200 bytes: four full banks and 45,056 bytes of a fifth. 400 rows make
    // 256,000 bytes: three banks and 59,392. At 4 KB granularity the next 64 KB bank lies 16 units
    // on, hence 0, 16, 32.
    const Case kCases[] = {
        {"480 rows",
         {},
         kModeVesa640x480,
         4 * kBank + 45056,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"400 rows",
         {"vesa-modes=100,101,13"},
         kModeVesa640x400,
         3 * kBank + 59392,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"4 KB granularity",
         {"vesa-gran=4"},
         kModeVesa640x480,
         4 * kBank + 45056,
         {{0, 0}, {0, 16}, {0, 32}, {0, 48}, {0, 64}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Boot(c.settings);
        EnterVesaMode(c.mode);
        ClearScreen(kInk);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(CountInVram(*this, kInk), c.bytes);
        EXPECT_EQ(Vram()[c.bytes - 1], kInk);
        // The last bank is filled in part; clearing it whole would ink this byte.
        EXPECT_EQ(Vram()[c.bytes], 0);
    }
}

TEST_F(DrawTest, Vga320ModeDrawsWithoutWindowCalls) {
    pc::Regs r;
    r.SetAl(kModeVga320);
    machine->video().Int10(r);
    // These have to be in place before BuildRowTables. 320 * 200 is 64,000 bytes, less than one
    // bank, so no row gets a split.
    ScreenWidth = 320;
    ScreenHeight = 200;
    BankCount = 1;
    BuildRowTables();
    for (uint16_t row = 0; row < 200; ++row) {
        ASSERT_EQ(RowSplit[row], 0);
        ASSERT_EQ(RowBank[row], 0);
    }
    ClearScreen(kInk);
    EXPECT_EQ(CountInVram(*this, kInk), 64000u);
    DrawColor = 3;
    PutPixel(319, 199);
    HLine(0, 100, 320);
    // 199 * 320 + 319 = 63,999: the pixel lands here only if rows are taken as 320 bytes apart.
    EXPECT_EQ(Vram()[63999], 3);
    EXPECT_EQ(Vram()[100 * 320 + 319], 3);
    EXPECT_EQ(machine->video().WindowCalls(), 0u);
}

TEST_F(DrawTest, RowCopiesAcrossTheSplitUseTheirWindows) {
    Boot({"vesa-winb=7"});
    EnterVesaMode();
    // The call log expected below holds only with a second window for reading, so the test stops
    // here without one.
    ASSERT_EQ(SeparateReadWindow, 1);
    uint8_t source[20];
    for (uint8_t i = 0; i < 20; ++i) {
        source[i] = static_cast<uint8_t>(0x40 + i);
    }
    PutRow(250, 102, source, 20);  // 6 bytes in bank 0, 14 in bank 1
    EXPECT_EQ(Vram()[kBank - 6], 0x40);
    EXPECT_EQ(Vram()[kBank - 1], 0x45);
    EXPECT_EQ(Vram()[kBank], 0x46);
    EXPECT_EQ(Vram()[kBank + 13], 0x53);
    machine->video().ClearWindowCallLog();
    uint8_t back[20] = {};
    // The read window still stands at bank 0, so the left piece needs no call and the right piece
    // logs bank 1 in window 1.
    GetRow(back, 250, 102, 20);
    EXPECT_EQ(std::memcmp(back, source, 20), 0);
    // Reads go through window B, and leave the write window alone.
    EXPECT_EQ(Calls(), (std::vector<pc::WindowCall>{{1, 1}}));
    EXPECT_EQ(WriteBank, 1);
    EXPECT_EQ(ReadBank, 1);
}

TEST_F(DrawTest, LinesPlotBresenhamPoints) {
    struct Case {
        const char* name;
        uint16_t x1, y1, x2, y2;
        std::set<Point> points;
    };
    // The points follow the slope. In the shallow case y is x / 3 rounded: 0.33 gives 0 at x = 1,
    // 0.67 gives 1 at x = 2. Drawn backwards, the line must hit the same points.
    const Case kCases[] = {
        {"zero length", 0, 0, 0, 0, {{0, 0}}},
        {"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"shallow backwards", 3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"vertical upwards", 2, 3, 2, 0, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {"diagonal", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"horizontal", 5, 5, 9, 5, {{5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Boot({});
        EnterVesaMode();
        DrawColor = kInk;
        Line(c.x1, c.y1, c.x2, c.y2);
        // The largest coordinate in the cases is 9, so a 12 x 12 corner also shows a line that
        // runs a pixel or two too far.
        EXPECT_EQ(InkedPoints(*this, 12), c.points);
        EXPECT_EQ(ScreenDirty, 1);
    }
}

TEST_F(DrawTest, BoxesDrawTheirOutlinesAndInsides) {
    EnterVesaMode();
    DrawColor = kInk;
    FrameBox(10, 10, 1, 1);
    EXPECT_EQ(InkedPoints(*this, 20), (std::set<Point>{{10, 10}}));

    Boot({});
    EnterVesaMode();
    DrawColor = kInk;
    TextBackColor = 0x33;
    PanelBox(2, 3, 5, 4);
    // The panel is painted in two colours, yet DrawColor must come back unchanged.
    EXPECT_EQ(DrawColor, kInk);
    for (uint16_t y = 0; y < 10; ++y) {
        for (uint16_t x = 0; x < 10; ++x) {
            // Position 2, 3 and size 5 x 4 cover columns 2 to 6 and rows 3 to 6, which leaves an
            // inside of 3 x 2 pixels.
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
            const bool edge = inside && (x == 2 || x == 6 || y == 3 || y == 6);
            const uint8_t expected = edge ? kInk : (inside ? 0x33 : 0);
            EXPECT_EQ(At(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(DrawTest, CirclesFollowTheirStepping) {
    EnterVesaMode();
    DrawColor = kInk;
    Circle(10, 10, 3);
    // Worked by hand from the stepping: rows 3 and 1 away from the centre hold the points
    // u = 0, 1 and u = 3, row 2 away u = 2; the centre row holds u = 3.
    std::set<Point> expected;
    // Mirrors each pair into the four quadrants. Pairs holding a 0 fall on their own mirror image
    // and the set drops the repeats, so 20 inserts leave 16 points.
    for (const int side : {1, -1}) {
        for (const auto& [u, dv] : {std::pair{0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 0}}) {
            for (const int direction : {1, -1}) {
                expected.insert({static_cast<uint16_t>(10 + side * u),
                                 static_cast<uint16_t>(10 + direction * dv)});
            }
        }
    }
    EXPECT_EQ(InkedPoints(*this, 20), expected);

    Boot({});
    EnterVesaMode();
    DrawColor = kInk;
    FilledCircle(10, 10, 3);
    // Each run is 2u pixels from cx - u, so the right-hand column stays one short.
    const std::pair<uint16_t, uint16_t> kRows[] = {{7, 2},  {8, 4},  {9, 6}, {10, 6},
                                                   {11, 6}, {12, 4}, {13, 2}};
    size_t inked = 0;
    for (const auto& [row, width] : kRows) {
        const auto left = static_cast<uint16_t>(10 - width / 2);
        for (uint16_t x = left; x < left + width; ++x) {
            EXPECT_EQ(At(x, row), kInk) << x << "," << row;
        }
        inked += width;
    }
    // The widths add up to 30. Comparing with the whole memory makes a pixel in column 13 of row
    // 10 fail, though the loop above does not look there.
    EXPECT_EQ(CountInVram(*this, kInk), inked);
}

TEST_F(DrawTest, RowsBelowTheTablesContinueInTheLastBank) {
    EnterVesaMode();
    DrawColor = kInk;
    VLine(5, 475, 10);
    HLine(0, 482, 8);
    // Bank 4 reaches row 511, so the figure carries on in video memory below the picture.
    for (uint16_t y = 475; y < 485; ++y) {
        EXPECT_EQ(Vram()[static_cast<size_t>(y) * 640 + 5], kInk) << y;
    }
    EXPECT_EQ(Vram()[482 * 640 + 7], kInk);
    // The run crosses the vertical line at column 5 of row 482, so its 8 pixels add 7 to the
    // count.
    EXPECT_EQ(CountInVram(*this, kInk), 10u + 7u);
}

}  // namespace
