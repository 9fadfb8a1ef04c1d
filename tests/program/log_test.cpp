#include "tester/log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "gfx/screen.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct LogFixture : ::testing::Test {
    TempDir dir;
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};

    void SetUp() override { ClearZoneList(); }

    std::string Read(const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::string Box(unsigned char first, unsigned char fill, unsigned char last) {
    return std::string(1, static_cast<char>(first)) + std::string(53, static_cast<char>(fill)) +
           std::string(1, static_cast<char>(last)) + "\r\n";
}

TEST_F(LogFixture, StartHeaderAndDebugBanner) {
    WriteStartHeader();
    WriteDebugBanner();
    const std::string expected =
        Box(0xC9, 0xCD, 0xBB) + "\xBA" + std::string(18, ' ') + "TREVIK V3.00a by MORVAL" +
        " - STARTED! \xBA\r\n" + Box(0xC7, 0xC4, 0xB6) + Box(0xC8, 0xCD, 0xBC) +
        "\xC9\xCD DEBUG MODE \xCD DEBUG MODE \xCD DEBUG MODE \xCD DEBUG MODE \xCD\xBB\r\n" +
        Box(0xC8, 0xCD, 0xBC);
    const std::string log = Read("trevik.log");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(log.find("\r\n"), 55u);
}

TEST_F(LogFixture, LinesAppendWithCrLfAndReturnTheirLength) {
    EXPECT_EQ(LogPrintf(TestLogName, "LEADOUT: %s", "OK"), 11);
    EXPECT_EQ(LogPrintf(TestLogName, "SESSIONS: %d ", 2), 12);
    EXPECT_EQ(Read("trevik.log"), "LEADOUT: OK\r\nSESSIONS: 2 \r\n");
}

TEST_F(LogFixture, ZoneListKeepsTheFirst512InOrder) {
    for (uint32_t i = 0; i < 600; ++i) {
        if (i % 2 == 0) {
            AddErrorZone(i * 100, 32);
        } else {
            AddUnstableZone(i * 100, 40000);
        }
    }
    EXPECT_EQ(ZoneList.Count, 512);
    WriteZoneList(TestLogName);
    const std::string log = Read("trevik.log");
    EXPECT_EQ(log.rfind("ERRORS: sect 0 (zone +32 sectors)\r\n"
                        "UNSTABLE: sect 100 (zone +-25536 sectors)\r\n",
                        0),
              0u);
    EXPECT_NE(log.find("UNSTABLE: sect 51100 (zone +-25536 sectors)\r\n"), std::string::npos);
    EXPECT_EQ(log.find("sect 51200 "), std::string::npos);
}

TEST_F(LogFixture, EmptyZoneListCreatesNoFile) {
    WriteZoneList(TestLogName);
    EXPECT_FALSE(std::filesystem::exists(dir / "trevik.log"));
}

TEST_F(LogFixture, UnopenableLogShowsTheBoxAndLosesTheLine) {
    std::filesystem::create_directory(dir / "trevik.log");
    machine.keyboard().Push(13);  // the ERROR box waits for a key
    EXPECT_EQ(LogPrintf(TestLogName, "LEADOUT: OK"), -1);
    EXPECT_EQ(machine.keyboard().Pending(), 0u);
}

using testing_support::FileSizeLimit;

TEST_F(LogFixture, LineThatDoesNotFitIsCutBackAndShowsTheBox) {
    // "LEADOUT: OK\r\n" is 13 bytes after the older line: no room at all, room for part of
    // the text, room for the text but not its whole line end.
    const std::string older = "OLDER LINE\r\n";
    for (const rlim_t room : {0, 5, 11, 12}) {
        std::filesystem::remove(dir / "trevik.log");
        std::ofstream(dir / "trevik.log", std::ios::binary) << older;
        machine.keyboard().Push(13);  // the ERROR box waits for a key
        int16_t result = 0;
        {
            const FileSizeLimit limit(older.size() + room);
            result = LogPrintf(TestLogName, "LEADOUT: %s", "OK");
        }
        EXPECT_EQ(result, -1) << room;
        EXPECT_EQ(machine.keyboard().Pending(), 0u) << room << ": the box took the key";
        EXPECT_EQ(Read("trevik.log"), older) << room;
    }
    // With room for the whole line it is written as ever.
    const FileSizeLimit limit(older.size() + 13);
    EXPECT_EQ(LogPrintf(TestLogName, "LEADOUT: %s", "OK"), 11);
    EXPECT_EQ(Read("trevik.log"), older + "LEADOUT: OK\r\n");
}

TEST_F(LogFixture, ZoneListStopsAtTheFirstLineThatDoesNotFit) {
    AddErrorZone(100, 32);
    AddErrorZone(200, 32);
    AddErrorZone(300, 32);
    const std::string first = "ERRORS: sect 100 (zone +32 sectors)\r\n";
    machine.keyboard().Push(13);
    machine.keyboard().Push('x');  // a second box would take this one too
    {
        const FileSizeLimit limit(first.size() + 10);
        WriteZoneList(TestLogName);
    }
    EXPECT_EQ(Read("trevik.log"), first);
    EXPECT_EQ(machine.keyboard().Pending(), 1u) << "one box";
}

TEST_F(LogFixture, FullDiskShowsTheBox) {
    std::filesystem::create_symlink("/dev/full", dir / "trevik.log");
    machine.keyboard().Push(13);
    EXPECT_EQ(LogPrintf(TestLogName, "LEADOUT: OK"), -1);
    EXPECT_EQ(machine.keyboard().Pending(), 0u);
}

}  // namespace
