// The plots as a user sees them: each picture is read back as pixels and the curve, the error
// marks, the zones and the hardware test's bars are looked for where the report's figures put
// them, measured against one another so that no test repeats the plot's own layout.

#include "plot/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "png_pixels.h"

namespace {

using plot_test::Pixels;
using plot_test::Rgb8;

constexpr Rgb8 kFirstPass{31, 120, 181};
constexpr Rgb8 kErrorRed{214, 38, 41};
// The error zone's red at its shade over white.
constexpr Rgb8 kErrorZone{246, 207, 208};

report::RunReport SurfaceReport() {
    report::RunReport r;
    r.mode = "smart";
    r.source.kind = "simulated";
    r.source.profile = "demo";
    r.disc.title = "TEST DISC";
    r.disc.sectors = 10000;
    r.passes.push_back({"FLUSH", 0, 9999, 100, 32, 100, 101, "OK", 12});
    // Three levels of step time over the three thirds of the disc.
    for (uint32_t sector = 0; sector < 10000; sector += 100) {
        const uint64_t us = sector < 3300 ? 10000 : sector < 6600 ? 25000 : 40000;
        r.steps.push_back({"FLUSH", sector, 32, static_cast<uint32_t>(us / 10000), us, 2,
                           sector == 8000 ? 21 : 0});
    }
    r.zones.push_back({"error", 2000, 500, {"/A.BIN"}});
    return r;
}

Pixels DrawPng(const report::RunReport& r) {
    const plot::Drawn drawn = plot::Draw(r, plot::Format::Png, {1200, 640});
    EXPECT_EQ(drawn.error, "");
    Pixels p = plot_test::ReadPng(drawn.bytes);
    EXPECT_EQ(p.width, 1200);
    EXPECT_EQ(p.height, 640);
    return p;
}

// A pixel of the first pass's blue, also where the line's edge shades it into the white.
bool Bluish(const Pixels& p, int x, int y) {
    const Rgb8 c = p.At(x, y);
    return c.b > c.r + 60 && c.b > c.g + 30;
}

// The rows of the plot area: the picture less its title and its legend.
constexpr int kFirstRow = 70;
constexpr int kLastRow = 600;

struct Extent {
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    int count = 0;
    void Add(int x, int y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        ++count;
    }
};

TEST(SurfacePlot, TheCurveTheErrorAndTheZoneAreWhereTheStepsPutThem) {
    const Pixels p = DrawPng(SurfaceReport());
    ASSERT_GT(p.width, 0);
    // The first pass's line: its rows per column, and the whole of it.
    Extent curve;
    std::map<int, std::vector<int>> rowsOf;
    for (int y = kFirstRow; y < kLastRow; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (Bluish(p, x, y)) {
                curve.Add(x, y);
                rowsOf[x].push_back(y);
            }
        }
    }
    ASSERT_GT(curve.count, 300);
    const double span = curve.x1 - curve.x0;  // sectors 0 to 9900
    auto rowAt = [&](double sector) {
        const int x = curve.x0 + static_cast<int>(sector / 9900 * span);
        EXPECT_FALSE(rowsOf[x].empty()) << "no curve at sector " << sector;
        return rowsOf[x].empty() ? 0.0 : rowsOf[x].front();
    };
    const double y10 = rowAt(1500), y25 = rowAt(5000), y40 = rowAt(8500);
    // Linear in time: 25 ms lies half-way between 10 and 40 ms; higher times higher up.
    EXPECT_LT(y40, y25);
    EXPECT_LT(y25, y10);
    EXPECT_NEAR((y10 - y25) / (y10 - y40), 0.5, 0.03);
    // The step from 10 to 25 ms between sectors 3200 and 3300.
    const double rise = 3250.0 / 9900 * span + curve.x0;
    for (const int x : {static_cast<int>(rise) - 6, static_cast<int>(rise) + 6}) {
        ASSERT_FALSE(rowsOf[x].empty());
        EXPECT_NEAR(rowsOf[x].front(), x < rise ? y10 : y25, 2) << "column " << x;
    }

