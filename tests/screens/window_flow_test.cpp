// The program in a real SDL window under Xvfb, driven by synthetic X key and mouse events
// (xdotool): the same flow as a headless run, and the same title screen.
#include <gtest/gtest.h>

#include <fstream>

#include "support/png_reader.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

// Starts trevik in a window, waits for it to appear, then: F12 (the window's own screenshot)
// once the title has faded in; Enter for the title, the warning window and the "MSCDEX not
// found" box (keys wait in the keyboard buffer, so they may come early); then mouse clicks,
// a button held for a moment each time, until the closing screen takes one and the program
// ends. Exits with trevik's exit code.
constexpr const char* kDriver = R"(#!/bin/bash
"$1" --no-cd --scale 1 > window.out 2> window.err &
pid=$!
for i in $(seq 1 100); do
    wid=$(xdotool search --name TREVIK 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { kill $pid; exit 90; }
xdotool windowfocus --sync "$wid" 2>/dev/null
sleep 2
xdotool key --window "$wid" F12
sleep 0.5
xdotool key --window "$wid" Return Return Return
sleep 2
for i in $(seq 1 20); do
    kill -0 $pid 2>/dev/null || break
    xdotool mousemove --window "$wid" 320 240 mousedown 1
    sleep 0.3
    xdotool mouseup 1
    sleep 0.7
done
kill $pid 2>/dev/null && exit 91
wait $pid
)";

TEST(WindowFlow, UnderXvfbMatchesTheHeadlessRun) {
    if (!testing_support::HaveProgram("xvfb-run") || !testing_support::HaveProgram("xdotool")) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto headless = RunTrevik(dir.path(), {"--headless", "--no-cd", "--keys",
                                                 "wait:1s,shot:headless.png,enter,enter,enter,"
                                                 "enter"});
    ASSERT_EQ(headless.exitCode, 0) << headless.err;

    {
        std::ofstream script(dir / "drive.sh");
        script << kDriver;
    }
    const std::string command = "cd '" + dir.path().string() +
                                "' && ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 "
                                "1280x1024x24' bash drive.sh '" +
                                testing_support::TrevikBinary() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << testing_support::ReadFile(dir / "window.err");
    // The window run walked the same way out: the same console report and farewell.
    EXPECT_EQ(testing_support::ReadFile(dir / "window.out"), headless.out);

    const auto window = testing_support::ReadPng((dir / "trevik-000.png").string());
    const auto expected = testing_support::ReadPng((dir / "headless.png").string());
    ASSERT_TRUE(window.ok);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(window.width, expected.width);
    EXPECT_EQ(window.height, expected.height);
    EXPECT_TRUE(window.pixels == expected.pixels) << "the title screens differ";
    ASSERT_EQ(window.palette.size(), expected.palette.size());
    for (size_t i = 0; i < window.palette.size(); ++i) {
        EXPECT_EQ(window.palette[i].red, expected.palette[i].red) << i;
        EXPECT_EQ(window.palette[i].green, expected.palette[i].green) << i;
        EXPECT_EQ(window.palette[i].blue, expected.palette[i].blue) << i;
    }
}

}  // namespace
