// Files that fail in the middle of every test mode: a disk that fills up (the write that
// does not fit is cut short), a disk that takes no writes from a time on, and, when the test
// runs as root, a real full file system (a small tmpfs). Each log keeps every whole line it
// had, holds no half line, the user is told through the log's ERROR box, and the host's own
// outputs that failed say so and turn the exit code to 73.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "faults/fault_run.h"

namespace {

using faults::LogLines;
using faults::Mode;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr const char* kLogLost = "trevik: ERROR: Log file not found...\n";

// Every box and every screen after the test takes an Esc: the boxes of the lost lines, the
// report, then the closing screens.
std::string Keys(const Mode& mode) {
    std::string keys = std::string(mode.keys) + ",wait:300s";
    for (int i = 0; i < 40; ++i) {
        keys += ",esc";
    }
    return keys;
}

struct Logs {
    std::vector<std::string> test;
    std::vector<std::string> hardware;
};

Logs ReadLogs(const std::filesystem::path& dir) {
    return {LogLines(testing_support::ReadFile(dir / "trevik.log")),
            LogLines(testing_support::ReadFile(dir / "hardtest.log"))};
}

// The log of the failed run is the clean run's up to some line: whole lines, none changed.
void ExpectWholeLinesOf(const std::vector<std::string>& clean,
                        const std::vector<std::string>& failed, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(faults::HasHalfLine(failed));
    ASSERT_LE(failed.size(), clean.size());
    for (size_t i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed[i], clean[i]) << "line " << i;
    }
}

struct FileFault {
    const char* name;
    std::string surface;   // the --machine setting for the surface modes
    std::string hardware;  // and for the hardware test
};

const FileFault kFaults[] = {
    // 500 bytes: the log's start header and the first lines of the entry fit, and the line
    // that crosses the limit is written in part.
    {"disk fills up, a write cut short", "disk-free=500", "disk-free=600"},
    {"disk takes no writes from a time on", "disk-locked-at=8000", "disk-locked-at=13900"},
};

TEST(FailingFiles, EveryModeKeepsItsWholeLinesAndSaysSo) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    for (const Mode& mode : faults::Modes()) {
        { std::ofstream(dir / "drive.json") << faults::DriveProfile(mode, ""); }
        std::filesystem::remove(dir / "trevik.log");
        std::filesystem::remove(dir / "hardtest.log");
        const auto clean =
            RunTrevik(dir.path(), {"--sim", "drive.json", "--headless", "--keys",
                                   std::string(mode.keys) + ",wait:300s," + faults::kLeave});
        ASSERT_EQ(clean.exitCode, 0) << mode.name << clean.err;
        const Logs cleanLogs = ReadLogs(dir.path());
        const auto& cleanLog = mode.largeDisc ? cleanLogs.hardware : cleanLogs.test;
        for (const FileFault& fault : kFaults) {
            SCOPED_TRACE(std::string(mode.name) + ": " + fault.name);
            std::filesystem::remove(dir / "trevik.log");
            std::filesystem::remove(dir / "hardtest.log");
            const auto run =
                RunTrevik(dir.path(),
                          {"--sim", "drive.json", "--headless", "--machine",
                           mode.largeDisc ? fault.hardware : fault.surface, "--keys", Keys(mode)});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("normal shutdown..."), std::string::npos);
            EXPECT_NE(run.err.find(kLogLost), std::string::npos) << run.err;
            const Logs logs = ReadLogs(dir.path());
            ExpectWholeLinesOf(cleanLogs.test, logs.test, "trevik.log");
            ExpectWholeLinesOf(cleanLogs.hardware, logs.hardware, "hardtest.log");
            // The fault came in the middle of the test: it lost lines, but not all of them.
            const auto& log = mode.largeDisc ? logs.hardware : logs.test;
            EXPECT_LT(log.size(), cleanLog.size());
            EXPECT_FALSE(log.empty());
        }
    }
}

// A real file system that is full but for what is left in the last page of an older log: the
// lines of the test cross into a page the file system does not have, and the write comes back
// short. The CD trace and the screenshot cannot be written at all.
TEST(FailingFiles, FullFileSystemAsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    TempDir dir;
    const std::filesystem::path mount = dir / "full";
    std::filesystem::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mount};
    testing_support::CopyTitlePicture(mount);
    // A first run saves the smoothing filter while there is room for it.
    ASSERT_EQ(
        RunTrevik(mount, {"--headless", "--no-cd", "--keys", "enter,enter,enter,enter"}).exitCode,
        0);
    std::filesystem::remove(mount / "trevik.log");
    // An older log of whole lines that leaves 300 bytes of its page.
    std::string older;
    for (int i = 0; older.size() + 20 <= 4096 - 300; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "OLDER LINE %06d\r\n", i);
        older += line;
    }
    {
        std::ofstream(mount / "trevik.log", std::ios::binary) << older;
        std::ofstream filler(mount / "filler", std::ios::binary);
        const std::string page(4096, 'x');
        while (filler.write(page.data(), page.size()) && filler.flush()) {
        }
    }
    for (const Mode& mode : faults::Modes()) {
        SCOPED_TRACE(mode.name);
        { std::ofstream(dir / "drive.json") << faults::DriveProfile(mode, ""); }
        std::filesystem::resize_file(mount / "trevik.log", older.size());
        std::filesystem::remove(mount / "hardtest.log");
        // Standard output and error go outside the full file system.
        const std::string command = "cd '" + mount.string() + "' && '" +
                                    testing_support::TrevikBinary() +
                                    "' --sim ../drive.json --headless --trace-cd trace.csv "
                                    "--screenshot end.png --keys " +
                                    Keys(mode) + " > ../out 2> ../err";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        testing_support::ProcessResult run;
        run.exitCode = WEXITSTATUS(status);
        run.out = testing_support::ReadFile(dir / "out");
        run.err = testing_support::ReadFile(dir / "err");
        EXPECT_EQ(run.exitCode, 73) << run.err;
        EXPECT_NE(run.out.find("normal shutdown..."), std::string::npos);
        EXPECT_NE(run.err.find(kLogLost), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("trevik: cannot write the CD trace 'trace.csv'"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("end.png"), std::string::npos) << run.err;
        const Logs logs = ReadLogs(mount);
        const std::string log = testing_support::ReadFile(mount / "trevik.log");
        EXPECT_TRUE(log.starts_with(older));
        EXPECT_GT(log.size(), older.size()) << "the log took no line before the disk filled";
        EXPECT_FALSE(faults::HasHalfLine(logs.test));
        EXPECT_FALSE(faults::HasHalfLine(logs.hardware));
        EXPECT_FALSE(std::filesystem::exists(mount / "end.png"));
    }
}

}  // namespace
