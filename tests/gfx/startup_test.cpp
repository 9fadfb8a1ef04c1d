/*
 * Boots an emulated DOS machine from a list of setting strings, switches the library between text
 * and graphics mode on it, and compares the exit code, the console text, the hardware state and
 * the library's global variables with fixed expectations. Boot must come before the mode switch,
 * because each boot gives a new machine with an empty console, which lets one test run many
 * configurations in a loop. Tests that look at a single phase note the console length first and
 * compare what was added after it. The timer divisor is checked on nearly every way out, since a
 * sped-up timer has to be put back on refusals as well as on a normal shutdown. The last two tests
 * leave start-up aside and check the retrace wait and rectangle clipping.
 */
#include <algorithm>
#include <string>

#include "cdrom/cdrom.h"
#include "gfx/data/artwork.h"
#include "pc/pit.h"
#include "screen_fixture.h"

namespace {

// The console texts are compared character for character, so spelling, blanks before a line end
// and empty lines all count. They are split where the configurations differ, and a test joins the
// pieces in the order in which start-up prints them.
const std::string kBanner =
    "\nVELDRA LIBRARY v.134 PROFESSIONAL, 16BIT MODEL\n"
    "START FAR HEAP MEMORY 460000 bytes... REQUEST MODE 101h...\n";
const std::string kOwnDos = "Found OS version 6.22, unknown OEM id 84.\n";
const std::string kTimerAndCd =
    "Enchanced timer resolution: x10, dispersion: 1\n"
    "CD-ROM (MSCDEX driver) not found...\n";
// These are the lines of a mode that the machine supports. When a mode is missing, both attributes
// print as 0H, so those cases spell out their own text.
const std::string kNoWindowB =
    "VESA MEMORY WINDOW ATTRIBUTES A:7H B:0H \n"
    "Window B: not found! Set Window A: RD/WR...\n";
const std::string kReady101 =
    "VESA mode 101h set correctly with 64K window frame\n"
    "VESA frame granularity 64K, onboard 1 memory banks\n"
    "VELDRA LIBRARY v.134: SVGA Graphics system ready...\n\n";
const std::string kTimerStop = "Enchance system timer resolution: shutdown...\n";

struct StartupTest : gfxtest::ScreenTest {
    // Starts the library on a machine with these settings; returns the exit code of a
    // refusal, or -1 when start-up went through.
    int Start(const std::vector<std::string>& settings, uint16_t mode = kModeVesa640x480) {
        Boot(settings);
        // The switch runs inside ExitCodeOf because a refusal ends the program; the helper turns
        // that exit into a value the test can compare.
        return ExitCodeOf([mode] { SetGraphicsMode(mode); });
    }
    bool ConsoleEndsWith(const std::string& tail) const {
        // The size is checked first because the subtraction is unsigned: a console of 5 characters
        // and a tail of 10 would wrap to a huge position, and compare would throw.
        return Console().size() >= tail.size() &&
               Console().compare(Console().size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(StartupTest, DefaultMachineStartsAndStops) {
    ASSERT_EQ(Start({}), -1);
    EXPECT_EQ(Console(), kBanner + kOwnDos + kTimerAndCd + kNoWindowB + kReady101);
    EXPECT_EQ(machine->video().Mode(), kModeVesa640x480);
    EXPECT_EQ(StartHeap, 460000u);
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(ScreenHeight, 480);
    EXPECT_EQ(MaxX, 639);
    EXPECT_EQ(MaxY, 479);
    // 640 x 480 is 307200 bytes, or 4.7 banks of 65536, so a fifth, partly used bank is needed.
    EXPECT_EQ(BankCount, 5);
    EXPECT_EQ(BankStep, 1);
    EXPECT_EQ(SeparateReadWindow, 0);
    EXPECT_EQ(GraphicsEmulation, 0);
    // Row 102 starts at byte 102 * 640 = 65280, which leaves 256 pixels in bank 0; the other 384
    // of the row lie in bank 1.
    EXPECT_EQ(RowSplit[102], 256);
    EXPECT_EQ(ScreenRect.width, 640);
    EXPECT_EQ(ScreenRect.height, 480);
    EXPECT_STREQ(FilterFileName, "filter.ovl");
    EXPECT_TRUE(std::equal(kDefaultPalette, kDefaultPalette + kPaletteBytes,
                           machine->video().Dac().begin()));
    EXPECT_NE(TmpBuffer, nullptr);
    // Ten times the normal rate means a tenth of the full divisor: 65535 / 10 is 6553 in whole
    // numbers.
    EXPECT_EQ(machine->pit().Divisor(), 65535u / 10);

    // Shutdown releases the translation table, so a debug run finds no leak.
    BuildColourTranslation(PaletteTable);
    // Set after start-up, because a start in debug mode waits for a key and none is queued here.
    DebugMode = 2;
    // Marks the end of the start-up text, so that the comparisons below see the shutdown's output
    // alone.
    const size_t before = Console().size();
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeText); }), -1);
    EXPECT_EQ(PALTRANS, nullptr);
    const std::string lines = "\nVELDRA LIBRARY v.134: normal shutdown...\n" + kTimerStop +
                              "CD-ROM support system: shutdown...\n";
    EXPECT_EQ(Console().substr(before, lines.size()), lines);
    // And a credits line to close.
    EXPECT_EQ(std::count(Console().begin() + static_cast<long>(before + lines.size()),
                         Console().end(), '\n'),
              1);
    EXPECT_EQ(machine->video().Mode(), kModeText);
    EXPECT_EQ(TmpBuffer, nullptr);
    // The free heap is back at the figure StartHeap recorded, so the scratch buffer and the
    // translation table were both returned.
    EXPECT_EQ(machine->dos().FarCoreLeft(), 460000u);
    EXPECT_EQ(machine->pit().Divisor(), 65535u);
}

