// The report page and the --plot/--html outputs of a real run: the page's texts from outside
// escaped, a demo batch run's plot checked against its own report's steps, the tool's page of
// that report the same file, and the page as headless Chromium draws it.

#include "plot/report_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "browser.h"
#include "pc/cd/sim_profile.h"
#include "png_pixels.h"
#include "report/report_json.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using plot_test::Chromium;
using plot_test::CountNear;
using plot_test::Pixels;
using plot_test::Rgb8;
using plot_test::RunAlong;
using plot_test::Screenshot;
using testing_support::ReadWholeFile;
using testing_support::RunProcess;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr Rgb8 kFlushBlue{31, 120, 181};
constexpr Rgb8 kWalkerGreen{44, 160, 44};
constexpr Rgb8 kVerdictBad{198, 40, 40};

std::string ReportTool() {
    return TREVIK_BINARY_DIR "/trevik-report";
}

TEST(ReportPage, EveryTextFromTheReportIsEscaped) {
    report::RunReport r;
    r.mode = "smart";
    r.source.kind = "image";
    r.source.path = "/discs/<b>bold</b>.iso";
    r.disc.title = "<script>alert(1)</script>";
    r.verdict = report::Verdict{"A & B", "\"quoted\" 'too'", std::nullopt};
    r.zones.push_back({"error", 16, 4, {"/caf\xe9<img src=x>.bin"}});
    const plot::Page page = plot::ReportPage(r);
    ASSERT_EQ(page.error, "");
    const std::string& html = page.html;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    for (const char* escaped :
         {"&lt;script&gt;alert(1)&lt;/script&gt;", "/discs/&lt;b&gt;bold&lt;/b&gt;.iso",
          "A &amp; B", "&quot;quoted&quot; &#39;too&#39;", "/caf\xc3\xa9&lt;img src=x&gt;.bin"}) {
        EXPECT_NE(html.find(escaped), std::string::npos) << escaped;
    }
    // One self-contained file: it forbids itself every load and holds its plot.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_EQ(html.find("<?xml"), std::string::npos);
}

// The demo disc's read errors are many 32-sector steps in a row: the page lists each as the
// test gave it and, beside them, the one zone they make, with the files it hits.
TEST(ReportPage, ARunsTouchingZonesAreListedMergedBesideTheSteps) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto run = RunTrevik(dir.path(), {"--batch", "smart", "--demo", "--quiet", "--report",
                                            "r.json", "--html", "r.html"});
    ASSERT_EQ(run.exitCode, 82) << run.err;
    pc::SimProfile truth;
    std::string error;
    ASSERT_TRUE(pc::LoadSimProfile("demo", truth, error)) << error;
    ASSERT_EQ(truth.errorZones.size(), 1u);
    const pc::SimErrorZone& bad = truth.errorZones[0];
    const report::ReadReport read = report::FromJson(ReadWholeFile(dir / "r.json"));
    ASSERT_EQ(read.error, "");
    // The test's own zones over the drive's unreadable sectors: more than one, touching.
    std::vector<const report::Zone*> steps;
    for (const report::Zone& z : read.report.zones) {
        if (z.kind == "error" && z.first < bad.firstSector + bad.sectorCount &&
            bad.firstSector < z.first + z.length) {
            steps.push_back(&z);
        }
    }
    ASSERT_GE(steps.size(), 2u);
    const uint32_t first = steps.front()->first;
    const uint32_t end = steps.back()->first + steps.back()->length;
    const std::string page = ReadWholeFile(dir / "r.html");
    const auto row = [](uint32_t at, uint32_t sectors) {
        return "<tr><td>error</td><td class=\"n\">" + std::to_string(at) + "</td><td class=\"n\">" +
               std::to_string(sectors) + "</td>";
    };
    const size_t merged = page.find("<h3>Merged where they touch</h3>");
    ASSERT_NE(merged, std::string::npos);
    EXPECT_NE(page.find(row(first, end - first), merged), std::string::npos) << page;
    EXPECT_LT(page.find(row(steps[0]->first, steps[0]->length)), merged);
    EXPECT_LT(page.find(row(steps[1]->first, steps[1]->length)), merged);

    // A merged zone's files are those of the zones it joins.
    report::RunReport r = read.report;
    r.zones = {{"error", 100, 32, {"/A.BIN"}}, {"error", 132, 32, {"/B.BIN"}}};
    r.mergedZones = {{"error", 100, 64, {"/A.BIN", "/B.BIN"}}};
    const std::string files = plot::ReportPage(r).html;
    EXPECT_NE(files.find(row(100, 64) + "<td><ul class=\"files\"><li>/A.BIN</li><li>/B.BIN</li>"),
              std::string::npos);
    // A report of before has no merged zones: no such table.
    r.mergedZones.clear();
    EXPECT_EQ(plot::ReportPage(r).html.find("Merged"), std::string::npos);
}

