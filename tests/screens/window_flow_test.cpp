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

// Starts trevik in a window and drives it by what it shows and does, never by the time it
// takes: F12 (the window's own screenshot) again and again until a screenshot is the
// headless run's title screen, byte for byte (the title has faded in); Enter for the title,
// the warning window and the "MSCDEX not found" box (keys wait in the keyboard buffer, so they
// may come early); then mouse clicks until the closing screen takes one and the program
// ends. The waits between tries only pace the polling: a slow machine takes more tries, and
// only a program that never gets there runs into the limits. Exits with trevik's exit code.
constexpr const char* kDriver = R"sh(#!/bin/bash
"$1" --no-cd --scale 1 > window.out 2> window.err &
pid=$!
alive() { kill -0 $pid 2>/dev/null; }
for i in $(seq 1 600); do
    wid=$(xdotool search --name TREVIK 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    alive || exit 92
    sleep 0.1
done
[ -n "$wid" ] || { kill $pid; exit 90; }
xdotool windowfocus --sync "$wid" 2>/dev/null
shown=0
for try in $(seq 1 600); do
    saved=$(grep -c '^trevik: screenshot saved as' window.err)
    xdotool key --window "$wid" F12
    # The host says so once the file is whole.
    for i in $(seq 1 600); do
        [ "$(grep -c '^trevik: screenshot saved as' window.err)" -gt "$saved" ] && break
        alive || exit 92
        sleep 0.05
    done
    if cmp -s trevik-000.png headless.png; then
        shown=1
        break
    fi
    rm -f trevik-000.png
done
[ $shown = 1 ] || { kill $pid; exit 93; }
xdotool key --window "$wid" Return Return Return
for i in $(seq 1 600); do
    alive || break
    xdotool mousemove --window "$wid" 320 240 mousedown 1 mouseup 1
    for j in $(seq 1 10); do
        alive || break
        sleep 0.05
    done
done
kill $pid 2>/dev/null && exit 91
wait $pid
)sh";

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
