#include "host/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/cd_open.h"

namespace host {
namespace {

std::string ReadBack(std::FILE* out) {
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) {
        text += static_cast<char>(ch);
    }
    std::fclose(out);
    return text;
}

// The rate is the step's bytes over its time, shown in the x of the medium read: the same
// step on a CD, on a medium whose 1x is 1,385 KB/s, and on one of 2,352-byte sectors. The
// figures are worked out by hand: 16 x 2,048 bytes in 10 ms are 3,200 KB/s, 21.3x of 150 and
// 2.3x of 1,385; 16 x 2,352 bytes in 10 ms are 3,675 KB/s, 24.5x of 150.
TEST(ProgressLine, ShowsTheRateInTheMediumsX) {
    struct Case {
        const char* name;
        MediumRate rate;
        uint64_t timeUs;
        const char* line;
    };
    const Case cases[] = {
        {"CD", kCdMedium, 10'000,
         "READ    25%  sector   1000   21.3x  3200 KB/s  errors 2  unstable 1  left 0:03\n"},
        {"1385 KB/s",
         {2048, 1'385'000},
         10'000,
         "READ    25%  sector   1000    2.3x  3200 KB/s  errors 2  unstable 1  left 0:03\n"},
        {"2352-byte sectors",
         {2352, 153'600},
         10'000,
         "READ    25%  sector   1000   24.5x  3675 KB/s  errors 2  unstable 1  left 0:03\n"},
        {"untimed step", kCdMedium, 0,
         "READ    25%  sector   1000    0.0x     0 KB/s  errors 2  unstable 1  left 0:03\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProgressLine progress(ProgressStyle::Lines, out, c.rate);
        progress.BeginPass("READ", 4, 0);
        // One step of four, a second into the pass: three more seconds to go.
        progress.Step(
            1'000'000'000,
            {.sector = 1000, .count = 16, .timeUs = c.timeUs, .errors = 2, .unstables = 1});
        EXPECT_EQ(ReadBack(out), c.line) << c.name;
    }
}

// The bar is cleared for another line and ended only when it is shown; quiet shows nothing.
TEST(ProgressLine, ClearsAndEndsOnlyABarShown) {
    for (const ProgressStyle style :
         {ProgressStyle::None, ProgressStyle::Lines, ProgressStyle::Bar}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProgressLine progress(style, out, kCdMedium);
        progress.ClearForLine();
        progress.EndLine();
        progress.BeginPass("FAST", 2, 0);
        progress.Step(0, {});
        progress.ClearForLine();
        progress.EndLine();
        const std::string shown =
            "FAST    50%  sector      0    0.0x     0 KB/s  errors 0  unstable 0  left 0:00";
        const std::string expected = style == ProgressStyle::None ? ""
                                     : style == ProgressStyle::Lines
                                         ? shown + "\n"
                                         : "\r\033[K" + shown + "\r\033[K\n";
        EXPECT_EQ(ReadBack(out), expected) << static_cast<int>(style);
    }
}

}  // namespace
}  // namespace host
