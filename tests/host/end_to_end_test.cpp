// The host's own behaviour, seen from outside: the real binary, run in a fresh directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/png_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitScriptEnded = 124;
constexpr char kHint[] = "Try 'trevik --help' for more information.\n";

class EndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing_support::TrevikBinary())) {
            GTEST_SKIP() << "the trevik binary is not built";
        }
    }
    ProcessResult Trevik(const std::vector<std::string>& args) {
        ProcessResult r = RunTrevik(args, dir.path());
        EXPECT_TRUE(r.started);
        return r;
    }
    TempDir dir;
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* firstLine;
};

class EndToEndUsage : public EndToEnd, public testing::WithParamInterface<UsageCase> {};

TEST_P(EndToEndUsage, FailsWithOneLineAndTheHint) {
    const ProcessResult r = Trevik(GetParam().args);
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_EQ(r.err, std::string("trevik: ") + GetParam().firstLine + "\n" + kHint);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Host, EndToEndUsage,
    testing::Values(
        UsageCase{"UnknownOption", {"--headless", "--fast"}, "unknown option '--fast'"},
        UsageCase{"MissingValue", {"--headless", "--keys"}, "option '--keys' needs a value"},
        UsageCase{"BadKeyScript",
                  {"--headless", "--keys", "enter,entr"},
                  "--keys: bad token 'entr' in the key script: not a key name, a character, "
                  "wait:, shot:, mouse: or click"},
        UsageCase{"BadMachineSetting",
                  {"--machine", "vram=12"},
                  "--machine: bad value '12' for machine setting 'vram': expected video memory "
                  "in KB, 320-16384"},
        UsageCase{"BadClock",
                  {"--clock=slow"},
                  "--clock: 'slow' is not a clock: expected virtual or real"},
        UsageCase{"BadScale", {"--scale", "0"}, "--scale: '0' is not a scale: expected 1 to 8"},
        UsageCase{"ListDrivesWithAnOption",
                  {"--list-drives", "--demo"},
                  "'--list-drives' takes no other option or argument"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_F(EndToEnd, HelpGoesToStandardOutput) {
    const ProcessResult r = Trevik({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: trevik [HOST OPTIONS] [PROGRAM ARGUMENTS]\n", 0), 0u);
    EXPECT_NE(r.out.find("--keys SCRIPT"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// What users type: -h and -V print what --help and --version do, and start no machine.
TEST_F(EndToEnd, ShortHelpAndVersionAreTheLongOnes) {
    for (const auto& [shortName, longName] :
         {std::pair<std::string, std::string>{"-h", "--help"}, {"-V", "--version"}}) {
        const ProcessResult spelled = Trevik({longName});
        const ProcessResult typed = Trevik({shortName});
        EXPECT_EQ(typed.exitCode, 0) << shortName;
        EXPECT_EQ(typed.err, "") << shortName;
        EXPECT_NE(spelled.out, "") << longName;
        EXPECT_EQ(typed.out, spelled.out) << shortName;
    }
}

TEST_F(EndToEnd, CdThatCannotBeOpenedNamesThePath) {
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "locked.iso") << std::string(4096, 'x');
    std::filesystem::permissions(dir / "locked.iso", std::filesystem::perms::none);
    const bool root = ::access((dir / "locked.iso").c_str(), R_OK) == 0;

    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {"missing.iso", "trevik: cannot open 'missing.iso': No such file or directory\n"},
        {"folder", "trevik: cannot open 'folder': it is a directory, not a disc image\n"},
    };
    if (!root) {
        cases.push_back({"locked.iso", "trevik: cannot open 'locked.iso': Permission denied\n"});
    }
    for (const Case& c : cases) {
        const ProcessResult r = Trevik({"--headless", "--cd", c.path});
        EXPECT_EQ(r.exitCode, kExitNoInput) << c.path;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "") << "the program does not start";
    }
}

TEST_F(EndToEnd, HeadlessRunThatWaitsForeverEndsWithItsScreen) {
    const ProcessResult r = Trevik({"--headless", "--no-cd", "--screenshot", "end.png"});
    EXPECT_EQ(r.exitCode, kExitScriptEnded);
    EXPECT_NE(r.err.find("trevik: key script ended while the program waits for a key\n"),
              std::string::npos)
        << r.err;
    const auto png = testing_support::ReadPng((dir / "end.png").string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_GT(png.width, 0u);
}

TEST_F(EndToEnd, WindowRunUnderXvfbExitsCleanly) {
    if (!testing_support::HaveProgram("xvfb-run")) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    // The virtual clock keeps the run short; the script walks to the exit as a user would,
    // and F12 is the window's own screenshot key, so it is left out.
    const ProcessResult r = testing_support::RunProcess(
        "xvfb-run",
        {"-a", "-s", "-screen 0 1024x768x24", testing_support::TrevikBinary(), "--no-cd", "--clock",
         "virtual", "--scale", "1", "--keys", "wait:5s,enter,wait:3s,esc", "--screenshot",
         "window.png"},
        dir.path(),
        // The desktop's libraries (D-Bus, X) keep allocations to the end of the process,
        // which a leak-checking build would report as the program's own.
        {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "window.png"));
}

}  // namespace

namespace {

// A window asked for where no display can be reached: SDL would fall back to a driver that
// draws nowhere, and the program would wait unseen for keys. Unless the user chose that
// driver, the host refuses at once.
TEST_F(EndToEnd, NoDisplayIsNoWindow) {
    constexpr int kExitUnavailable = 69;
    // A console with a graphics device is a display of its own (SDL's KMS/DRM driver).
    if (std::filesystem::exists("/dev/dri")) {
        GTEST_SKIP() << "this machine has a graphics device: a window can open on its console";
    }
    // No X server, no Wayland socket (an empty runtime folder), no driver chosen.
    const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                "XDG_RUNTIME_DIR=" + dir.path().string()};
    const ProcessResult refused = testing_support::RunProcess(testing_support::TrevikBinary(),
                                                              {"--no-cd"}, dir.path(), noDisplay);
    EXPECT_EQ(refused.exitCode, kExitUnavailable) << refused.err;
    const std::string message = "trevik: no display: use --batch MODE or --headless\n";
    ASSERT_GE(refused.err.size(), message.size()) << refused.err;
    EXPECT_EQ(refused.err.substr(refused.err.size() - message.size()), message);
    EXPECT_EQ(refused.out, "") << "refused before the program starts";

    // The same PC with the driver chosen: the window runs on it, through the key script.
    std::vector<std::string> chosen = noDisplay;
    chosen[2] = "SDL_VIDEODRIVER=dummy";
    const ProcessResult ran = testing_support::RunProcess(
        testing_support::TrevikBinary(),
        {"--no-cd", "--clock", "virtual", "--keys", "enter,enter,esc,esc"}, dir.path(), chosen);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("Thank You for using this software product."), std::string::npos);
}

}  // namespace