    // The read error at sector 8000, and the error zone over sectors 2000 to 2500.
    Extent cross, zone;
    for (int y = kFirstRow; y < kLastRow; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.Near(x, y, kErrorRed, 20)) {
                cross.Add(x, y);
            }
            if (p.Near(x, y, kErrorZone, 3)) {
                zone.Add(x, y);
            }
        }
    }
    ASSERT_GT(cross.count, 10);
    EXPECT_NEAR((cross.x0 + cross.x1) / 2.0, curve.x0 + 8000 / 9900.0 * span, 2);
    EXPECT_NEAR((cross.y0 + cross.y1) / 2.0, y40, 3);
    ASSERT_GT(zone.count, 1000);
    EXPECT_NEAR(zone.x0, curve.x0 + 2000 / 9900.0 * span, 2);
    EXPECT_NEAR(zone.x1, curve.x0 + 2500 / 9900.0 * span, 2);
}

TEST(SurfacePlot, ALongCurveKeepsEachColumnsHighestStep) {
    // Two million steps of 5 ms, one of 50 ms in the middle: drawn per pixel column, the one
    // slow step still reaches ten times as high as the rest.
    report::RunReport r;
    r.mode = "full";
    r.disc.sectors = 24'000'000;
    r.steps.reserve(2'000'000);
    for (uint32_t i = 0; i < 2'000'000; ++i) {
        r.steps.push_back({"FLUSH", i * 12, 12, 0, i == 1'000'000 ? 50'000u : 5'000u, 1, 0});
    }
    const Pixels p = DrawPng(r);
    ASSERT_GT(p.width, 0);
    // The highest row anything of the pass's colour reaches, per column.
    std::map<int, int> top;
    for (int y = kFirstRow; y < kLastRow; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb8 c = p.At(x, y);
            if (c.b > c.r + 15 && c.b > c.g + 10) {
                top.try_emplace(x, y);
            }
        }
    }
    ASSERT_FALSE(top.empty());
    const auto peak = std::min_element(top.begin(), top.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    const int left = top.begin()->first, right = top.rbegin()->first;
    EXPECT_NEAR(peak->first, (left + right) / 2.0, 3);
    // The 5 ms line away from the peak, and under it the zero line: the frame's dark row.
    const int base = top[left + 5];
    int zero = base + 3;
    while (zero < kLastRow && p.At(left + 5, zero).r > 100) {
        ++zero;
    }
    EXPECT_NEAR(static_cast<double>(zero - peak->second) / (zero - base), 10.0, 0.5);
}

// The plot area's frame, found by its dark lines: the columns dark down most of the middle of
// the picture, and the lowest dark row between them (the zero of the rate).
struct Frame {
    int left = -1, right = -1, bottom = -1, top = -1;
};

bool Dark(const Pixels& p, int x, int y) {
    const Rgb8 c = p.At(x, y);
    return c.r < 90 && c.g < 90 && c.b < 90;
}

Frame FindFrame(const Pixels& p) {
    Frame f;
    for (int x = 0; x < p.width; ++x) {
        // Most of it: the curve may cross the frame where it begins or ends.
        int dark = 0;
        for (int y = 150; y < 500; ++y) {
            dark += Dark(p, x, y) ? 1 : 0;
        }
        if (dark > 350 * 9 / 10) {
            f.left = f.left < 0 ? x : f.left;
            f.right = x;
        }
    }
    for (int y = kFirstRow; y < kLastRow; ++y) {
        int dark = 0;
        for (int x = f.left; x <= f.right; ++x) {
            dark += Dark(p, x, y) ? 1 : 0;
        }
        if (dark > (f.right - f.left) * 9 / 10) {
            f.top = f.top < 0 ? y : f.top;
            f.bottom = y;
        }
    }
    return f;
}

// The columns of one row near colour: the first and last of its widest run.
std::pair<int, int> RunOf(const Pixels& p, int y, Rgb8 colour, int tolerance) {
    std::pair<int, int> best{-1, -2};
    for (int x = 0; x < p.width; ++x) {
        if (!p.Near(x, y, colour, tolerance)) {
            continue;
        }
        int end = x;
        while (end + 1 < p.width && p.Near(end + 1, y, colour, tolerance)) {
            ++end;
        }
        if (end - x > best.second - best.first) {
            best = {x, end};
        }
        x = end;
    }
    return best;
}