TEST_F(StartupTest, DosVersionsAreNamedByOem) {
    struct Case {
        std::vector<std::string> settings;
        std::string line;
    };
    // The minor version is printed without padding, so 7.0 and 7.10 stay distinct. OEM 0 appears
    // with two versions to show that the name follows the OEM number here.
    const Case kCases[] = {
        {{"dos=7.10", "oem=255"}, "Found Microsoft DOS version 7.10.\n"},
        {{"dos=6.10", "oem=0"}, "Found IBM PC-DOS version 6.10.\n"},
        {{"dos=7.0", "oem=22"}, "Found Digital Research DOS version 7.0.\n"},
        {{"dos=8.0", "oem=0"}, "Found IBM PC-DOS version 8.0.\n"},
    };
    for (const Case& c : kCases) {
        ASSERT_EQ(Start(c.settings), -1) << c.line;
        // The version line follows the banner directly, so its position is the banner's length
        // whatever the settings.
        EXPECT_EQ(Console().substr(kBanner.size(), c.line.size()), c.line);
    }
    // The globals still hold the values of the last case in the table, 8.0 with OEM 0; reordering
    // the cases changes what belongs here.
    EXPECT_EQ(DosMajor, 8);
    EXPECT_EQ(DosMinor, 0);
    EXPECT_EQ(DosOem, 0);
}

// Each case stops start-up at a different check. The exit code tells the reasons apart, except
// that a missing mode and an unknown mode share code 1, where the text has to tell them apart.
TEST_F(StartupTest, RefusalsEndWithTheirCodes) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        uint16_t mode;
        int code;
        std::string tail;  // the console's last lines
    };
    // The first two tails end without the timer's stop line and the other three with it: the stop
    // line belongs to refusals that come once the timer has been sped up.
    const Case kCases[] = {
        {"OS/2",
         {"dos=20.30", "oem=0"},
         kModeVesa640x480,
         4,
         "Found IBM OS/2 version 3 (20.30).\n"
         "Control pragma MULTITASK_DISABL defined!\n"
         "Working in multitask environment disabled.\n"
         "IMMEDIATE ACTION: System terminated...\n\n"},
        {"virtual DOS box",
         {"timer=v86"},
         kModeVesa640x480,
         3,
         "DeadLock possible, system terminated...\n\n"},
        {"no mode 101h",
         {"vesa-modes=13"},
         kModeVesa640x480,
         1,
         "VESA MEMORY WINDOW ATTRIBUTES A:0H B:0H \n"
         "Window B: not found! Set Window A: RD/WR...\n"
         "VESA mode 101h request failed!\n"
         "Graphics system terminated...\n\n" +
             kTimerStop},
        {"32 KB window",
         {"vesa-winsize=32"},
         kModeVesa640x480,
         2,
         kNoWindowB +
             "VESA mode 101h not allocated 64K window!\n"
             "Graphics system terminated...\n\n" +
             kTimerStop},
        {"unknown mode",
         {},
         0x102,
         1,
         kTimerAndCd + "Mode 102h not supported! Graphics system terminated...\n\n" + kTimerStop},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Start(c.settings, c.mode), c.code);
        EXPECT_TRUE(ConsoleEndsWith(c.tail)) << Console();
        // At least, not equal: a refusal that comes before the timer is touched leaves the
        // machine's own divisor, which need not be the exact 65535 that the library writes when it
        // stops the timer.
        EXPECT_GE(machine->pit().Divisor(), 65535u) << "the timer runs at its normal rate";
    }
}