TEST(PlotOutputs, ABadNameIsAUsageErrorAndAnUnwritablePlaceIs73) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"--plot", "r.gif"}, 64, "--plot: 'r.gif' is not a .png, .svg or .pdf file"},
        {{"--plot", "same.png", "--html", "same.png"}, 64, "name the same file"},
        {{"--plot", "no-such-dir/r.png"}, 73, "cannot write the plot 'no-such-dir/r.png'"},
        {{"--html", "no-such-dir/r.html"}, 73, "cannot write the report page"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--batch", "fast", "--demo", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunTrevik(dir.path(), args);
        EXPECT_EQ(run.exitCode, c.code) << c.args[1];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const auto tool = RunProcess(ReportTool(), {"missing.json", "--plot", "p.png"}, dir.path());
    EXPECT_EQ(tool.exitCode, 66);
    std::ofstream(dir / "v2.json") << "{\"version\": 2}";
    const auto v2 = RunProcess(ReportTool(), {"v2.json", "--html", "p.html"}, dir.path());
    EXPECT_EQ(v2.exitCode, 65);
    EXPECT_NE(v2.err.find("not a report of format 1: $.version: a report of format 2"),
              std::string::npos)
        << v2.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.html"));
}

TEST(PlotOutputs, ADemoRunsPlotAndPageShowItsStepsAndTheBrowserDrawsThem) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto run = RunTrevik(dir.path(), {"--batch", "smart", "--demo", "--quiet", "--report",
                                            "r.json", "--plot", "r.png", "--html", "r.html"});
    ASSERT_EQ(run.exitCode, 82) << run.err;  // the demo disc's read errors fail it
    const report::ReadReport read = report::FromJson(ReadWholeFile(dir / "r.json"));
    ASSERT_EQ(read.error, "");

    // The walker's slowest step, from the machine's own times: the plot's green peak is at its
    // sector, measured along the green curve from its first step to its last.
    const auto& steps = read.report.steps;
    uint32_t first = UINT32_MAX, last = 0, slowest = 0;
    uint64_t slowestUs = 0;
    for (const report::Step& s : steps) {
        if (s.pass == "WALKER") {
            first = std::min(first, s.sector);
            last = std::max(last, s.sector);
            if (s.timeUs > slowestUs) {
                slowestUs = s.timeUs;
                slowest = s.sector;
            }
        }
    }
    ASSERT_LT(first, last);
    const Pixels plot = plot_test::ReadPng(ReadWholeFile(dir / "r.png"));
    ASSERT_GT(plot.width, 0);
    int x0 = plot.width, x1 = -1, peakX = -1, peakY = plot.height;
    for (int y = 70; y < plot.height - 40; ++y) {
        for (int x = 0; x < plot.width; ++x) {
            if (plot.Near(x, y, kWalkerGreen, 12)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                if (y < peakY) {
                    peakY = y;
                    peakX = x;
                }
            }
        }
    }
    ASSERT_LT(x0, x1);
    EXPECT_NEAR(peakX, x0 + double(slowest - first) / (last - first) * (x1 - x0), 3);

    // The tool makes the same page from the saved report.
    const auto tool =
        RunProcess(ReportTool(), {"r.json", "--html", "t.html", "--plot", "t.svg"}, dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_EQ(ReadWholeFile(dir / "t.html"), ReadWholeFile(dir / "r.html"));
    EXPECT_EQ(ReadWholeFile(dir / "t.svg").rfind("<?xml", 0), 0u);

    if (Chromium().empty()) {
        GTEST_SKIP() << "no chromium: the page is not checked in a browser";
    }
    // At a desktop's width and at a phone's: the verdict's block and both passes' curves drawn,
    // and not one message on the page's console (a blocked load or script would be one).
    for (const int width : {1200, 390}) {
        std::string log;
        const Pixels shot = Screenshot(dir, dir / "r.html", width, 2600, log);
        ASSERT_GT(shot.width, 0) << log;
        EXPECT_GT(CountNear(shot, kVerdictBad, 2), 40 * (width - 40)) << "at " << width;
        EXPECT_GT(CountNear(shot, kWalkerGreen, 40), width / 4) << "at " << width;
        EXPECT_GT(CountNear(shot, kFlushBlue, 40), 20) << "at " << width;
        EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
    }
}

// The read plot's marks over white: a bad area's red, a slow zone's shade.
constexpr Rgb8 kBadArea{220, 71, 73};
constexpr Rgb8 kSlowZone{255, 219, 187};