// The shades of the read plot's marks over white.
constexpr Rgb8 kBadArea{220, 71, 73};
constexpr Rgb8 kSlowZone{255, 219, 187};
constexpr Rgb8 kNotTried{203, 203, 203};
constexpr Rgb8 kLayerBreak{89, 51, 153};

TEST(ReadPlot, TheRatesAreasAndLayerBreakAreWhereTheReadPutsThem) {
    // A DVD of 1,000,000 sectors read at 4x to 400,000 and 8x after, 2x through a slow zone
    // at 600,000, nothing through a bad area at 300,000, never past 900,000.
    constexpr double kBytesPerX = 1'385'000;
    report::RunReport r;
    r.mode = "read";
    r.source = {"simulated", "", "dvd-16x-dl", "simulated dvd-16x-dl drive", "", "", ""};
    r.medium = report::Medium{"dvd", 2, "opposite", 4'173'824, 1'385'000, 16};
    report::Read& read = r.read.emplace();
    read.sectors = 1'000'000;
    for (uint64_t sector = 0; sector < 900'000; sector += 1000) {
        const bool bad = sector >= 300'000 && sector < 320'000;
        const double x = bad                                     ? 0
                         : sector >= 600'000 && sector < 630'000 ? 2
                         : sector < 400'000                      ? 4
                                                                 : 8;
        const uint64_t sectors = bad ? 0 : 1000;
        const uint64_t us =
            bad ? 100'000 : static_cast<uint64_t>(1000 * 2048 * 1e6 / (x * kBytesPerX));
        read.curve.push_back({sector, sectors, us, 1, bad ? 1u : 0u, x * kBytesPerX / 1024, x});
    }
    read.badAreas = {{300'000, 20'000, {}, {}, {}, {}}};
    read.slowZones = {{600'000, 30'000, {}, 2 * kBytesPerX / 1024, 8 * kBytesPerX / 1024, 2.0}};
    read.areaList = std::vector<report::ReadArea>{{0, 300'000, "finished"},
                                                  {300'000, 20'000, "bad"},
                                                  {320'000, 580'000, "finished"},
                                                  {900'000, 100'000, "nonTried"}};
    read.layerBreak = 500'000;
    const Pixels p = DrawPng(r);
    ASSERT_GT(p.width, 0);
    const Frame f = FindFrame(p);
    ASSERT_LT(f.left + 500, f.right);
    ASSERT_LT(f.top + 300, f.bottom);
    auto column = [&](double sector) { return f.left + sector / 1e6 * (f.right - f.left); };

    // Above every rate: the marks' runs along one row span their sectors.
    const int row = f.top + 30;
    for (const auto& [colour, first, end] :
         {std::tuple{kBadArea, 300'000.0, 320'000.0}, std::tuple{kSlowZone, 600'000.0, 630'000.0},
          std::tuple{kNotTried, 900'000.0, 1'000'000.0}}) {
        const auto [x0, x1] = RunOf(p, row, colour, 10);
        EXPECT_NEAR(x0, column(first), 2) << first;
        EXPECT_NEAR(x1, column(end), 2) << first;
    }
    // The layer break's dashed line: its marks down the middle rows, each at its sector.
    int marks = 0;
    for (int y = (f.top + f.bottom) / 2; y < (f.top + f.bottom) / 2 + 20; ++y) {
        if (const auto [b0, b1] = RunOf(p, y, kLayerBreak, 40); b0 >= 0) {
            EXPECT_NEAR((b0 + b1) / 2.0, column(500'000), 2) << y;
            ++marks;
        }
    }
    EXPECT_GT(marks, 5);

    // The curve's height over the zero line at each level, in proportion to its rate.
    auto height = [&](double sector) {
        const int x = static_cast<int>(std::lround(column(sector)));
        for (int y = f.top + 1; y < f.bottom; ++y) {
            if (Bluish(p, x, y)) {
                return f.bottom - y;
            }
        }
        return -1;
    };
    const int h2 = height(615'000), h4 = height(200'000), h8 = height(750'000);
    ASSERT_GT(h2, 20);
    EXPECT_NEAR(h4, 2 * h2, 3);
    EXPECT_NEAR(h8, 4 * h2, 4);
    // The bad area's rate of 0 lies on the zero line: no blue above it.
    EXPECT_LT(height(310'000), 3);
}

TEST(HardwarePlot, EachBarStandsAsHighAsItsFigure) {
    report::RunReport r;
    r.mode = "hardware";
    report::Hardware& hw = r.hardware.emplace();
    hw.figures = {{"sequentialSeekMs", {100}, false},
                  {"randomSeekMs", {200}, false},
                  {"outerPassKbs", {1000, 2000, 3000}, true},
                  {"innerKbs", {1500}, false}};
    hw.synchro = "OK";
    const Pixels p = DrawPng(r);
    ASSERT_GT(p.width, 0);
    // Runs of columns holding the bar colour, left to right, with their height.
    std::vector<int> heights;
    bool in = false;
    for (int x = 0; x < p.width; ++x) {
        int height = 0;
        for (int y = kFirstRow; y < kLastRow; ++y) {
            height += p.Near(x, y, kFirstPass, 8) ? 1 : 0;
        }
        if (height > 0 && !in) {
            heights.push_back(height);
        } else if (height > 0) {
            heights.back() = std::max(heights.back(), height);
        }
        in = height > 0;
    }
    ASSERT_EQ(heights.size(), 6u);
    EXPECT_NEAR(heights[1] / static_cast<double>(heights[0]), 2.0, 0.03);
    for (const auto& [i, ratio] : std::vector<std::pair<int, double>>{{3, 2}, {4, 3}, {5, 1.5}}) {
        EXPECT_NEAR(heights[i] / static_cast<double>(heights[2]), ratio, 0.03) << "bar " << i;
    }
}

TEST(PlotFiles, TheExtensionNamesTheFormatAndEachFileIsOfIt) {
    const struct {
        const char* path;
        std::optional<plot::Format> format;
        std::string magic;
    } cases[] = {
        {"r.png", plot::Format::Png, "\x89PNG"},
        {"dir.x/R.SVG", plot::Format::Svg, "<?xml"},
        {"r.pdf", plot::Format::Pdf, "%PDF-"},
        {"r.jpg", std::nullopt, ""},
        {"png", std::nullopt, ""},
    };
    const report::RunReport r = SurfaceReport();
    for (const auto& c : cases) {
        EXPECT_EQ(plot::FormatOf(c.path), c.format) << c.path;
        if (c.format) {
            const plot::Drawn drawn = plot::Draw(r, *c.format);
            EXPECT_EQ(drawn.error, "");
            EXPECT_EQ(drawn.bytes.substr(0, c.magic.size()), c.magic) << c.path;
        }
    }
}

TEST(Decimate, EachColumnHoldsTheLeastTheGreatestAndTheMeanOfItsPoints) {
    std::vector<plot::Point> points;
    for (int i = 0; i < 1000; ++i) {
        points.push_back({static_cast<double>(i), static_cast<double>(i % 10 + i / 100)});
    }
    points.push_back({-50, 100});  // before the range: the first column
    points.push_back({5000, -1});  // after it: the last
    const std::vector<plot::Column> cols = plot::Decimate(points, 0, 1000, 10);
    ASSERT_EQ(cols.size(), 10u);
    for (int c = 1; c < 9; ++c) {
        EXPECT_EQ(cols[c].count, 100u);
        EXPECT_EQ(cols[c].min, c);
        EXPECT_EQ(cols[c].max, c + 9);
        EXPECT_DOUBLE_EQ(cols[c].mean, c + 4.5);
    }
    EXPECT_EQ(cols[0].count, 101u);
    EXPECT_EQ(cols[0].max, 100);
    EXPECT_EQ(cols[9].count, 101u);
    EXPECT_EQ(cols[9].min, -1);
    EXPECT_TRUE(plot::Decimate(points, 5, 5, 10)[0].count == 0);
}

}  // namespace
