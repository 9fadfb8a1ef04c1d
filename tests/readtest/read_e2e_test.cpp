// trevik --batch read end to end: the real binary over a simulated drive's synthetic disc and
// over an ISO image that genisoimage made; its map read by ddrescuelog, its bad sectors
// against the profile's zones, its requests against the drive's own trace, its image against
// the ISO's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "readtest/map_tools.h"
#include "support/iso_tools.h"
#include "support/json_schema.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::ReadFile;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr uint32_t kSectors = 30'000;

// A 52x drive with a synthetic disc of kSectors sectors and the given error zones.
std::filesystem::path WriteProfile(const TempDir& dir, const std::string& errorZones) {
    const auto path = dir / "drive.json";
    std::ofstream(path) << R"({"preset": "52x", "disc": {"sectors": )" << kSectors
                        << R"(, "postGapSectors": 0}, "errorZones": [)" << errorZones << "]}";
    return path;
}

json ReadJson(const std::filesystem::path& path) {
    return json::parse(ReadFile(path));
}

// Sector and count of every request in a drive's --trace-cd file.
std::vector<std::pair<uint64_t, uint64_t>> TraceRequests(const std::filesystem::path& path) {
    std::istringstream in(ReadFile(path));
    std::string line;
    std::getline(in, line);  // the header
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, request, sector, count;
        std::getline(fields, time, ',');
        std::getline(fields, request, ',');
        std::getline(fields, sector, ',');
        std::getline(fields, count, ',');
        rows.emplace_back(std::stoull(sector), std::stoull(count));
    }
    return rows;
}

// The report's areas as the lines of testing_support::ToolTotals.
std::string ReportTotals(const json& read) {
    std::string totals;
    const std::pair<const char*, const char*> kStates[] = {{"?", "nonTried"},
                                                           {"+", "finished"},
                                                           {"*", "nonTrimmed"},
                                                           {"/", "nonScraped"},
                                                           {"-", "bad"}};
    for (const auto& [status, name] : kStates) {
        totals += std::string(status) + " " +
                  std::to_string(read["areas"][name]["sectors"].get<uint64_t>()) + " " +
                  std::to_string(read["areas"][name]["areas"].get<uint64_t>()) + "\n";
    }
    return totals;
}

// The progress lines of a run on standard error (not a terminal): phase and time left.
struct ProgressRow {
    std::string phase;
    uint64_t sector = 0;
    uint64_t kbs = 0;
    uint64_t errors = 0;
    uint64_t leftSeconds = 0;
};
std::vector<ProgressRow> ProgressRows(const std::string& err) {
    std::vector<ProgressRow> rows;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        const size_t percent = line.find('%');
        const size_t sector = line.find("  sector ");
        const size_t left = line.find("  left ");
        if (percent == std::string::npos || sector == std::string::npos ||
            left == std::string::npos) {
            continue;
        }
        // The phase's words, then the percent right-aligned in four columns.
        std::string phase = line.substr(0, percent - 3);
        phase.erase(phase.find_last_not_of(' ') + 1);
        ProgressRow row;
        row.phase = phase;
        row.sector = std::stoull(line.substr(sector + 9));
        row.kbs = std::stoull(line.substr(line.rfind(' ', line.find(" KB/s") - 1) + 1));
        row.errors = std::stoull(line.substr(line.find("errors ") + 7));
        const std::string time = line.substr(left + 7);
        row.leftSeconds = std::stoull(time) * 60 + std::stoull(time.substr(time.find(':') + 1));
        rows.push_back(row);
    }
    return rows;
}

