#include "host/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "host/exit_status.h"
#include "pc/cd/sim_profile.h"

namespace host {
namespace {

ParseResult Parse(std::vector<std::string_view> args) {
    return ParseCommandLine(args);
}

TEST(Options, DefaultsWithoutArguments) {
    const ParseResult r = Parse({});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.cd, CdChoice::Default);
    EXPECT_FALSE(r.options.headless);
    EXPECT_FALSE(r.options.UsesVirtualClock());  // a window runs on the real clock
    EXPECT_EQ(r.options.scale, 0);
    EXPECT_TRUE(r.options.programArgs.empty());
}

TEST(Options, HeadlessDefaultsToVirtualClockUnlessToldOtherwise) {
    EXPECT_TRUE(Parse({"--headless"}).options.UsesVirtualClock());
    EXPECT_FALSE(Parse({"--headless", "--clock", "real"}).options.UsesVirtualClock());
    EXPECT_TRUE(Parse({"--clock=virtual"}).options.UsesVirtualClock());
}

TEST(Options, ValuesSeparateOrAfterEquals) {
    const ParseResult r = Parse(
        {"--cd", "disc.iso", "--screenshot=end.png", "--scale", "3", "--keys=enter,wait:1s,esc"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.cd, CdChoice::Path);
    EXPECT_EQ(r.options.cdPath, "disc.iso");
    EXPECT_EQ(r.options.screenshotPath, "end.png");
    EXPECT_EQ(r.options.scale, 3);
    EXPECT_TRUE(r.options.hasKeys);
    ASSERT_EQ(r.options.keys.size(), 3u);
    EXPECT_EQ(r.options.keys[1].kind, StepKind::Wait);
}

TEST(Options, MachineSettingsApplyInOrder) {
    const ParseResult r =
        Parse({"--machine", "dos=7.10", "--machine=mouse=0", "--machine", "dos=5.0"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.profile.dosMajor, 5);
    EXPECT_EQ(r.options.profile.dosMinor, 0);
    EXPECT_FALSE(r.options.profile.mouse);
}

TEST(Options, ProgramArgumentsPassUnchangedAroundHostOptions) {
    const ParseResult r = Parse({"/DEBUG", "--no-cd", "-x", "--", "--headless", "--", "tail"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.cd, CdChoice::None);
    EXPECT_FALSE(r.options.headless);  // after "--" it is the program's
    EXPECT_EQ(r.options.programArgs,
              (std::vector<std::string>{"/DEBUG", "-x", "--headless", "--", "tail"}));
}

// Every status the host can end with is in the help, so a script's author finds it there.
TEST(Options, TheHelpNamesEveryExitStatus) {
    const std::string help = UsageText();
    // The number as a word: a blank before it, no digit after it.
    const auto names = [&](const std::string& number) {
        for (size_t at = help.find(" " + number); at != std::string::npos;
             at = help.find(" " + number, at + 1)) {
            const size_t end = at + 1 + number.size();
            if (end == help.size() || !std::isdigit(static_cast<unsigned char>(help[end]))) {
                return true;
            }
        }
        return false;
    };
    for (const int code :
         {host::kExitUsage, host::kExitShelfRefused, host::kExitNoInput, host::kExitUnavailable,
          host::kExitInternal, host::kExitCannotWrite, host::kExitScriptEnded, host::kExitUnstable,
          host::kExitErrors, host::kExitFailed, host::kExitInterrupted, host::kExitRefused,
          host::kExitNoDisc, host::kExitBadVtoc, host::kExitDriveFault}) {
        EXPECT_TRUE(names(std::to_string(code))) << code;
    }
    EXPECT_NE(help.find(std::to_string(host::kExitSignalBase) + "+N"), std::string::npos);
}

TEST(Options, HelpIsAFlag) {
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_NE(UsageText().find("--machine KEY=VALUE"), std::string::npos);
    // The machine's own settings are listed under the option.
    EXPECT_NE(UsageText().find("dos=MAJOR.MINOR"), std::string::npos);
}

// -h and -V are --help and --version wherever the host options are, and the program's own
// arguments after "--".
TEST(Options, ShortHelpAndVersion) {
    struct Case {
        std::vector<std::string_view> args;
        bool help;
        bool version;
        std::vector<std::string> programArgs;
    };
    const Case cases[] = {{{"-h"}, true, false, {}},
                          {{"-V"}, false, true, {}},
                          {{"--headless", "-V"}, false, true, {}},
                          {{"-v", "-H"}, false, false, {"-v", "-H"}},
                          {{"--", "-h", "-V"}, false, false, {"-h", "-V"}}};
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.args);
        ASSERT_EQ(r.error, "") << c.args.front();
        EXPECT_EQ(r.options.help, c.help) << c.args.front();
        EXPECT_EQ(r.options.version, c.version) << c.args.front();
        EXPECT_EQ(r.options.programArgs, c.programArgs) << c.args.front();
    }
}

TEST(Options, ListDrivesStandsAlone) {
    EXPECT_TRUE(Parse({"--list-drives"}).options.listDrives);
    EXPECT_FALSE(Parse({"--headless"}).options.listDrives);
}

TEST(Options, HelpNamesEveryPresetOfTheSimulatedDrive) {
    const std::string text = UsageText();
    const size_t sim = text.find("  --sim PROFILE ");
    const size_t next = text.find("  --demo ");
    ASSERT_NE(sim, std::string::npos);
    ASSERT_NE(next, std::string::npos);
    const std::string block = text.substr(sim, next - sim);
    // The CD presets' lines stay as they were; the DVD and BD drives follow on a line of
    // their own under the description.
    const std::string cdLines =
        "  --sim PROFILE         a simulated drive (a preset: 1x 2x 4x 8x 12x 16x 24x 32x 40x 48x\n"
        "                        52x demo, or a JSON profile) in front of --cd, or of its own\n"
        "                        synthetic disc\n";
    ASSERT_TRUE(block.starts_with(cdLines)) << block;
    const std::string media = block.substr(cdLines.size());
    const std::string mediaHead = std::string(24, ' ') + "DVD and BD presets:";
    EXPECT_TRUE(media.starts_with(mediaHead)) << media;
    // Every preset is a word of its part of the description, in the order of its list.
    const auto words = [](const std::string& part) {
        std::vector<std::string> list;
        std::string word;
        for (const char c : part + " ") {
            if (c == ' ' || c == '\n' || c == ',' || c == ')') {
                if (!word.empty()) {
                    list.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        return list;
    };
    const std::vector<std::string> cdWords = words(cdLines.substr(cdLines.find("preset:") + 7));
    const std::vector<std::string>& cdNames = pc::SimPresetNames();
    ASSERT_GE(cdWords.size(), cdNames.size());
    EXPECT_EQ(std::vector<std::string>(cdWords.begin(), cdWords.begin() + cdNames.size()), cdNames);
    EXPECT_EQ(words(media.substr(std::min(media.size(), mediaHead.size()))),
              pc::SimMediaPresetNames());
    // Every line of the help fits the terminal's width.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 88u) << text.substr(start, end - start);
        start = end + 1;
    }
}

// --batch is read once into its mode, which names the run in the report and sets its place in
// the program's menu (FAST, SMART, FULL, EXPLORE, HARDWARE from the left).
TEST(Options, BatchNamesAModeOnce) {
    struct Case {
        std::string_view name;
        BatchMode mode;
        uint8_t menuPosition;
    };
    const Case cases[] = {{"fast", BatchMode::Fast, 0},         {"smart", BatchMode::Smart, 1},
                          {"full", BatchMode::Full, 2},         {"explore", BatchMode::Explore, 3},
                          {"hardware", BatchMode::Hardware, 4}, {"read", BatchMode::Read, 0}};
    for (const Case& c : cases) {
        const ParseResult r = Parse({"--batch", c.name});
        ASSERT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.options.batch, c.mode) << c.name;
        EXPECT_TRUE(r.options.headless) << c.name;
        EXPECT_EQ(BatchModeName(c.mode), c.name);
        EXPECT_EQ(MenuPosition(c.mode), c.menuPosition) << c.name;
    }
    EXPECT_FALSE(Parse({"--headless"}).options.batch.has_value());
    EXPECT_EQ(
        Parse({"--batch", "FAST"}).error,
        "--batch: 'FAST' is not a mode: expected fast, smart, full, explore, hardware or read");
}

struct UsageErrorCase {
    const char* name;
    std::vector<std::string_view> args;
    const char* message;  // a part of the message
};

class UsageError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageError, IsReportedWithWhatIsWrong) {
    const ParseResult r = ParseCommandLine(GetParam().args);
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Options, UsageError,
    testing::Values(
        UsageErrorCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        UsageErrorCase{"BatchModeUnknown", {"--batch", "quick"}, "'quick' is not a mode"},
        UsageErrorCase{
            "BatchWithKeys", {"--batch", "fast", "--keys", "enter"}, "excludes '--keys'"},
        UsageErrorCase{"ReportEmpty", {"--report="}, "--report: the file name is empty"},
        UsageErrorCase{"SimWithoutDrive", {"--demo", "--no-cd"}, "exclude each other"},
        UsageErrorCase{
            "TraceWithoutSim", {"--trace-cd", "t.csv"}, "needs '--sim', '--demo' or '--cd DEVICE'"},
        UsageErrorCase{"MissingValue", {"--headless", "--cd"}, "option '--cd' needs a value"},
        UsageErrorCase{"MissingKeys", {"--keys"}, "option '--keys' needs a value"},
        UsageErrorCase{"FlagWithValue", {"--headless=yes"}, "'--headless' takes no value"},
        UsageErrorCase{"BadKeyToken", {"--keys", "enter,jump"}, "'jump'"},
        UsageErrorCase{
            "BadMachineSetting", {"--machine", "dos=x"}, "bad value 'x' for machine setting 'dos'"},
        UsageErrorCase{"MachineSettingWithoutValue", {"--machine", "vram"}, "not KEY=VALUE"},
        UsageErrorCase{"BadClock", {"--clock", "fast"}, "'fast' is not a clock"},
        UsageErrorCase{"ScaleZero", {"--scale", "0"}, "'0' is not a scale"},
        UsageErrorCase{"ScaleTooLarge", {"--scale=9"}, "'9' is not a scale"},
        UsageErrorCase{"ScaleNotANumber", {"--scale", "2x"}, "'2x' is not a scale"},
        UsageErrorCase{"CdAndNoCd", {"--cd", "a.iso", "--no-cd"}, "exclude each other"},
        UsageErrorCase{"EmptyCd", {"--cd="}, "--cd: the path is empty"},
        UsageErrorCase{"ListDrivesWithOption",
                       {"--list-drives", "--cd", "/dev/sr0"},
                       "'--list-drives' takes no other option"},
        UsageErrorCase{
            "ListDrivesAfterOption", {"--quiet", "--list-drives"}, "'--list-drives' takes no"},
        UsageErrorCase{"ListDrivesWithHelp", {"--list-drives", "-h"}, "'--list-drives' takes no"},
        UsageErrorCase{
            "ListDrivesWithArgument", {"--list-drives", "--", "x"}, "'--list-drives' takes no"},
        UsageErrorCase{"ListDrivesTwice", {"--list-drives", "--list-drives"}, "takes no"},
        UsageErrorCase{
            "ListDrivesWithValue", {"--list-drives=all"}, "'--list-drives' takes no value"}),
    [](const testing::TestParamInfo<UsageErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace host
