// A disc image made by genisoimage, tested from the command line: the disc panel on the screen
// and its lines in the log, and the switch of small discs to EXPLORE.
#include <gtest/gtest.h>

#include <fstream>

#include "support/iso_tools.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Quote;
using testing_support::RunTrevik;
using testing_support::TempDir;

struct DiscRun : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!testing_support::HaveProgram("genisoimage")) {
            GTEST_SKIP() << "genisoimage is not installed";
        }
        testing_support::CopyTitlePicture(dir.path());
    }
    // An image with a title, a preparer and the date 7 March 1996; extraBytes of file data.
    std::filesystem::path MakeImage(size_t extraBytes) {
        const auto content = testing_support::MakeContent(dir);
        {
            std::ofstream big(content / "data.bin", std::ios::binary);
            big << std::string(extraBytes, 'D');
        }
        testing_support::Run("touch -d '1996-03-07 12:00' " + Quote(content));
        const auto iso = dir / "disc.iso";
        EXPECT_TRUE(testing_support::Run("genisoimage -quiet -V TREVIK_DISC -p PREPARER -o " +
                                         Quote(iso) + " " + Quote(content)));
        return iso;
    }
    std::string Log() { return testing_support::ReadFile(dir / "trevik.log"); }
};

TEST_F(DiscRun, FastModeShowsAndLogsThePanel) {
    const auto iso = MakeImage(3 * 1024 * 1024);
    // Title, warning, FAST from the menu, time for the test, a key at the report, then EXIT
    // TEST, the closing screen.
    const auto run = RunTrevik(dir.path(), {"--headless", "--cd", iso.string(), "--keys",
                                            "enter,enter,enter,wait:30s,enter,"
                                            "right,right,right,right,right,enter,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = Log();
    const std::string sectors = testing_support::IsoinfoField(
        testing_support::Capture("isoinfo -d -i " + Quote(iso)), "Volume size is:");
    const unsigned long n = std::stoul(sectors);
    const std::string expected = "CD TITLE: TREVIK_DISC" + std::string(21, ' ') +
                                 "\r\n"
                                 "CD MAKER: PREPARER" +
                                 std::string(26, ' ') +
                                 "\r\n"
                                 "REC.DATE: 7-MAR-1996\r\n"
                                 "CD SIZE : " +
                                 std::to_string(n) + " sec (" + std::to_string(n * 2) +
                                 " Kb) - 0% room used\r\n"
                                 "SESSIONS: 1 \r\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(log.find("BAD VTOC"), std::string::npos);
}

// A Joliet disc recorded in 2024 whose volume identifier is longer than Joliet's 16
// characters: the panel shows the primary's whole title, left-aligned like every text, and the
// date counts when the machine's date (pinned here) is not before it.
TEST_F(DiscRun, JolietDiscOfToday) {
    const auto content = dir / "joliet";
    std::filesystem::create_directory(content);
    std::ofstream(content / "readme.txt") << "TREVIK test disc\n";
    // Big enough for the FAST test rather than EXPLORE.
    std::ofstream(content / "data.bin", std::ios::binary) << std::string(3 * 1024 * 1024, 'D');
    testing_support::Run("touch -d '2024-05-14 12:00' " + Quote(content));
    const auto iso = dir / "joliet.iso";
    ASSERT_TRUE(testing_support::Run(
        "genisoimage -quiet -J -V A_VERY_LONG_VOLUME_NAME_OF_32_CH -p 'Trevik preparer' -o " +
        Quote(iso) + " " + Quote(content)));
    struct Case {
        const char* machineDate;
        const char* dateLine;
    };
    const Case cases[] = {
        {"date=2024-05-14", "REC.DATE: 14-MAY-2024\r\n"},
        {"date=2023-12-31", "REC.DATE: BAD DATE (PIRATES?)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machineDate);
        std::filesystem::remove(dir / "trevik.log");
        const auto run = RunTrevik(
            dir.path(), {"--headless", "--cd", iso.string(), "--machine", c.machineDate, "--keys",
                         "enter,enter,enter,wait:300ms,shot:joliet.png,"
                         "wait:120s,esc,enter"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string expected =
            "CD TITLE: A_VERY_LONG_VOLUME_NAME_OF_32_CH\r\n"
            "CD MAKER: Trevik preparer" +
            std::string(19, ' ') + "\r\n" + c.dateLine;
        EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    }
}

TEST_F(DiscRun, SmallDiscIsSwitchedToExploreEvenForTheHardwareTest) {
    const auto iso = MakeImage(0);
    // HARDWARE TEST is the fifth icon; the EXPLORE test ends at its report.
    const auto run = RunTrevik(dir.path(), {"--headless", "--cd", iso.string(), "--keys",
                                            "enter,enter,right,right,right,right,enter,"
                                            "wait:60s,enter,right,enter,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(Log().find("\r\nBAD VTOC FOUND - USE EXPLORE MODE \r\n"), std::string::npos) << Log();
}

}  // namespace