TEST(ReadE2e, FindsTheBadSectorsAtTheStartTheMiddleAndTheEndAsTheMapToolsReadThem) {
    TempDir dir;
    const auto profile =
        WriteProfile(dir, R"({"first": 0, "count": 1}, {"first": 15000, "count": 5},
                             {"first": 29999, "count": 1})");
    const auto result =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile.string(), "--map", "m.map",
                               "--report", "r.json", "--steps", "s.csv"});
    ASSERT_EQ(result.exitCode, 81) << result.err;
    const json report = ReadJson(dir / "r.json");
    const json schema =
        json::parse(ReadFile(std::filesystem::path(TREVIK_SOURCE_DIR) / "docs/report.schema.json"));
    EXPECT_EQ(testing_support::CheckSchema(report, schema), "");
    EXPECT_EQ(report["mode"], "read");
    const json& read = report["read"];
    EXPECT_EQ(read["badAreas"], json::parse(R"([{"first": 0, "sectors": 1, "files": []},
                                               {"first": 15000, "sectors": 5, "files": []},
                                               {"first": 29999, "sectors": 1, "files": []}])"));
    EXPECT_EQ(read["coverage"]["finished"], kSectors - 7);
    EXPECT_NE(result.err.find("bad at sector 15000, 5 sectors"), std::string::npos) << result.err;
    // The steps file holds every request of the report.
    std::istringstream steps(ReadFile(dir / "s.csv"));
    std::string line;
    uint64_t rows = 0;
    while (std::getline(steps, line)) {
        ++rows;
    }
    EXPECT_EQ(rows, read["requestCount"].get<uint64_t>() + 1);
    EXPECT_EQ(read["requests"].size(), read["requestCount"].get<uint64_t>());
    // Gone on from its map, the read only retries the bad sectors: the drive's time is spent,
    // but no copying request measures a rate.
    const auto again =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile.string(), "--map", "m.map",
                               "--trace-cd", "t.csv", "--report", "r2.json"});
    ASSERT_EQ(again.exitCode, 81) << again.err;
    std::string retried;
    for (const auto& [sector, count] : TraceRequests(dir / "t.csv")) {
        retried += std::to_string(sector) + "+" + std::to_string(count) + " ";
    }
    EXPECT_EQ(retried, "0+1 15000+1 15001+1 15002+1 15003+1 15004+1 29999+1 ");
    EXPECT_NE(again.err.find("rate: not measured: this run's copying passes read no sector\n"),
              std::string::npos)
        << again.err;
    EXPECT_TRUE(ReadJson(dir / "r2.json")["read"]["rates"]["averageKbs"].is_null());
    if (!testing_support::HaveProgram("ddrescuelog")) {
        GTEST_SKIP() << "ddrescuelog (Debian gddrescue) is not installed";
    }
    EXPECT_EQ(testing_support::ToolTotals(dir / "m.map"), ReportTotals(read));
    const auto list =
        testing_support::RunProcess("ddrescuelog", {"-b2048", "-l-", "m.map"}, dir.path());
    EXPECT_EQ(list.out, "0\n15000\n15001\n15002\n15003\n15004\n29999\n");
}