TEST_F(StartupTest, Mode100IsEmulatedIn101) {
    ASSERT_EQ(Start({}, kModeVesa640x400), -1);
    // Two attempts are logged. Mode 100h is missing, so its attributes read 0H; then mode 101h
    // goes through the whole window report again and ends as a normal start does.
    const std::string expected =
        "VESA MEMORY WINDOW ATTRIBUTES A:0H B:0H \n"
        "Window B: not found! Set Window A: RD/WR...\n"
        "VESA mode 100h request failed! Switch to next mode...\n"
        "VESA mode 100h emulate via mode 101h\n" +
        kNoWindowB + kReady101;
    EXPECT_TRUE(ConsoleEndsWith(expected)) << Console();
    // The hardware is in the 480-row mode while the library's own limits below describe 400 rows,
    // so drawing code must go by the globals and not by the video mode.
    EXPECT_EQ(machine->video().Mode(), kModeVesa640x480);
    EXPECT_EQ(GraphicsEmulation, 1);
    EXPECT_EQ(ScreenHeight, 400);
    // 640 x 400 is 256000 bytes, or 3.9 banks, so four are used although the real mode spans five.
    EXPECT_EQ(BankCount, 4);
    EXPECT_EQ(MaxY, 399);
    // The rule at row 401 and the label from (10, 405), in white.
    for (uint16_t x = 0; x < 640; ++x) {
        // Row 401 lies below the 400 rows that programs draw on, in the strip that the emulation
        // leaves over.
        ASSERT_EQ(At(x, 401), 255) << x;
    }
    EXPECT_EQ(TextY, 405);
    // The label has 19 characters and each moves the cursor by 9 pixels, from 10 to 181.
    EXPECT_EQ(TextX, 10 + 19 * 9);
    bool labelInked = false;
    for (uint16_t y = 405; y < 419; ++y) {
        // Looks at the first glyph's cell alone, 8 columns by 14 rows. One inked pixel is enough,
        // so the check does not depend on the letter's shape, while column 9 must stay blank to
        // prove where the label starts.
        for (uint16_t x = 10; x < 18; ++x) {
            labelInked = labelInked || At(x, y) == 255;
        }
        EXPECT_EQ(At(9, y), 0);
    }
    EXPECT_TRUE(labelInked);

    // The emulated mode clears like the real 400-row one: four banks, the last one partly.
    machine->video().ClearWindowCallLog();
    ClearScreen(9);
    // 3 * 65536 + 59392 is 256000, exactly 400 rows of 640. A clear that ran on into the strip
    // below would give a larger count.
    EXPECT_EQ(std::count(Vram().begin(), Vram().end(), 9), 3 * 65536 + 59392);
    EXPECT_EQ(Calls(), (std::vector<pc::WindowCall>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST_F(StartupTest, WindowLayoutSetsTheBankRules) {
    struct Case {
        std::string winb;
        std::string gran;
        uint8_t separate;
        uint8_t step;
        std::string lines;
    };
    // In the VESA attribute bits, 1 means the window exists, 2 that it can be read and 4 that it
    // can be written. Value 5 lacks the read bit, so window B cannot serve for reading and window
    // A does both jobs, just as when B is absent.
    const Case kCases[] = {
        {"7", "64", 1, 1, "B:7H \nWindow B: RD... Window A: WR...\n"},
        {"0", "64", 0, 1, "B:0H \nWindow B: not found! Set Window A: RD/WR...\n"},
        {"1", "64", 0, 1, "B:1H \nWindow B: not found! Set Window A: RD/WR...\n"},
        {"5", "4", 0, 16, "B:5H \nWindow B: not found! Set Window A: RD/WR...\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("winb " + c.winb + " gran " + c.gran);
        ASSERT_EQ(Start({"vesa-winb=" + c.winb, "vesa-gran=" + c.gran}), -1);
        EXPECT_EQ(SeparateReadWindow, c.separate);
        EXPECT_EQ(BankStep, c.step);
        EXPECT_NE(Console().find(c.lines), std::string::npos);
        EXPECT_NE(Console().find("VESA frame granularity " + c.gran + "K"), std::string::npos);
        // Row 479 starts at byte 306560, in the fifth 64K bank, number 4. Bank numbers are stored
        // in granularity units: with 4K granularity a bank is 64 / 4 = 16 units, so the row holds
        // 64.
        EXPECT_EQ(RowBank[479], 4 * c.step);
    }
}

TEST_F(StartupTest, Mode13NeverCallsTheWindowFunction) {
    ASSERT_EQ(Start({}, kModeVga320), -1);
    EXPECT_TRUE(ConsoleEndsWith(kTimerAndCd +
                                "VGA OEM mode 13h set correctly with 64K window frame\n"
                                "VELDRA LIBRARY v.134: SVGA Graphics system ready...\n\n"));
    EXPECT_EQ(machine->video().Mode(), kModeVga320);
    EXPECT_EQ(ScreenWidth, 320);
    EXPECT_EQ(ScreenHeight, 200);
    // 320 x 200 is 64000 bytes, which fits in one 64K window, so no bank switch is ever needed.
    EXPECT_EQ(BankCount, 1);
    ClearScreen(7);
    // The count covers start-up as well as the clear, so neither may touch the window.
    EXPECT_EQ(machine->video().WindowCalls(), 0u);
}

TEST_F(StartupTest, DebugModeWaitsForAKey) {
    Boot({});
    // Set between the boot and the mode switch, which is why Start is not used: the second boot
    // below shows that booting turns the debug mode off again.
    DebugMode = 2;
    Keys().PushExtended(pc::ScanCode::F1);
    // A second key acts as a marker: if start-up read one key too many, nothing would be left
    // pending.
    Keys().Push('x');
    ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), -1);
    EXPECT_EQ(Keys().Pending(), 1u);  // the extended key, both of its bytes

    // Without the debug mode no key is awaited.
    Boot({});
    Keys().Push('x');
    ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), -1);
    EXPECT_EQ(Keys().Pending(), 1u);
}