TEST(PlotOutputs, ADemoReadsPlotShowsTheDrivesBadAndSlowZonesAndThePageItsFigures) {
    TempDir dir;
    const auto run = RunTrevik(dir.path(), {"--batch", "read", "--demo", "--quiet", "--report",
                                            "r.json", "--plot", "r.png", "--html", "r.html"});
    ASSERT_EQ(run.exitCode, 81) << run.err;  // the demo disc's bad area
    const report::ReadReport read = report::FromJson(ReadWholeFile(dir / "r.json"));
    ASSERT_EQ(read.error, "");
    ASSERT_TRUE(read.report.read.has_value());
    const uint64_t sectors = read.report.read->sectors;

    // The simulated drive's own zones: its unreadable sectors red at their place on the disc,
    // each of its marginal stretches inside a shaded slow zone beginning with it.
    pc::SimProfile truth;
    std::string error;
    ASSERT_TRUE(pc::LoadSimProfile("demo", truth, error)) << error;
    ASSERT_EQ(truth.errorZones.size(), 1u);
    ASSERT_EQ(truth.slowZones.size(), 2u);
    const Pixels plot = plot_test::ReadPng(ReadWholeFile(dir / "r.png"));
    ASSERT_GT(plot.width, 0);
    // The frame's top line, the row of the longest dark run below the title: it runs from the
    // area's left edge to its right (the bottom one has the right axis's tick at 0 too).
    int left = -1, right = -1;
    for (int y = 60; y < 300; ++y) {
        const auto [x0, x1] = RunAlong(plot, y, Rgb8{26, 26, 26}, 60);
        if (x1 - x0 > right - left) {
            left = x0;
            right = x1;
        }
    }
    ASSERT_LT(left + 500, right);
    auto column = [&](double sector) { return left + sector / sectors * (right - left); };
    const int row = 110;  // above the curve's highest rate
    const pc::SimErrorZone& bad = truth.errorZones[0];
    const auto [r0, r1] = RunAlong(plot, row, kBadArea, 12);
    EXPECT_NEAR((r0 + r1) / 2.0, column(bad.firstSector + bad.sectorCount / 2.0), 2);
    for (const pc::SimSlowZone& slow : truth.slowZones) {
        // The shade's run begins within a few columns of the marginal sectors' first (the
        // zone the read finds starts at its request's first sector) and covers them whole.
        bool begins = false;
        for (int x = static_cast<int>(column(slow.firstSector)) - 2;
             x <= static_cast<int>(column(slow.firstSector)) + 2; ++x) {
            begins = begins ||
                     (plot.Near(x, row, kSlowZone, 10) && !plot.Near(x - 1, row, kSlowZone, 10));
        }
        EXPECT_TRUE(begins) << "slow zone at " << slow.firstSector;
        for (double sector = slow.firstSector + 200; sector < slow.firstSector + slow.sectorCount;
             sector += 200) {
            EXPECT_TRUE(plot.Near(static_cast<int>(column(sector)), row, kSlowZone, 10))
                << slow.firstSector << " at " << sector;
        }
    }
    // The page gives the read's figures: its coverage, every bad area and slow zone.
    const std::string page = ReadWholeFile(dir / "r.html");
    const report::Read& r = *read.report.read;
    EXPECT_NE(page.find(std::to_string(r.coverage.finished) + " of " + std::to_string(sectors)),
              std::string::npos);
    for (const auto* list : {&r.badAreas, &r.slowZones}) {
        ASSERT_FALSE(list->empty());
        for (const report::ReadZone& z : *list) {
            EXPECT_NE(page.find("<td class=\"n\">" + std::to_string(z.first) +
                                "</td><td class=\"n\">" + std::to_string(z.sectors) + "</td>"),
                      std::string::npos)
                << z.first;
        }
    }
    // The verdict block counts them in words: the demo disc has one bad area and two slow
    // zones.
    ASSERT_EQ(r.badAreas.size(), 1u);
    ASSERT_EQ(r.slowZones.size(), 2u);
    EXPECT_NE(page.find("<p>1 bad area, 2 slow zones</p>"), std::string::npos);
    // The tool makes the same page and plot from the saved report.
    const auto tool =
        RunProcess(ReportTool(), {"r.json", "--html", "t.html", "--plot", "t.png"}, dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_EQ(ReadWholeFile(dir / "t.html"), page);
    EXPECT_EQ(ReadWholeFile(dir / "t.png"), ReadWholeFile(dir / "r.png"));
    // An unwritable plot ends the read with 73, after the read.
    const auto unwritable = RunTrevik(
        dir.path(), {"--batch", "read", "--demo", "--quiet", "--plot", "no/such/folder/r.png"});
    EXPECT_EQ(unwritable.exitCode, 73) << unwritable.err;

    if (Chromium().empty()) {
        GTEST_SKIP() << "no chromium: the page is not checked in a browser";
    }
    std::string log;
    const Pixels shot = Screenshot(dir, dir / "r.html", 1200, 2600, log);
    ASSERT_GT(shot.width, 0) << log;
    EXPECT_GT(CountNear(shot, kVerdictBad, 2), 40 * (1200 - 40));
    EXPECT_GT(CountNear(shot, kFlushBlue, 40), 600);  // the rate curve
    EXPECT_GT(CountNear(shot, kBadArea, 20), 20);
    EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
}

}  // namespace