TEST(ReadE2e, StoppedHalfWayByItsTimeBoundAndStartedAgainFromItsMapReadsEachSectorOnce) {
    TempDir dir;
    const auto profile = WriteProfile(dir, "");
    // The whole read of the disc takes about 19 s of the drive's time.
    const auto first =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile.string(), "--map", "m.map",
                               "--max-time", "11s", "--trace-cd", "t1.csv", "--report", "r1.json"});
    ASSERT_EQ(first.exitCode, 83) << first.err;
    // The progress shows where the read stopped: the last request the drive served.
    const auto firstTrace = TraceRequests(dir / "t1.csv");
    const std::vector<ProgressRow> progress = ProgressRows(first.err);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().sector, firstTrace.back().first) << first.err;
    EXPECT_NE(first.err.find("stopped: the read reached its --max-time\n"), std::string::npos)
        << first.err;
    const json stopped = ReadJson(dir / "r1.json")["read"];
    EXPECT_EQ(stopped["ended"], "maxTime");
    const uint64_t done = stopped["coverage"]["finished"];
    EXPECT_GT(done, kSectors / 4);
    EXPECT_LT(done, kSectors * 3 / 4);
    const auto second =
        RunTrevik(dir.path(), {"--batch", "read", "--sim", profile.string(), "--map", "m.map",
                               "--trace-cd", "t2.csv", "--report", "r2.json"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const json finished = ReadJson(dir / "r2.json")["read"];
    EXPECT_EQ(finished["resumed"], true);
    EXPECT_EQ(finished["coverage"]["finished"], kSectors);
    // This run's inner rate is that of the part it read: it says where.
    const auto secondTrace = TraceRequests(dir / "t2.csv");
    EXPECT_GE(finished["rates"]["innerSector"].get<uint64_t>(), secondTrace.front().first);
    EXPECT_NE(
        second.err.find(
            "inner " + std::to_string(std::lround(finished["rates"]["innerKbs"].get<double>())) +
            " KB/s at sector " + std::to_string(finished["rates"]["innerSector"].get<uint64_t>())),
        std::string::npos)
        << second.err;
    std::vector<int> reads(kSectors, 0);
    for (const char* trace : {"t1.csv", "t2.csv"}) {
        for (const auto& [sector, count] : TraceRequests(dir / trace)) {
            for (uint64_t s = sector; s < sector + count; ++s) {
                ++reads.at(s);
            }
        }
    }
    EXPECT_EQ(reads, std::vector<int>(kSectors, 1));
}

TEST(ReadE2e, TheImageOfAnIsoIsTheIsoByteForByteAndNeverTheIsoItself) {
    if (!testing_support::HaveProgram("genisoimage")) {
        GTEST_SKIP() << "genisoimage is not installed";
    }
    TempDir dir;
    const auto content = testing_support::MakeContent(dir);
    ASSERT_TRUE(testing_support::Run("genisoimage -quiet -R -o " +
                                     testing_support::Quote(dir / "disc.iso") + " " +
                                     testing_support::Quote(content)));
    const auto copy = RunTrevik(
        dir.path(), {"--batch", "read", "--cd", "disc.iso", "--image", "copy.iso", "--quiet"});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(ReadFile(dir / "copy.iso"), ReadFile(dir / "disc.iso"));
    // An image spends no time on its reads: no rate is measured, none is 0 KB/s.
    const auto timed =
        RunTrevik(dir.path(), {"--batch", "read", "--cd", "disc.iso", "--report", "r.json"});
    ASSERT_EQ(timed.exitCode, 0) << timed.err;
    const json rates = ReadJson(dir / "r.json")["read"]["rates"];
    for (const char* key : {"averageKbs", "innerKbs", "outerKbs", "averageX", "innerX", "outerX"}) {
        EXPECT_TRUE(rates[key].is_null()) << key << ": " << rates;
    }
    EXPECT_NE(timed.err.find("rate: not measured: the source spends no time on its reads\n"),
              std::string::npos)
        << timed.err;

    const std::string before = ReadFile(dir / "disc.iso");
    const auto refused =
        RunTrevik(dir.path(), {"--batch", "read", "--cd", "disc.iso", "--image", "./disc.iso"});
    EXPECT_EQ(refused.exitCode, 64);
    EXPECT_NE(refused.err.find("'--image ./disc.iso' would overwrite the disc image"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(dir / "disc.iso"), before);
}

// What a script pipes: the report alone on standard output, what was tested on standard error,
// each figure against the ISO's own bytes.
TEST(ReadE2e, AReportToStandardOutputSaysWhatWasReadAndTheLineBeforeItWhatWasTested) {
    if (!testing_support::HaveProgram("genisoimage")) {
        GTEST_SKIP() << "genisoimage is not installed";
    }
    TempDir dir;
    const auto content = testing_support::MakeContent(dir);
    ASSERT_TRUE(testing_support::Run("genisoimage -quiet -V SHELF_DISC_7 -o " +
                                     testing_support::Quote(dir / "disc.iso") + " " +
                                     testing_support::Quote(content)));
    const std::string iso = ReadFile(dir / "disc.iso");
    const uint64_t sectors = iso.size() / 2048;
    std::string title = iso.substr(16 * 2048 + 40, 32);
    title.erase(title.find_last_not_of(' ') + 1);
    ASSERT_EQ(title, "SHELF_DISC_7");

    const auto run =
        RunTrevik(dir.path(), {"--batch", "read", "--cd", "disc.iso", "--report", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    const json report = json::parse(run.out);
    EXPECT_EQ(report["mode"], "read");
    EXPECT_EQ(report["clock"], "virtual");
    EXPECT_TRUE(report["started"].is_string());
    EXPECT_EQ(report["coverage"],
              (json{{"sectors", sectors}, {"of", sectors}, {"percent", 100.0}}));
    const std::string opening =
        "source: image 'disc.iso'; disc '" + title + "', CD, " + std::to_string(sectors) +
        " sectors (" + std::to_string(sectors * 2048 / (1024 * 1024)) + " MB); mode read\n";
    EXPECT_EQ(run.err.substr(0, opening.size()), opening) << run.err;
    // The disc's volume title as its sector 16 holds it, and the page named by it.
    EXPECT_EQ(report["read"]["volumeTitle"], title);
    const auto page = RunTrevik(
        dir.path(), {"--batch", "read", "--cd", "disc.iso", "--quiet", "--html", "r.html"});
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_NE(ReadFile(dir / "r.html").find("<h1>TREVIK read test: " + title + "</h1>"),
              std::string::npos);
    // A disc whose sector 16 holds no volume descriptor has no title.
    std::ofstream(dir / "blank.iso", std::ios::binary) << std::string(64 * 2048, '\0');
    const auto blank =
        RunTrevik(dir.path(), {"--batch", "read", "--cd", "blank.iso", "--report", "-"});
    ASSERT_EQ(blank.exitCode, 0) << blank.err;
    EXPECT_FALSE(json::parse(blank.out)["read"].contains("volumeTitle")) << blank.out;

    // The steps file on standard output instead: its rows, one per request of the report.
    const auto steps = RunTrevik(dir.path(), {"--batch", "read", "--cd", "disc.iso", "--quiet",
                                              "--steps", "-", "--report", "r.json"});
    ASSERT_EQ(steps.exitCode, 0) << steps.err;
    EXPECT_EQ(steps.err, "");
    const size_t rows = static_cast<size_t>(std::count(steps.out.begin(), steps.out.end(), '\n'));
    EXPECT_EQ(rows, 1 + ReadJson(dir / "r.json")["read"]["requests"].size()) << steps.out;
}

TEST(ReadE2e, RefusesItsOptionsOutsideTheReadTestAndAMapThatIsNoMap) {
    TempDir dir;
    const auto outside = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--map", "m.map"});
    EXPECT_EQ(outside.exitCode, 64);
    EXPECT_NE(outside.err.find("'--map' belongs to the read test: it needs '--batch read'"),
              std::string::npos)
        << outside.err;
    std::ofstream(dir / "bad.map") << "0x0 + 1\n0x0 0x300 +\n";
    const auto broken = RunTrevik(dir.path(), {"--batch", "read", "--demo", "--map", "bad.map"});
    EXPECT_EQ(broken.exitCode, 64);
    EXPECT_NE(broken.err.find("cannot read the map 'bad.map': line 2: the area is not of whole "
                              "2048-byte sectors"),
              std::string::npos)
        << broken.err;
    EXPECT_EQ(ReadFile(dir / "bad.map"), "0x0 + 1\n0x0 0x300 +\n");
}

TEST(ReadE2e, ItsProgressNamesThePhasesInWordsAndEstimatesTheTimeTheDriveTakes) {
    TempDir dir;
    // A 12x CLV drive reads at one rate over the whole disc: the time left of the copying pass
    // is its requests' time to come, which the drive's trace gives.
    const auto clean = dir / "clv.json";
    std::ofstream(clean) << R"({"preset": "12x", "disc": {"sectors": )" << kSectors
                         << R"(, "postGapSectors": 0}})";
    const auto run = RunTrevik(dir.path(), {"--batch", "read", "--sim", clean.string(), "--steps",
                                            "s.csv", "--trace-cd", "t.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto traced = TraceRequests(dir / "t.csv");
    std::istringstream steps(ReadFile(dir / "s.csv"));
    std::string line;
    std::getline(steps, line);
    std::vector<std::string> phases;
    while (std::getline(steps, line)) {
        phases.push_back(line.substr(0, line.find(',')));
    }
    ASSERT_EQ(phases.size(), traced.size());
    // Each request's end on the drive's clock, in ms.
    std::vector<double> ends;
    {
        std::istringstream in(ReadFile(dir / "t.csv"));
        std::getline(in, line);
        while (std::getline(in, line)) {
            double at = 0;
            double duration = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%*[^,],%*u,%*u,%*u,%lf", &at, &duration), 2);
            ends.push_back(at + duration);
        }
    }
    const std::vector<ProgressRow> rows = ProgressRows(run.err);
    ASSERT_GE(rows.size(), 10u) << run.err;
    for (const ProgressRow& row : rows) {
        ASSERT_EQ(row.phase, "copy") << run.err;
        size_t k = 0;
        while (k < traced.size() && traced[k].first != row.sector) {
            ++k;
        }
        ASSERT_LT(k, traced.size());
        const double actual = (ends.back() - ends[k]) / 1000.0;
        EXPECT_NEAR(static_cast<double>(row.leftSeconds), actual, 0.1 * actual + 1.5)
            << "at sector " << row.sector;
    }

    // A bad zone makes every phase: each named in words.
    const auto profile = WriteProfile(dir, R"({"first": 15000, "count": 600})");
    const auto damaged = RunTrevik(dir.path(), {"--batch", "read", "--sim", profile.string(),
                                                "--retries", "1", "--trace-cd", "d.csv"});
    ASSERT_EQ(damaged.exitCode, 81) << damaged.err;
    // The sectors of the copying pass's failed requests, by the drive's trace: the first
    // requests of the run up to the first that goes back (the second copying pass).
    uint64_t failedInCopy = 0;
    {
        std::istringstream in(ReadFile(dir / "d.csv"));
        std::getline(in, line);
        uint64_t next = 0;
        while (std::getline(in, line)) {
            unsigned long long sector = 0;
            unsigned long long count = 0;
            unsigned result = 0;
            ASSERT_EQ(
                std::sscanf(line.c_str(), "%*f,%*[^,],%llu,%llu,%u", &sector, &count, &result), 3);
            if (sector < next) {
                break;
            }
            next = sector + count;
            failedInCopy += result != 0 ? count : 0;
        }
    }
    ASSERT_GT(failedInCopy, 0u);
    std::vector<std::string> named;
    const std::vector<ProgressRow> damagedRows = ProgressRows(damaged.err);
    for (size_t i = 0; i < damagedRows.size(); ++i) {
        const ProgressRow& row = damagedRows[i];
        if (named.empty() || named.back() != row.phase) {
            named.push_back(row.phase);
        }
        // A request (of 32 sectors) in the bad zone read nothing.
        if (row.phase == "copy" && row.sector + 32 > 15'000 && row.sector < 15'600) {
            EXPECT_EQ(row.kbs, 0u) << damaged.err;
        }
        // The copying pass's last line counts every sector it failed to read.
        if (row.phase == "copy" && damagedRows[i + 1].phase != "copy") {
            EXPECT_EQ(row.errors, failedInCopy) << damaged.err;
        }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"copy", "copy skipped", "trim", "scrape", "retry"}))
        << damaged.err;
}

TEST(ReadE2e, ASignalEndsTheReadWithItsMapAndReportWholeAndNamesTheSignal) {
    TempDir dir;
    // A BD's whole read takes a second or two of wall time: the signal comes once the progress
    // shows a tenth of it read, well before the end.
    std::ofstream(dir / "run.sh")
        << "cd \"$1\" || exit 1\n"
           "\"$2\" --batch read --sim bd-12x --map m.map --report r.json"
           " --trace-cd t.csv 2> run.err &\n"
           "pid=$!\n"
           "for i in $(seq 1 400); do grep -q 'copy    10%' run.err && break; sleep 0.01; done\n"
           "kill -TERM $pid\n"
           "wait $pid\n"
           "echo $? > run.rc\n";
    ASSERT_TRUE(testing_support::Run("bash " + testing_support::Quote(dir / "run.sh") + " " +
                                     testing_support::Quote(dir.path()) + " " +
                                     testing_support::Quote(testing_support::TrevikBinary())));
    ASSERT_EQ(ReadFile(dir / "run.rc"), "143\n") << ReadFile(dir / "run.err");
    const json report = ReadJson(dir / "r.json");
    EXPECT_EQ(report["endedEarly"], "stopped by SIGTERM");
    EXPECT_EQ(report["read"]["ended"], "signal");
    EXPECT_LT(report["read"]["coverage"]["finished"].get<uint64_t>(),
              report["read"]["sectors"].get<uint64_t>());
    EXPECT_NE(ReadFile(dir / "run.err").find("stopped: by SIGTERM\n"), std::string::npos);
    // The map holds what the drive's trace says was read, no more.
    uint64_t traced = 0;
    for (const auto& [sector, count] : TraceRequests(dir / "t.csv")) {
        traced += count;
    }
    EXPECT_EQ(report["read"]["coverage"]["finished"].get<uint64_t>(), traced);
    if (testing_support::HaveProgram("ddrescuelog")) {
        EXPECT_EQ(testing_support::ToolTotals(dir / "m.map"), ReportTotals(report["read"]));
    }
}

}  // namespace