TEST_F(StartupTest, EachDirectionRunsOnce) {
    Keys().Push('a');
    // The machine is still in text mode, so asking for it is refused with code 10, after the error
    // has waited for the queued key.
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeText); }), 10);
    EXPECT_EQ(Console(), "\nUSER ERROR:Already initialized text mode!!!\n");
    EXPECT_EQ(Keys().Pending(), 0u);

    ASSERT_EQ(Start({}), -1);
    Keys().Push('a');
    const size_t before = Console().size();
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), 20);
    // The refusal comes after the timer was sped up, so it puts the timer back.
    EXPECT_EQ(Console().substr(before),
              "\nUSER ERROR:Already initialized graphics mode!!!\n" + kTimerStop);
    EXPECT_EQ(machine->pit().Divisor(), 65535u);
    EXPECT_EQ(machine->video().Mode(), kModeText);
    EXPECT_EQ(Keys().Pending(), 0u);

    // After a shutdown the timer runs normally already: the refusal has nothing to put back.
    ASSERT_EQ(Start({}), -1);
    ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeText); }), -1);
    Keys().Push('a');
    const size_t afterShutdown = Console().size();
    // The start stays marked as done after a shutdown, so the library can be started once per run
    // and this call gets the same code 20 as a double start.
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), 20);
    EXPECT_EQ(Console().substr(afterShutdown),
              "\nUSER ERROR:Already initialized graphics mode!!!\n");
}

// With no free heap at all, the start-up figure of 0 reads as "not started": the fatal box
// for the scratch buffer then meets the text-mode refusal, which must still stop the timer.
TEST_F(StartupTest, NoHeapAtAllStillStopsTheTimer) {
    Boot({"heap=0"});
    // One key for the fatal box and one for the refusal it runs into.
    Keys().Push(' ');
    Keys().Push(' ');
    // The refusal's code 10 replaces the 2 that a failed scratch buffer gives when the heap is
    // merely too small.
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), 10);
    EXPECT_TRUE(ConsoleEndsWith("\nUSER ERROR:Already initialized text mode!!!\n" + kTimerStop))
        << Console();
    EXPECT_EQ(machine->pit().Divisor(), 65535u);
}

