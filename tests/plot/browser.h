#pragma once
// Headless Chromium for the tests of the report pages: a page's screenshot, read back, and
// the browser's log; and counts of a colour in a picture.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "png_pixels.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace plot_test {

// The chromium of the machine, or empty.
inline std::string Chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// The page as headless Chromium draws it at width x height; the browser's log in log.
inline Pixels Screenshot(const testing_support::TempDir& dir, const std::filesystem::path& page,
                         int width, int height, std::string& log) {
    const std::filesystem::path shot = dir / ("shot-" + std::to_string(width) + ".png");
    std::vector<std::string> args{
        "--headless",
        "--disable-gpu",
        "--enable-logging=stderr",
        "--v=0",
        "--user-data-dir=" + (dir / "profile").string(),
        "--screenshot=" + shot.string(),
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "file://" + page.string()};
    if (::geteuid() == 0) {
        args.insert(args.begin(), "--no-sandbox");  // Chromium's sandbox refuses root
    }
    const auto run = testing_support::RunProcess(Chromium(), args, dir.path());
    log = run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadPng(testing_support::ReadWholeFile(shot));
}

inline int CountNear(const Pixels& p, Rgb8 colour, int tolerance) {
    int n = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            n += p.Near(x, y, colour, tolerance) ? 1 : 0;
        }
    }
    return n;
}

// The first and last column of the widest run of colour along row y.
inline std::pair<int, int> RunAlong(const Pixels& p, int y, Rgb8 colour, int tolerance) {
    std::pair<int, int> best{-1, -2};
    for (int x = 0; x < p.width; ++x) {
        int end = x - 1;
        while (end + 1 < p.width && p.Near(end + 1, y, colour, tolerance)) {
            ++end;
        }
        if (end >= x && end - x > best.second - best.first) {
            best = {x, end};
        }
        x = std::max(x, end);
    }
    return best;
}

}  // namespace plot_test
