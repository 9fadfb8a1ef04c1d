// What the host writes and reads, seen from outside: outputs that would destroy an input,
// outputs that cannot be written, and why a headless run stopped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr int kExitUsage = 64;
constexpr int kExitCannotWrite = 73;
// From the title to the program's own end: on the demo disc, and on a PC without a drive.
// FAST on the demo drive, with time for the test before the key of its report.
const std::string kDemoToTheEnd =
    "enter,enter,enter,wait:120s,enter,right,right,right,right,right,enter,enter";
const std::string kNoCdToTheEnd = "enter,enter,enter,enter";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class Outputs : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing_support::TrevikBinary())) {
            GTEST_SKIP() << "the trevik binary is not built";
        }
        testing_support::CopyTitlePicture(dir.path());
    }
    ProcessResult Trevik(std::vector<std::string> args) {
        args.insert(args.begin(), "--headless");
        return RunTrevik(dir.path(), args);
    }
    TempDir dir;
};

struct ClashCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class OutputClash : public Outputs, public testing::WithParamInterface<ClashCase> {};

TEST_P(OutputClash, IsRefusedAndTheInputIsUnchanged) {
    const std::string image(16 * 2048, 'i');
    std::ofstream(dir / "disc.iso", std::ios::binary) << image;
    ASSERT_EQ(::link((dir / "disc.iso").c_str(), (dir / "other.iso").c_str()), 0);
    const std::string profile = R"({"preset": "24x"})";
    std::ofstream(dir / "drive.json") << profile;
    // A raw image whose sheet names its .bin, and one whose sheet names a .bin of another name.
    const std::string raw(2352 * 20, 'r');
    const std::string sheet =
        "FILE \"victim.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
        "    INDEX 01 00:00:00\n";
    std::ofstream(dir / "victim.bin", std::ios::binary) << raw;
    std::ofstream(dir / "victim.cue") << sheet;
    std::ofstream(dir / "x.cue") << sheet;
    // The program's own files: its logs, its filter file and its dump.
    const std::vector<std::string> own = {"trevik.log", "hardtest.log", "filter_1.ovl",
                                          "vtoc_q0.dmp"};
    for (const std::string& name : own) {
        std::ofstream(dir / name) << name;
    }
    const std::string title = ReadFile(dir / "trevik30.vfx");

    const ProcessResult r = Trevik(GetParam().args);
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_EQ(r.err.rfind(std::string("trevik: ") + GetParam().message + "\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << "the program never started";
    EXPECT_EQ(ReadFile(dir / "disc.iso"), image);
    EXPECT_EQ(ReadFile(dir / "drive.json"), profile);
    EXPECT_EQ(ReadFile(dir / "victim.bin"), raw);
    EXPECT_EQ(ReadFile(dir / "victim.cue"), sheet);
    EXPECT_EQ(ReadFile(dir / "x.cue"), sheet);
    EXPECT_EQ(ReadFile(dir / "trevik30.vfx"), title);
    for (const std::string& name : own) {
        EXPECT_EQ(ReadFile(dir / name), name);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Host, OutputClash,
    testing::Values(
        ClashCase{"ScreenshotOverTheImage",
                  {"--cd", "disc.iso", "--screenshot", "disc.iso"},
                  "'--screenshot disc.iso' would overwrite the disc image '--cd disc.iso'"},
        ClashCase{"TraceOverTheImageByAnotherPath",
                  {"--sim", "52x", "--cd", "disc.iso", "--trace-cd", "./disc.iso"},
                  "'--trace-cd ./disc.iso' would overwrite the disc image '--cd disc.iso'"},
        ClashCase{"ScreenshotOverAHardLinkOfTheImage",
                  {"--cd", "disc.iso", "--screenshot", "other.iso"},
                  "'--screenshot other.iso' would overwrite the disc image '--cd disc.iso'"},
        ClashCase{"ShotOverTheImage",
                  {"--cd", "disc.iso", "--keys", "enter,shot:disc.iso"},
                  "'shot:disc.iso' would overwrite the disc image '--cd disc.iso'"},
        ClashCase{"ScreenshotOverTheProfile",
                  {"--sim", "drive.json", "--screenshot", "drive.json"},
                  "'--screenshot drive.json' would overwrite the drive profile '--sim drive.json'"},
        ClashCase{"TraceAndScreenshotInOneNewFile",
                  {"--demo", "--trace-cd", "out.csv", "--screenshot", "out.csv"},
                  "'--trace-cd out.csv' and '--screenshot out.csv' name the same file"},
        ClashCase{"ReportOverTheImage",
                  {"--cd", "disc.iso", "--report", "./disc.iso"},
                  "'--report ./disc.iso' would overwrite the disc image '--cd disc.iso'"},
        ClashCase{"StepsOverTheProfile",
                  {"--sim", "drive.json", "--steps", "drive.json"},
                  "'--steps drive.json' would overwrite the drive profile '--sim drive.json'"},
        ClashCase{"ReportAndStepsInOneFile",
                  {"--batch", "fast", "--demo", "--report", "r.out", "--steps", "r.out"},
                  "'--steps r.out' and '--report r.out' name the same file"},
        ClashCase{"StepsAndTraceInOneFile",
                  {"--demo", "--trace-cd", "t.csv", "--steps", "t.csv"},
                  "'--steps t.csv' and '--trace-cd t.csv' name the same file"},
        ClashCase{"ReportOverTheFileTheSheetNames",
                  {"--cd", "victim.cue", "--report", "victim.bin"},
                  "'--report victim.bin' would overwrite the file 'victim.bin' that the cue "
                  "sheet '--cd victim.cue' names"},
        ClashCase{"ReportOverTheSheetOfABin",
                  {"--cd", "victim.bin", "--report", "victim.cue"},
                  "'--report victim.cue' would overwrite the cue sheet 'victim.cue' of '--cd "
                  "victim.bin'"},
        ClashCase{"StepsOverAnotherSheetsBin",
                  {"--cd", "x.cue", "--steps", "./victim.bin"},
                  "'--steps ./victim.bin' would overwrite the file 'victim.bin' that the cue "
                  "sheet '--cd x.cue' names"},
        ClashCase{"ReportOverTheTitlePicture",
                  {"--demo", "--report", "trevik30.vfx"},
                  "'--report trevik30.vfx' would overwrite the program's title picture "
                  "'trevik30.vfx'"},
        ClashCase{"ReportOverTheTestLog",
                  {"--demo", "--report", "trevik.log"},
                  "'--report trevik.log' would overwrite the program's test log 'trevik.log'"},
        ClashCase{"StepsOverTheHardwareLog",
                  {"--demo", "--steps", "hardtest.log"},
                  "'--steps hardtest.log' would overwrite the program's hardware test log "
                  "'hardtest.log'"},
        ClashCase{"ScreenshotOverTheFilter",
                  {"--demo", "--screenshot", "filter_1.ovl"},
                  "'--screenshot filter_1.ovl' would overwrite the program's smoothing filter "
                  "'filter_1.ovl'"},
        ClashCase{"ShotOverTheDump",
                  {"--demo", "--keys", "shot:vtoc_q0.dmp"},
                  "'shot:vtoc_q0.dmp' would overwrite the program's descriptor dump "
                  "'vtoc_q0.dmp'"}),
    [](const testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

// The data folder's files are the program's too, wherever the folder is.
TEST_F(Outputs, AnOutputOverADataFileIsRefused) {
    std::filesystem::create_directory(dir / "data");
    std::filesystem::rename(dir / "trevik30.vfx", dir / "data" / "trevik30.vfx");
    const std::string title = ReadFile(dir / "data" / "trevik30.vfx");
    const ProcessResult r =
        testing_support::RunProcess(testing_support::TrevikBinary(),
                                    {"--batch", "fast", "--demo", "--report", "data/trevik30.vfx"},
                                    dir.path(), {"TREVIK_DATA_DIR=" + (dir / "data").string()});
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_EQ(r.err.rfind("trevik: '--report data/trevik30.vfx' would overwrite the data file '" +
                              (dir / "data" / "trevik30.vfx").string() + "'\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(ReadFile(dir / "data" / "trevik30.vfx"), title);
}

// A data folder may be the binary's own folder, where a user keeps reports too: only the
// program's own files there are off limits, so a report written there again is no clash.
TEST_F(Outputs, AUsersFileInADataFolderMayBeReplaced) {
    std::filesystem::create_directory(dir / "data");
    std::ofstream(dir / "data" / "r.json") << "an older report\n";
    const ProcessResult r = testing_support::RunProcess(
        testing_support::TrevikBinary(), {"--batch", "fast", "--demo", "--report", "data/r.json"},
        dir.path(), {"TREVIK_DATA_DIR=" + (dir / "data").string()});
    EXPECT_NE(r.exitCode, kExitUsage) << r.err;
    EXPECT_EQ(ReadFile(dir / "data" / "r.json").rfind("{", 0), 0u) << r.err;
}

TEST_F(Outputs, ScreenshotThatCannotBeWrittenFailsTheRunAndRemovesNothing) {
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--screenshot", "full.png"},
         "trevik: cannot write screenshot 'full.png': No space left on device\n"},
        {{"--screenshot", "missing/end.png"},
         "trevik: cannot write screenshot 'missing/end.png': No such file or directory\n"},
        {{"--screenshot", "end.png", "--keys", "enter,shot:full.png," + kNoCdToTheEnd},
         "trevik: cannot write screenshot 'full.png': No space left on device\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-cd", "--keys", kNoCdToTheEnd};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Trevik(args);
        EXPECT_EQ(r.exitCode, kExitCannotWrite) << c.message << r.err;
        EXPECT_EQ(Count(r.err, c.message), 1u) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.png"));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "end.png")) << "the final screenshot still comes";
}

TEST_F(Outputs, TraceThatCannotBeWrittenFailsTheRunOnce) {
    std::filesystem::create_symlink("/dev/full", dir / "trace.csv");
    const ProcessResult r = Trevik({"--demo", "--trace-cd", "trace.csv", "--keys", kDemoToTheEnd});
    EXPECT_EQ(r.exitCode, kExitCannotWrite) << r.err;
    EXPECT_EQ(r.err, "trevik: cannot write the CD trace 'trace.csv': No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "trace.csv"));
}

TEST_F(Outputs, HeadlessRunSaysWhichBoxStoppedIt) {
    // The far heap's sizes around the transfer buffer: too small for it, large enough for it
    // but not for the menu that follows, large enough for both.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string box;  // empty: no box at all
    };
    const Case cases[] = {
        {{"--no-cd", "--keys", kNoCdToTheEnd},
         0,
         "trevik: ERROR: VFX not found in current directory!\n"},
        {{"--demo", "--machine", "heap=210000", "--keys", kNoCdToTheEnd},
         0,
         "trevik: ERROR: Not enough memory. Exit.\n"},
        {{"--demo", "--machine", "heap=220000", "--keys", kNoCdToTheEnd},
         2,
         "trevik: FATAL: No memory to buffer\n"},
        {{"--demo", "--machine", "heap=300000", "--keys", kDemoToTheEnd}, 0, ""},
    };
    // The first run has no title picture.
    std::filesystem::rename(dir / "trevik30.vfx", dir / "title.vfx");
    for (const Case& c : cases) {
        const ProcessResult r = Trevik(c.args);
        if (std::filesystem::exists(dir / "title.vfx")) {
            std::filesystem::rename(dir / "title.vfx", dir / "trevik30.vfx");
        }
        EXPECT_EQ(r.exitCode, c.exitCode) << c.box << r.err;
        if (c.box.empty()) {
            EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(Count(r.err, c.box), 1u) << r.err;
        }
    }
}

}  // namespace
