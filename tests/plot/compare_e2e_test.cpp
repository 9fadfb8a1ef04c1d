// trevik-report --compare over the reports of real read tests of the simulated drive: the
// same disc read twice, its damage grown in the second run, the comparison's new and grown
// areas the difference of the two profiles' error zones; the tool's exit statuses; the plot of
// both runs, its marks where the profiles put the damage; and the comparison's page as headless
// Chromium draws it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser.h"
#include "png_pixels.h"
#include "report/compare.h"
#include "report/report_json.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using plot_test::Pixels;
using plot_test::Rgb8;
using testing_support::ReadWholeFile;
using testing_support::RunProcess;
using testing_support::RunTrevik;
using testing_support::TempDir;

std::string ReportTool() {
    return TREVIK_BINARY_DIR "/trevik-report";
}

// A 52x drive with a synthetic disc of the given sectors and error zones, as a profile file.
std::string WriteProfile(const TempDir& dir, const std::string& name, uint32_t sectors,
                         const std::string& errorZones, const std::string& preset = "52x") {
    std::ofstream(dir / name) << R"({"preset": ")" << preset << R"(", "disc": {"sectors": )"
                              << sectors << R"(, "postGapSectors": 0}, "errorZones": [)"
                              << errorZones << "]}";
    return name;
}

// A stretch of a profile's error sectors.
struct Sectors {
    uint64_t first;
    uint64_t count;
};

bool Overlaps(uint64_t first, uint64_t count, const std::vector<Sectors>& zones) {
    for (const Sectors& z : zones) {
        if (first < z.first + z.count && z.first < first + count) {
            return true;
        }
    }
    return false;
}

// Reads the disc of profile with trevik --batch read into report.
void ReadDisc(const TempDir& dir, const std::string& profile, const std::string& report) {
    const auto run =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile, "--quiet", "--report", report});
    ASSERT_EQ(run.exitCode, 81) << run.err;
}

// The plot's colours over white: the two runs' lines, B's new damage and A's outline.
constexpr Rgb8 kRunA{115, 194, 115};
constexpr Rgb8 kRunB{31, 120, 181};
constexpr Rgb8 kNewRed{220, 71, 73};
constexpr Rgb8 kOutlineRed{214, 38, 41};
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kVerdictBad{198, 40, 40};
constexpr Rgb8 kVerdictWarn{239, 108, 0};

// The plot's area: its frame's top line is the longest dark run below the title, from the
// area's left edge to its right; the bottom, where the grid's lowest line ends.
struct Frame {
    int left = -1, right = -1, top = -1;
};

Frame FrameOf(const Pixels& p) {
    Frame f;
    for (int y = 60; y < 300; ++y) {
        const auto [x0, x1] = plot_test::RunAlong(p, y, Rgb8{26, 26, 26}, 60);
        if (x1 - x0 > f.right - f.left) {
            f = {x0, x1, y};
        }
    }
    return f;
}

