// SIGINT, SIGTERM and SIGHUP in the menu and in the middle of a test, headless and in a
// window under Xvfb, on the real clock: the run ends in order, with the library's shutdown
// lines, every log line whole, the trace flushed, and 128 + the signal as its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "faults/fault_run.h"

namespace {

using testing_support::TempDir;

// Starts trevik in the background, waits until it is where the signal should find it (the
// menu's screenshot written, or the test's first lines in the log), sends the signal and
// gives it 10 s to end. Writes trevik's exit code to run.rc (90 if it never got there, 91 if
// it did not end), apart from what xvfb-run makes of it.
constexpr const char* kDriver = R"(#!/bin/bash
bin=$1; where=$2; when=$3; sig=$4
opts="--sim drive.json --trace-cd trace.csv --clock real"
if [ "$where" = headless ]; then opts="$opts --headless"; else opts="$opts --scale 1"; fi
if [ "$when" = menu ]; then
    keys="enter,enter,wait:1s,shot:menu.png"
    ready() { [ -s menu.png ]; }
elif [ "$when" = fast ]; then
    keys="enter,enter,enter"
    ready() { grep -q "LEADOUT: OK" trevik.log 2>/dev/null; }
else
    keys="enter,enter,right,right,right,right,enter,enter,enter"
    ready() { grep -q "TRUE RANDOM SEEK" hardtest.log 2>/dev/null; }
fi
"$bin" $opts --keys "$keys" > run.out 2> run.err &
pid=$!
for i in $(seq 1 400); do ready && break; sleep 0.05; done
ready || { kill -KILL $pid; echo 90 > run.rc; exit 0; }
sleep 0.3
kill -$sig $pid
for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
kill -0 $pid 2>/dev/null && { kill -KILL $pid; echo 91 > run.rc; exit 0; }
wait $pid
echo $? > run.rc
)";

struct Signal {
    const char* name;
    int number;
};

// Where the signal finds the program: waiting in the menu, in a FAST test, in the hardware test.
enum class When { Menu, Fast, Hardware };

using Case = std::tuple<bool /*window*/, When, Signal>;

class Signals : public ::testing::TestWithParam<Case> {};

TEST_P(Signals, EndInOrderWithTheSignalsExitCode) {
    const auto [window, when, signal] = GetParam();
    const bool inTest = when != When::Menu;
    const faults::Mode& mode = faults::Modes()[when == When::Hardware ? 4 : 0];
    if (window &&
        (!testing_support::HaveProgram("xvfb-run") || !testing_support::HaveProgram("xdotool"))) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    {
        std::ofstream(dir / "drive.json") << faults::DriveProfile(mode, "");
        std::ofstream(dir / "drive.sh") << kDriver;
    }
    const std::string args = " bash drive.sh '" + testing_support::TrevikBinary() + "' " +
                             (window ? "window " : "headless ") +
                             (when == When::Menu   ? "menu "
                              : when == When::Fast ? "fast "
                                                   : "hw ") +
                             signal.name;
    const std::string command =
        "cd '" + dir.path().string() + "' && " +
        (window ? "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1280x1024x24'" : "") +
        args + " > /dev/null 2>&1";
    static_cast<void>(std::system(command.c_str()));
    const std::string out = testing_support::ReadFile(dir / "run.out");
    const std::string err = testing_support::ReadFile(dir / "run.err");
    ASSERT_EQ(testing_support::ReadFile(dir / "run.rc"), std::to_string(128 + signal.number) + "\n")
        << err;

    // The library's shutdown lines end the console, the timer's among them.
    const std::string shutdown =
        "\nVELDRA LIBRARY v.134: normal shutdown...\n"
        "Enchance system timer resolution: shutdown...\n"
        "CD-ROM support system: shutdown...\n"
        "VELDRA LIBRARY (C) 1994-1997: SVGA graphics for 16-bit DOS programs.\n";
    EXPECT_TRUE(out.ends_with(shutdown)) << out;
    EXPECT_EQ(err, std::string("trevik: stopped by SIG") + signal.name + "\n");

    // Whole lines in the log; a run stopped in a test keeps its lines up to the one written.
    const auto log = faults::LogLines(testing_support::ReadFile(dir / mode.log));
    EXPECT_FALSE(faults::HasHalfLine(log));
    if (inTest) {
        // The line the driver waited for.
        const std::string marker = when == When::Hardware ? "TRUE RANDOM SEEK " : "LEADOUT: OK";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& line) { return line.starts_with(marker); }));
    }
    // The trace is flushed up to its last request, each row whole.
    const std::string trace = testing_support::ReadFile(dir / "trace.csv");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    if (inTest) {
        EXPECT_GT(faults::ReadTrace(dir / "trace.csv").size(), 30u);
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [window, when, signal] = info.param;
    return std::string(window ? "Window" : "Headless") +
           (when == When::Menu   ? "InMenu"
            : when == When::Fast ? "InFastTest"
                                 : "InHardwareTest") +
           signal.name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, Signals,
    ::testing::Combine(::testing::Bool(), ::testing::Values(When::Menu, When::Fast, When::Hardware),
                       ::testing::Values(Signal{"INT", SIGINT}, Signal{"TERM", SIGTERM},
                                         Signal{"HUP", SIGHUP})),
    CaseName);

// A batch run stopped by Ctrl-C in the middle of its test writes its report all the same, and
// the report says why the run ended early: the signal, not an exit code of the program's.
TEST(BatchSignal, ReportSaysTheRunWasStoppedBySigint) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    std::ofstream(dir / "drive.sh") << R"(#!/bin/bash
"$1" --batch fast --demo --clock real --quiet --report r.json > run.out 2> run.err &
pid=$!
for i in $(seq 1 400); do grep -q "LEADOUT: OK" trevik.log 2>/dev/null && break; sleep 0.05; done
kill -INT $pid
wait $pid
echo $? > run.rc
)";
    const std::string command = "cd '" + dir.path().string() + "' && bash drive.sh '" +
                                testing_support::TrevikBinary() + "' > /dev/null 2>&1";
    static_cast<void>(std::system(command.c_str()));
    const std::string err = testing_support::ReadFile(dir / "run.err");
    ASSERT_EQ(testing_support::ReadFile(dir / "run.rc"), "130\n") << err;
    const nlohmann::json report = nlohmann::json::parse(testing_support::ReadFile(dir / "r.json"));
    EXPECT_EQ(report.at("exitCode"), 130);
    EXPECT_EQ(report.at("endedEarly"), "stopped by SIGINT");
    EXPECT_EQ(report.at("verdict"), nullptr);
}

}  // namespace
