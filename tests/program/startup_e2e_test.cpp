// The program from the command line: start-up report, refusals and exit codes, the way out
// through the closing screen, and the farewell.
#include <gtest/gtest.h>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr const char* kReport =
    "\nVELDRA LIBRARY v.134 PROFESSIONAL, 16BIT MODEL\n"
    "START FAR HEAP MEMORY 460000 bytes... REQUEST MODE 101h...\n"
    "Found OS version 6.22, unknown OEM id 84.\n"
    "Enchanced timer resolution: x10, dispersion: 1\n"
    "CD-ROM (MSCDEX driver) not found...\n"
    "VESA MEMORY WINDOW ATTRIBUTES A:7H B:0H \n"
    "Window B: not found! Set Window A: RD/WR...\n"
    "VESA mode 101h set correctly with 64K window frame\n"
    "VESA frame granularity 64K, onboard 1 memory banks\n"
    "VELDRA LIBRARY v.134: SVGA Graphics system ready...\n\n";

constexpr const char* kShutdownAndFarewell =
    "\nVELDRA LIBRARY v.134: normal shutdown...\n"
    "Enchance system timer resolution: shutdown...\n"
    "CD-ROM support system: shutdown...\n"
    "VELDRA LIBRARY (C) 1994-1997: SVGA graphics for 16-bit DOS programs.\n"
    "\nTREVIK,   v3.00a, build Apr 13 1997 \n"
    "Test Alpha Version. NOT RELEASE VERSION!\n"
    "Written by the TREVIK team, 1996-1997. Freeware for testers.\n"
    "USAGE: TREVIK [/DEBUG]\n"
    "Thank You for using this software product.\n"
    "For best testing - Read the manual!\n";

struct ProgramRun : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::CopyTitlePicture(dir.path()); }
};

TEST_F(ProgramRun, WithoutCdRomItReportsAndLeavesThroughTheClosingScreen) {
    // Title, warning window, the "MSCDEX not found. Exit." box, the closing screen.
    const auto run =
        RunTrevik(dir.path(), {"--headless", "--no-cd", "--keys", "enter,enter,enter,enter"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kReport) + kShutdownAndFarewell);
    // The start header went to the log.
    const std::string log = testing_support::ReadFile(dir / "trevik.log");
    EXPECT_NE(log.find(" - STARTED! \xBA\r\n"), std::string::npos);
}

TEST_F(ProgramRun, MissingTitlePictureStillShowsTheClosingScreen) {
    std::filesystem::remove(dir / "trevik30.vfx");
    const auto run = RunTrevik(dir.path(), {"--headless", "--no-cd", "--keys", "enter,enter"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kReport) + kShutdownAndFarewell);
}

TEST_F(ProgramRun, DebugModeLogsItsBannerAndReturnsEveryByteOfTheHeap) {
    // Any argument is the debug switch. Start-up then waits for a key after its report; the
    // run goes through a FAST test of the demo disc and out by EXIT TEST.
    const auto run = RunTrevik(dir.path(), {"--demo", "--headless", "--keys",
                                            "enter,enter,enter,enter,wait:120s,enter,right,"
                                            "right,right,right,right,enter,enter",
                                            "anything"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("DEBUG ERROR"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nVELDRA LIBRARY v.134: normal shutdown...\n"), std::string::npos);
    const std::string log = testing_support::ReadFile(dir / "trevik.log");
    const std::string banner =
        "\xC9\xCD DEBUG MODE \xCD DEBUG MODE \xCD DEBUG MODE \xCD DEBUG MODE \xCD\xBB\r\n\xC8" +
        std::string(53, '\xCD') + "\xBC\r\n";
    const size_t header = log.find(" - STARTED! \xBA\r\n");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(log.find(banner), header + 15 + 57 + 57) << "the banner follows the header";
}

TEST_F(ProgramRun, Refusals) {
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        int exitCode;
        const char* lastLines;
    };
    const Case cases[] = {
        {"OS/2",
         {"dos=20.30", "oem=0"},
         4,
         "Found IBM OS/2 version 3 (20.30).\n"
         "Control pragma MULTITASK_DISABL defined!\n"
         "Working in multitask environment disabled.\n"
         "IMMEDIATE ACTION: System terminated...\n\n"},
        {"virtual DOS box", {"timer=v86"}, 3, "\nDeadLock possible, system terminated...\n\n"},
        {"no VESA mode 101h",
         {"vesa-modes=13"},
         1,
         "Graphics system terminated...\n\nEnchance system timer resolution: shutdown...\n"},
        {"32 KB window",
         {"vesa-winsize=32"},
         2,
         "VESA mode 101h not allocated 64K window!\n"
         "Graphics system terminated...\n\nEnchance system timer resolution: shutdown...\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--no-cd"};
        for (const std::string& s : c.settings) {
            args.push_back("--machine");
            args.push_back(s);
        }
        const auto run = RunTrevik(dir.path(), args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        const std::string tail = c.lastLines;
        ASSERT_GE(run.out.size(), tail.size()) << c.what;
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << c.what;
    }
    // The timer refusal reports dispersion 5 after four failed attempts.
    const auto run = RunTrevik(dir.path(), {"--headless", "--no-cd", "--machine", "timer=v86"});
    EXPECT_NE(run.out.find("Enchanced timer resolution: x10, dispersion: 5\n"
                           "Enchanced timer system access FAILED:\n"
                           "V86 virtual DOS BOX (multitask) detected!\n"),
              std::string::npos);
}

}  // namespace