// Whether a pixel near colour lies in columns x0 to x1 of the rows from y0 to y1.
bool AnyNear(const Pixels& p, int x0, int x1, int y0, int y1, Rgb8 colour, int tolerance) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (p.Near(x, y, colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

report::RunReport Load(const std::filesystem::path& path) {
    const report::ReadReport read = report::FromJson(ReadWholeFile(path));
    EXPECT_EQ(read.error, "") << path;
    return read.report;
}

TEST(CompareE2e, TheSameDiscReadAgainWithMoreDamageShowsTheProfilesDifference) {
    TempDir dir;
    // The second disc: the zone at 15,000 grown by 7 sectors, a new one at 25,000.
    const std::string before =
        WriteProfile(dir, "a.json", 30'000, R"({"first": 15000, "count": 5})");
    const std::string after = WriteProfile(
        dir, "b.json", 30'000, R"({"first": 15000, "count": 12}, {"first": 25000, "count": 3})");
    const std::string other =
        WriteProfile(dir, "c.json", 29'000, R"({"first": 15000, "count": 5})");
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, before, "ra.json"));
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, after, "rb.json"));
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, other, "rc.json"));

    const report::RunReport a = Load(dir / "ra.json");
    const report::RunReport b = Load(dir / "rb.json");
    const report::Comparison worse = report::Compare(a, b);
    EXPECT_EQ(worse.changes, (std::vector<report::ZoneChange>{
                                 {"bad", "grown", 15'000, 12, 7, {}},
                                 {"bad", "new", 25'000, 3, 3, {}},
                             }))
        << report::CompareText(worse);
    EXPECT_EQ(worse.Status(), report::kCompareWorse);
    // Read the other way, the same difference is the damage gone.
    const report::Comparison better = report::Compare(b, a);
    EXPECT_EQ(better.changes, (std::vector<report::ZoneChange>{
                                  {"bad", "shrunk", 15'000, 5, 7, {}},
                                  {"bad", "gone", 25'000, 3, 3, {}},
                              }))
        << report::CompareText(better);
    EXPECT_EQ(better.Status(), report::kCompareNoWorse);

    std::ofstream(dir / "broken.json") << R"({"version": 1})";
    struct ToolCase {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard output, or standard error for a refusal
    };
    const ToolCase cases[] = {
        {{"--compare", "ra.json", "ra.json"}, 0, "B is no worse than A\n"},
        {{"--compare", "ra.json", "rb.json"}, 1, "bad area new at sector 25000, 3 sectors\n"},
        {{"--compare", "rb.json", "ra.json"}, 0, "bad area gone at sector 25000, 3 sectors\n"},
        {{"--compare", "ra.json", "rc.json"},
         2,
         "not comparable: different discs: read sectors 30000 and 29000\n"},
        {{"--compare", "ra.json", "broken.json"}, 2, "'broken.json' is not a report of format 1"},
        {{"--compare", "ra.json", "missing.json"}, 2, "cannot read the report 'missing.json'"},
        {{"--compare", "ra.json"}, 64, "usage:"},
        {{"--compare", "ra.json", "rb.json", "rc.json"}, 64, "--compare takes its two reports"},
        // With outputs: the comparison's status once they are written.
        {{"--compare", "ra.json", "rb.json", "--plot", "worse.png", "--html", "worse.html"},
         1,
         "B is worse than A\n"},
        {{"--compare", "rb.json", "ra.json", "--plot", "better.png"}, 0, "B is no worse than A\n"},
        {{"--compare", "ra.json", "rc.json", "--plot", "apart.png", "--html", "apart.html"},
         2,
         "no plot: the runs cannot be compared"},
        {{"--compare", "ra.json", "broken.json", "--html", "broken.html"}, 2, "not a report"},
        {{"--compare", "ra.json", "rb.json", "--plot", "c.png", "--html", "rb.json"},
         64,
         "'rb.json' would overwrite the report 'rb.json'"},
        {{"--compare", "ra.json", "rb.json", "--html", "./ra.json"},
         64,
         "would overwrite the report 'ra.json'"},
        {{"--compare", "ra.json", "rb.json", "--plot", "c.svg", "--html", "c.svg"},
         64,
         "--plot and --html name the same file"},
        {{"--compare", "ra.json", "rb.json", "--plot", "c.gif"}, 64, "'c.gif' is not a .png"},
        {{"--compare", "ra.json", "rb.json", "--plot", "no/such/c.png"},
         73,
         "cannot write the plot 'no/such/c.png'"},
        {{"--compare", "ra.json", "rb.json", "--plot", "c.pdf", "--html", "no/such/c.html"},
         73,
         "cannot write the comparison page 'no/such/c.html'"},
    };
    const std::string reportA = ReadWholeFile(dir / "ra.json");
    for (const ToolCase& c : cases) {
        const auto run = RunProcess(ReportTool(), c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.status) << c.says << "\n" << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ(ReadWholeFile(dir / "ra.json"), reportA);
    for (const char* written : {"worse.png", "worse.html", "better.png", "apart.html", "c.pdf"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / written)) << written;
    }
    // Runs of two discs get the page that says why, and no plot; a file that is no report, no
    // page; a refused command line, nothing.
    for (const char* unwritten : {"apart.png", "broken.html", "c.png", "c.svg", "c.gif"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / unwritten)) << unwritten;
    }
    EXPECT_NE(
        ReadWholeFile(dir / "apart.html").find("different discs: read sectors 30000 and 29000"),
        std::string::npos);
}

TEST(CompareE2e, ThePlotOfTwoDrivesMarksBsNewDamageWhereTheDiscHasItAndThePageShowsIt) {
    TempDir dir;
    // One disc read by a 52x drive, then, with more damage, by a 24x one: the zone at 15,000
    // grown, a new one at 25,000, the one at 5,000 gone.
    const std::string before = WriteProfile(
        dir, "a.json", 30'000, R"({"first": 5000, "count": 300}, {"first": 15000, "count": 5})");
    const std::string after =
        WriteProfile(dir, "b.json", 30'000,
                     R"({"first": 15000, "count": 12}, {"first": 25000, "count": 3})", "24x");
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, before, "ra.json"));
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, after, "rb.json"));
    const auto run = RunProcess(
        ReportTool(), {"--compare", "ra.json", "rb.json", "--plot", "c.png", "--html", "c.html"},
        dir.path());
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;

    const Pixels plot = plot_test::ReadPng(ReadWholeFile(dir / "c.png"));
    ASSERT_GT(plot.width, 0);
    const Frame f = FrameOf(plot);
    ASSERT_LT(f.left + 500, f.right);
    const auto column = [&](double sector) {
        return static_cast<int>(std::lround(f.left + sector / 30'000 * (f.right - f.left)));
    };
    // Above the curves' highest rate: only the marks of the areas.
    const int row = f.top + 8;
    for (const double sector : {15'006.0, 25'001.5}) {
        EXPECT_TRUE(AnyNear(plot, column(sector) - 1, column(sector) + 1, row, row, kNewRed, 12))
            << "new or grown at " << sector;
    }
    // The area of A that B read well: outlined, hollow.
    EXPECT_TRUE(plot.Near(column(5'150), row, kWhite, 10));
    EXPECT_TRUE(
        AnyNear(plot, column(5'000) - 3, column(5'000) + 2, row, row + 40, kOutlineRed, 40));
    EXPECT_TRUE(
        AnyNear(plot, column(5'300) - 2, column(5'300) + 3, row, row + 40, kOutlineRed, 40));
    for (const double sector : {2'000.0, 10'000.0, 20'000.0}) {
        EXPECT_TRUE(plot.Near(column(sector), row, kWhite, 10)) << sector;
    }
    // Both runs' curves, each in its colour, inside the area.
    int a = 0, b = 0;
    for (int y = f.top + 2; y < plot.height - 80; ++y) {
        for (int x = f.left + 2; x < f.right - 2; ++x) {
            a += plot.Near(x, y, kRunA, 16) ? 1 : 0;
            b += plot.Near(x, y, kRunB, 16) ? 1 : 0;
        }
    }
    EXPECT_GT(a, 1'000);
    EXPECT_GT(b, 500);

    // The page: the change with its numbers, both runs' figures, the plot inline.
    const std::string page = ReadWholeFile(dir / "c.html");
    EXPECT_NE(page.find("<td>bad area</td><td>new</td><td class=\"n\">25000</td>"
                        "<td class=\"n\">3</td><td class=\"n\">3</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>bad area</td><td>grown</td><td class=\"n\">15000</td>"
                        "<td class=\"n\">12</td><td class=\"n\">7</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>bad area</td><td>gone</td><td class=\"n\">5000</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<th scope=\"row\">averageKbs</th>"), std::string::npos);
    EXPECT_NE(page.find("<p>B is worse than A</p>"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);

    if (plot_test::Chromium().empty()) {
        GTEST_SKIP() << "no chromium: the page is not checked in a browser";
    }
    for (const int width : {1200, 390}) {
        std::string log;
        const Pixels shot = plot_test::Screenshot(dir, dir / "c.html", width, 3000, log);
        ASSERT_GT(shot.width, 0) << log;
        EXPECT_GT(plot_test::CountNear(shot, kVerdictBad, 2), 40 * (width - 40)) << width;
        EXPECT_GT(plot_test::CountNear(shot, kRunA, 30), width / 2) << width;
        EXPECT_GT(plot_test::CountNear(shot, kRunB, 30), width / 4) << width;
        EXPECT_GT(plot_test::CountNear(shot, kNewRed, 20), 10) << width;
        EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
    }
    // Runs that cannot be compared: the page says why, in the warning's colour.
    const std::string other =
        WriteProfile(dir, "c.json", 29'000, R"({"first": 5000, "count": 300})");
    ASSERT_NO_FATAL_FAILURE(ReadDisc(dir, other, "rc.json"));
    const auto apart = RunProcess(
        ReportTool(), {"--compare", "ra.json", "rc.json", "--html", "n.html"}, dir.path());
    ASSERT_EQ(apart.exitCode, 2) << apart.err;
    std::string log;
    const Pixels shot = plot_test::Screenshot(dir, dir / "n.html", 1200, 1600, log);
    EXPECT_GT(plot_test::CountNear(shot, kVerdictWarn, 2), 40 * (1200 - 40));
    EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
}

TEST(CompareE2e, ASurfaceTestsNewErrorZonesAreWhereTheSecondDiscGainedItsErrors) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    // The second disc: the zone at 20,000 twice as long, and a new one at 40,000.
    const std::vector<Sectors> added = {{20'200, 200}, {40'000, 200}};
    const std::string before =
        WriteProfile(dir, "a.json", 60'000, R"({"first": 20000, "count": 200})");
    const std::string after = WriteProfile(
        dir, "b.json", 60'000, R"({"first": 20000, "count": 400}, {"first": 40000, "count": 200})");
    for (const auto& [profile, out] : {std::pair{before, "ra.json"}, std::pair{after, "rb.json"}}) {
        const auto run = RunTrevik(
            dir.path(), {"--batch", "fast", "--sim", profile, "--quiet", "--report", out});
        ASSERT_EQ(run.exitCode, 81) << run.err;
    }
    const report::RunReport a = Load(dir / "ra.json");
    const report::RunReport b = Load(dir / "rb.json");
    const report::Comparison c = report::Compare(a, b);
    // Every error zone of B on the sectors the disc gained is new, and nothing else changed.
    size_t expectedNew = 0;
    for (const report::Zone& z : b.mergedZones) {
        expectedNew += z.kind == "error" && Overlaps(z.first, z.length, added) ? 1 : 0;
    }
    EXPECT_GE(expectedNew, 2U);
    EXPECT_EQ(c.changes.size(), expectedNew) << report::CompareText(c);
    for (const report::ZoneChange& z : c.changes) {
        EXPECT_EQ(z.kind + " " + z.change, "error new") << z.first;
        EXPECT_TRUE(Overlaps(z.first, z.sectors, added)) << z.first;
    }
    EXPECT_TRUE(Overlaps(c.changes.back().first, c.changes.back().sectors, {{40'000, 200}}));
    EXPECT_EQ(c.Status(), report::kCompareWorse);

    // The plot: red where the disc gained its errors, the zone both runs found as it was.
    const auto run = RunProcess(ReportTool(),
                                {"--compare", "ra.json", "rb.json", "--plot", "s.png"}, dir.path());
    ASSERT_EQ(run.exitCode, 1) << run.err;
    const Pixels plot = plot_test::ReadPng(ReadWholeFile(dir / "s.png"));
    ASSERT_GT(plot.width, 0);
    const Frame f = FrameOf(plot);
    ASSERT_LT(f.left + 500, f.right);
    const auto column = [&](double sector) {
        return static_cast<int>(std::lround(f.left + sector / 60'000 * (f.right - f.left)));
    };
    const int row = f.top + 8;
    // The fast test probes the disc: the new zones lie somewhere in each stretch it gained.
    for (const Sectors& gained : added) {
        EXPECT_TRUE(AnyNear(plot, column(gained.first), column(gained.first + gained.count), row,
                            row, kNewRed, 12))
            << gained.first;
    }
    EXPECT_FALSE(AnyNear(plot, column(20'000), column(20'100), row, row, kNewRed, 40));
    for (const double sector : {10'000.0, 30'000.0, 50'000.0}) {
        EXPECT_TRUE(plot.Near(column(sector), row, kWhite, 10)) << sector;
    }
}

}  // namespace
