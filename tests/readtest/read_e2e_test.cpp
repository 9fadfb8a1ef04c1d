// trevik --batch read end to end: the real binary over a simulated drive's synthetic disc and
// over an ISO image that genisoimage made; its map read by ddrescuelog, its bad sectors
// against the profile's zones, its requests against the drive's own trace, its image against
// the ISO's bytes.

#include <gtest/gtest.h>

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

    const std::string before = ReadFile(dir / "disc.iso");
    const auto refused =
        RunTrevik(dir.path(), {"--batch", "read", "--cd", "disc.iso", "--image", "./disc.iso"});
    EXPECT_EQ(refused.exitCode, 64);
    EXPECT_NE(refused.err.find("'--image ./disc.iso' would overwrite the disc image"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(dir / "disc.iso"), before);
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

}  // namespace