TEST_F(StartupTest, ShutdownReportsALeakInDebugMode) {
    for (const uint8_t debug : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(int{debug});
        ASSERT_EQ(Start({}), -1);
        DebugMode = debug;
        const uint32_t heapBefore = machine->dos().FarCoreLeft();
        ASSERT_NE(machine->dos().FarMalloc(1000), nullptr);
        // The loss is measured instead of taken as 1000, because the allocator may use more than
        // the bytes asked for.
        const uint32_t leaked = heapBefore - machine->dos().FarCoreLeft();
        Keys().Push('k');
        const size_t before = Console().size();
        ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeText); }), -1);
        const std::string shutdown = Console().substr(before);
        if (debug == 0) {
            EXPECT_EQ(shutdown.find("DEBUG ERROR"), std::string::npos);
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // starts-with test.
            EXPECT_EQ(shutdown.rfind("\nVELDRA LIBRARY v.134: normal shutdown...\n", 0), 0u);
            EXPECT_EQ(Keys().Pending(), 1u);
        } else {
            // The whole text is compared: the leak report stands in place of the normal shutdown
            // line, and the key queued above is used up by it.
            EXPECT_EQ(shutdown,
                      "\nDEBUG ERROR: Abnormal Heap size - possibly missing FREE()!!!\n"
                      "START HEAP: 460000 bytes  QUIT HEAP: " +
                          std::to_string(460000 - leaked) +
                          " bytes...\n"
                          "RECOMENDATION: Check your SRC and free all allocated memory blocks.\n" +
                          kTimerStop);
            EXPECT_EQ(Keys().Pending(), 0u);
        }
        EXPECT_EQ(machine->pit().Divisor(), 65535u);
    }
}

TEST_F(StartupTest, NoRoomForTheScratchBufferIsFatal) {
    Boot({"heap=10000"});
    Keys().Push(' ');
    // The buffer is allocated after the timer has been sped up, so this exit has to go through a
    // full shutdown, not just end the program.
    EXPECT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), 2);
    // The fatal box shut the library down: text mode, the timer back, the CD-ROM side closed.
    EXPECT_NE(Console().find("\nVELDRA LIBRARY v.134: normal shutdown...\n" + kTimerStop +
                             "CD-ROM support system: shutdown...\n"),
              std::string::npos);
    EXPECT_EQ(machine->video().Mode(), kModeText);
    EXPECT_EQ(machine->pit().Divisor(), 65535u);
    EXPECT_EQ(Keys().Pending(), 0u);
}

TEST_F(StartupTest, RetraceWaitEndsAtTheStartOfTheNextBlank) {
    EnterVesaMode();
    const uint64_t start = machine->clock().NowNs();
    WaitRetrace();
    EXPECT_EQ(machine->clock().NowNs(), start) << "no wait while RetraceWait is off";

    // With the wait on, the clock moves to the start of a blank; bit 0 of port 3DAh is set while
    // the display is not being drawn.
    RetraceWait = 1;
    WaitRetrace();
    const uint64_t first = machine->clock().NowNs();
    EXPECT_NE(machine->video().ReadPort(0x3DA) & 1, 0);
    // Called inside a blank, it waits for that blank to end and for the next one.
    WaitRetrace();
    const uint64_t frame = machine->video().FramePeriodNs();
    const uint64_t waited = machine->clock().NowNs() - first;
    // The second call starts at the beginning of a blank, so it lasts about one full frame.
    // Returning at once because a blank is already running would give a time near zero; the 10
    // percent either way allows for the cost of polling.
    EXPECT_GT(waited, frame * 9 / 10);
    EXPECT_LT(waited, frame * 11 / 10);
}

TEST_F(StartupTest, ClipRectKeepsTheRectangleOnTheScreen) {
    struct Case {
        uint16_t x, y, width, height;
        Rect expected;
    };
    // The position is kept and the size is cut: from (600, 450), 640 - 600 leaves 40 columns and
    // 480 - 450 leaves 30 rows. The full screen is the limit case that must pass unchanged.
    const Case kCases[] = {
        {10, 20, 100, 50, {10, 20, 100, 50}},
        {600, 450, 100, 50, {600, 450, 40, 30}},
        {0, 0, 640, 480, {0, 0, 640, 480}},
    };
    for (const Case& c : kCases) {
        Rect r;
        ClipRect(c.x, c.y, c.width, c.height, r);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

}  // namespace
