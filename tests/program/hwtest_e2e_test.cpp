// The hardware test through the real binary on simulated drives: the log line by line in the
// test's order, every figure against the drive's trace of the same reads, and the random
// series from one run to the next.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pc/cd/sim_profile.h"
#include "support/hwtest_truth.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

// Title, warning, HARDWARE TEST in the menu (which keeps its place from one pass to the next),
// the key after the verdict, the key after the graph, and the key of the pass.
constexpr const char* kFirstTest = "enter,enter,right,right,right,right,enter,enter,enter";
constexpr const char* kAgain = "enter,enter,enter,enter";
constexpr const char* kQuit = "esc,enter";

struct HwRun : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::CopyTitlePicture(dir.path()); }
    testing_support::ProcessResult Run(const std::string& sim, const std::string& keys) {
        return RunTrevik(dir.path(),
                         {"--sim", sim, "--headless", "--trace-cd", "trace.csv", "--keys", keys});
    }
    std::vector<std::string> LogLines() const {
        const std::string log = testing_support::ReadFile(dir / "hardtest.log");
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < log.size()) {
            const size_t end = log.find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back(log.substr(at) + "<no CR LF>");
                break;
            }
            lines.push_back(log.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
};

// Every run of digits in a line as one '#'.
std::string MaskDigits(const std::string& line) {
    std::string masked;
    for (size_t i = 0; i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i])) != 0) {
            if (masked.empty() || masked.back() != '#') {
                masked += '#';
            }
        } else {
            masked += line[i];
        }
    }
    return masked;
}

TEST_F(HwRun, DemoDriveLogsEveryLineInOrder) {
    const auto run = Run("demo", std::string(kFirstTest) + "," + kQuit);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rule58(58, '\xC4');
    // Figures are checked against the drive's truth below; here every line's text, in order,
    // with each figure masked as '#' (and the alternatives a line may take).
    const std::vector<std::vector<std::string>> expected = {
        {"\xDA" + rule58 + "\xBF"},
        {"\xB3                  TREVIK V#.#a by MORVAL - HARDWARE TEST \xB3"},
        {"\xC0" + rule58 + "\xD9"},
        {"FOUND: # SECTORS ON TEST DISK"},
        {"WEIGHTED SEQUENTIAL SEEK # mS"},
        {"TRUE RANDOM SEEK # mS"},
        {"CREATIVE BUG NOT FOUND."},
        {"MAXIMAL RADIUS TRACK: PASS # TRANSFER # Kb/s"},
        {"MAXIMAL RADIUS TRACK: PASS # TRANSFER # Kb/s"},
        {"MAXIMAL RADIUS TRACK: PASS # TRANSFER # Kb/s"},
        {"MAXIMAL RADIUS TRACK: AVERAGE TRANSFER # Kb/s"},
        {"MINIMAL RADIUS TRACK: AVERAGE TRANSFER # Kb/s"},
        {"READ-BACK TRANSFER # Kb/s"},
        {"ADVANCED READ-BACK FEATURE BUFFER FOUND!",
         "ADVANCED READ-BACK FEATURE BUFFER NOT SUPPORTED."},
        {"CACHE TEST: #, #, #, #, #, # Kb/s "},
        {"FOUND CACHE SIZE: # Kb", "INTERNAL/EXTERNAL CACHE NOT FOUND!"},
        {"SPINDLE ACCEL(#): # # # # # # # # # # # # (#)"},
        {"SPINDLE ACCEL(#): # # # # # # # # # # # # (#)"},
        {"SPINDLE ACCEL(#): # # # # # # # # # # # # (#)"},
        {"SPINDLE ACCEL(A): # # # # # # # # # # # # (#)"},
        {"SPINDLE ACCEL (BASE TIMING): EXT:# INT:# DELAY:#"},
        {"ADVANCED SYNCHRO DECODER FEATURE FOUND!",
         "ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED."},
        {"HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE",
         "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE",
         "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE",
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (#x,#x,#x) DRIVE"},
        {std::string(55, '\xC4')},
    };
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string masked = MaskDigits(lines[i]);
        EXPECT_NE(std::find(expected[i].begin(), expected[i].end(), masked), expected[i].end())
            << "line " << i << ": " << lines[i];
    }
    EXPECT_EQ(lines[1], "\xB3                  TREVIK V3.00a by MORVAL - HARDWARE TEST \xB3");
    EXPECT_EQ(lines[3], "FOUND: 332850 SECTORS ON TEST DISK");
    for (size_t pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(lines[7 + pass].substr(0, 33),
                  "MAXIMAL RADIUS TRACK: PASS " + std::to_string(pass + 1) + " TRAN");
        EXPECT_EQ(lines[16 + pass].substr(0, 16),
                  "SPINDLE ACCEL(" + std::to_string(pass + 1) + ")");
    }
}

// The binary's figures against the trace, on drives of every generation.
// Through the binary, whose drawing between the reads moves every time a little: the cache
// found on every preset is what the drive's buffer keeps of a block read again (the buffer
// less the read-ahead that shares it), to the test's largest size of 256 KB.
TEST_F(HwRun, CacheFoundIsTheBufferTheDriveKeepsOnEveryPreset) {
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        const uint32_t keptKb = (profile.BufferSectors() - profile.ReadAheadSectors()) * 2;
        int64_t expected = 0;
        for (const uint16_t kb : testing_support::kCacheKb) {
            expected = kb <= keptKb ? kb : expected;
        }
        std::filesystem::remove(dir / "hardtest.log");
        const auto run = Run(preset, std::string(kFirstTest) + "," + kQuit);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto measured =
            testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log"));
        EXPECT_EQ(measured.cacheFound, expected) << "kept " << keptKb << " KB";
    }
}

TEST_F(HwRun, FiguresMatchTheTraceOnSeveralPresets) {
    for (const char* preset : {"1x", "4x", "12x", "24x", "52x", "demo"}) {
        SCOPED_TRACE(preset);
        std::filesystem::remove(dir / "hardtest.log");
        const auto run = Run(preset, std::string(kFirstTest) + "," + kQuit);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto requests = testing_support::ReadTraceCsv((dir / "trace.csv").string());
        const auto first = testing_support::FindHardwareTest(requests, 0);
        ASSERT_TRUE(first.has_value());
        const auto truth = testing_support::TruthOfHardwareTest(requests, *first, 0);
        ASSERT_TRUE(truth.has_value()) << "the reads follow the test's order";
        const auto measured =
            testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log"));
        testing_support::ExpectMatchesTruth(measured, *truth);
        EXPECT_EQ(truth->probeSector, 360000u);
        EXPECT_FALSE(truth->probeRead);
    }
}

// The same through the binary's trace on a dual-layer DVD and a BD, whose series are
// stretched to the medium and read at a CD's places by radius.
TEST_F(HwRun, FiguresMatchTheTraceOnADvdAndABd) {
    for (const char* preset : {"dvd-16x-dl", "bd-12x"}) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        const auto plan = testing_support::PlanFor(pc::SimMediumFacts(profile));
        std::filesystem::remove(dir / "hardtest.log");
        const auto run = Run(preset, std::string(kFirstTest) + "," + kQuit);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto requests = testing_support::ReadTraceCsv((dir / "trace.csv").string());
        const auto first = testing_support::FindHardwareTest(requests, 0, 0, plan);
        ASSERT_TRUE(first.has_value());
        const auto truth = testing_support::TruthOfHardwareTest(requests, *first, 0, plan);
        ASSERT_TRUE(truth.has_value()) << "the reads follow the test's order";
        const auto measured =
            testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log"));
        testing_support::ExpectMatchesTruth(measured, *truth);
        EXPECT_EQ(truth->probeSector, profile.disc.DeclaredSectors() + 27000);
        EXPECT_FALSE(truth->probeRead);
    }
}

TEST_F(HwRun, RandomSeriesRepeatsAcrossRunsButNotWithinOne) {
    const auto random = [&](size_t test) {
        const auto requests = testing_support::ReadTraceCsv((dir / "trace.csv").string());
        size_t from = 0;
        std::optional<testing_support::HwTruth> truth;
        for (size_t k = 0; k <= test; ++k) {
            const auto first = testing_support::FindHardwareTest(requests, 0, from);
            EXPECT_TRUE(first.has_value());
            if (!first) {
                return std::vector<uint32_t>{};
            }
            truth = testing_support::TruthOfHardwareTest(requests, *first, 0);
            from = *first + 1;
        }
        return truth ? truth->randomSectors : std::vector<uint32_t>{};
    };
    ASSERT_EQ(Run("demo", std::string(kFirstTest) + "," + kAgain + "," + kQuit).exitCode, 0);
    const auto firstOfRunA = random(0);
    const auto secondOfRunA = random(1);
    ASSERT_EQ(Run("demo", std::string(kFirstTest) + "," + kQuit).exitCode, 0);
    const auto firstOfRunB = random(0);

    ASSERT_EQ(firstOfRunA.size(), 50u);
    ASSERT_EQ(secondOfRunA.size(), 50u);
    EXPECT_EQ(firstOfRunA, firstOfRunB);
    EXPECT_NE(firstOfRunA, secondOfRunA);
    for (const uint32_t s : firstOfRunA) {
        EXPECT_EQ(s % 300, 0u);
        EXPECT_LE(s, 299700u);
    }
}

}  // namespace

namespace {

// Drives and discs with faults, each a JSON profile of the simulated drive, through the
// binary: the findings in the log, and where the test refuses or stops.
TEST_F(HwRun, FaultyDrivesAndDiscs) {
    struct Case {
        const char* name;
        const char* profile;
        bool debug;
        bool complete;  // the test runs to its verdict (one more key)
        std::vector<std::string> logged;
        std::vector<std::string> absent;
        int batch;  // the status of the same drive's batch run (outside the debug mode)
    };
    const std::string rule(55, '\xC4');
    const Case cases[] = {
        {"32 KB requests fail",
         R"({"faults": {"largeRead": "fail", "largeReadSectors": 15}})",
         false,
         false,
         {"CREATIVE BUG FOUND: 64K ERROR READING",
          "TEST FAILED: ERROR IN 295016 SECTOR, BAD DISK!"},
         {},
         82},
        {"64 KB request stops after 32 KB",
         R"({"faults": {"largeRead": "short"}})",
         false,
         true,
         {"CREATIVE BUG FOUND: 64K SHORT READING", rule},
         {},
         87},
        {"success with nothing written",
         R"({"faults": {"largeRead": "nothing", "largeReadSectors": 15}})",
         false,
         true,
         {"HARD BUG FOUND: 32K-BLOCK NOT READED", "CREATIVE BUG FOUND: 64K NOT READED", rule},
         {},
         87},
        {"fake read",
         R"({"faults": {"fakeRead": true}})",
         false,
         true,
         {"ACER BUG-2 (FAKE READ) FOUND!"},
         {"ACER BUG-1 (UNSTABLE HEAD) FOUND!"},
         87},
        {"unstable head",
         R"({"faults": {"unstableHeadReads": 1}})",
         false,
         true,
         {"ACER BUG-1 (UNSTABLE HEAD) FOUND!"},
         {"ACER BUG-2 (FAKE READ) FOUND!"},
         87},
        {"read error at 4,000",
         R"({"errorZones": [{"first": 4000, "retryMs": 100}]})",
         false,
         false,
         {"TEST FAILED: ERROR IN 4000 SECTOR, BAD DISK!"},
         {"TRUE RANDOM SEEK"},
         82},
        {"fallen read in the debug mode",
         R"({"faults": {"fallenRead": true}})",
         true,
         true,
         {"WINDOWS-95 DRIVER BUG DETECTED! POSSIBLE FALSE RESULTS!", rule},
         {},
         84},
        {"90-minute disc with data at 360,000",
         R"({"disc": {"sectors": 405150}})",
         false,
         true,
         {"FOUND: 405000 SECTORS ON TEST DISK", rule},
         {"ACER BUG-1 (UNSTABLE HEAD) FOUND!", "ACER BUG-2 (FAKE READ) FOUND!"},
         0},
        {"12x spindle still speeding up at its last steps",
         R"({"preset": "12x", "spindle": {"accelRpmPerSecond": 500}})",
         false,
         true,
         {"LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE", rule},
         {},
         87},
        {"8x drive that reads only at speed",
         R"({"preset": "8x", "spindle": {"accelRpmPerSecond": 1500, "readsOnlyAtSpeed": true}})",
         false,
         true,
         {"ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED.",
          "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE", rule},
         {},
         87},
        // No read-back and no cache: findings about the drive's speed, not faults.
        {"buffer that drops what it delivered",
         R"({"buffer": {"dropsDelivered": true}})",
         false,
         true,
         {"ADVANCED READ-BACK FEATURE BUFFER NOT SUPPORTED.", "INTERNAL/EXTERNAL CACHE NOT FOUND!",
          rule},
         {},
         0},
        {"302,001 sectors",
         R"({"disc": {"sectors": 302151}})",
         false,
         true,
         {"FOUND: 302001 SECTORS ON TEST DISK", rule},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "hardtest.log");
        std::ofstream(dir / "drive.json") << c.profile;
        // The debug mode waits for a key after the start-up report.
        std::string keys = c.debug ? "enter," : "";
        keys += "enter,enter,right,right,right,right,enter,enter,";
        keys += c.complete ? "enter,esc,enter" : "esc,enter";
        std::vector<std::string> args = {"--sim",     "drive.json", "--headless", "--trace-cd",
                                         "trace.csv", "--keys",     keys};
        if (c.debug) {
            args.push_back("/DEBUG");
        }
        const auto run = RunTrevik(dir.path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = LogLines();
        for (const std::string& line : c.logged) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        for (const std::string& prefix : c.absent) {
            EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
                      lines.end())
                << prefix;
        }
        EXPECT_EQ(lines.back(), c.complete ? rule : c.logged.back());

        // A batch run tells a drive fault found by a whole test by its own status.
        const auto batch =
            RunTrevik(dir.path(), {"--batch", "hardware", "--sim", "drive.json", "--quiet"});
        EXPECT_EQ(batch.exitCode, c.batch) << batch.err;
    }
}

TEST_F(HwRun, RefusalsLogNothing) {
    for (const char* profile :
         {R"({"disc": {"sectors": 302150}})", R"({"disc": {"sectorBytes": 2352}})",
          R"({"faults": {"fallenRead": true}})"}) {
        SCOPED_TRACE(profile);
        std::ofstream(dir / "drive.json") << profile;
        const auto run = RunTrevik(
            dir.path(), {"--sim", "drive.json", "--headless", "--trace-cd", "trace.csv", "--keys",
                         "enter,enter,right,right,right,right,enter,"
                         "enter,esc,enter"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "hardtest.log"));
        const auto requests = testing_support::ReadTraceCsv((dir / "trace.csv").string());
        EXPECT_FALSE(testing_support::FindHardwareTest(requests, 0).has_value());
        EXPECT_FALSE(testing_support::FindHardwareTest(requests, 16).has_value());
        EXPECT_FALSE(requests.empty()) << "the disc was identified";
    }
}

TEST_F(HwRun, FallenReadSeriesStartAtSector16InTheDebugMode) {
    std::ofstream(dir / "drive.json") << R"({"faults": {"fallenRead": true}})";
    const auto run = RunTrevik(
        dir.path(), {"--sim", "drive.json", "--headless", "--trace-cd", "trace.csv", "--keys",
                     "enter," + std::string(kFirstTest) + "," + kQuit, "/DEBUG"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto requests = testing_support::ReadTraceCsv((dir / "trace.csv").string());
    const auto first = testing_support::FindHardwareTest(requests, 16);
    ASSERT_TRUE(first.has_value());
    const auto truth = testing_support::TruthOfHardwareTest(requests, *first, 16);
    ASSERT_TRUE(truth.has_value()) << "16, 2,016, ... 298,016, and every series from 16";
    testing_support::ExpectMatchesTruth(
        testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log")), *truth);
}

}  // namespace

// A sparse image of sectors sectors with a primary volume descriptor declaring them at sector
// 16 and the set terminator at 17, zeros everywhere else: a DVD or a BD costs no disc space.
std::filesystem::path SparseImage(const TempDir& dir, const std::string& name, uint32_t sectors) {
    constexpr uint32_t kSectorBytes = 2048;
    const auto path = dir / name;
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, uint64_t{sectors} * kSectorBytes);
    std::vector<uint8_t> set(2 * kSectorBytes);
    uint8_t* primary = set.data();
    uint8_t* terminator = primary + kSectorBytes;
    primary[0] = 1;
    terminator[0] = 255;
    for (uint8_t* d : {primary, terminator}) {
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
    }
    for (int i = 0; i < 4; ++i) {
        primary[80 + i] = static_cast<uint8_t>(sectors >> (8 * i));
        primary[87 - i] = static_cast<uint8_t>(sectors >> (8 * i));
    }
    primary[128] = kSectorBytes & 0xFF;
    primary[129] = kSectorBytes >> 8;
    primary[130] = kSectorBytes >> 8;
    primary[131] = kSectorBytes & 0xFF;
    std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(16 * kSectorBytes);
    image.write(reinterpret_cast<const char*>(set.data()),
                static_cast<std::streamsize>(set.size()));
    return path;
}

// An image of a DVD's and of a BD's size, with no simulated drive: the source answers at once,
// every series takes less than a clock step, and the test ends without a drive fault (a spindle
// whose steps all took no time is at speed, a read-back run within a clock step holds up with
// the outer edge, rates no clock step tells apart find no cache), its rates whole.
TEST_F(HwRun, ImagesOfADvdAndABdEndWithoutAFault) {
    for (const uint32_t sectors : {2'295'104u, 4'173'824u, 12'219'392u}) {
        SCOPED_TRACE(sectors);
        std::filesystem::remove(dir / "hardtest.log");
        SparseImage(dir, "disc.iso", sectors);
        const auto run = RunTrevik(dir.path(), {"--cd", "disc.iso", "--batch", "hardware",
                                                "--report", "report.json", "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = LogLines();
        const auto logged = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(logged("FOUND: " + std::to_string(sectors) + " SECTORS ON TEST DISK"));
        EXPECT_TRUE(logged("ADVANCED READ-BACK FEATURE BUFFER FOUND!"));
        EXPECT_TRUE(logged("INTERNAL/EXTERNAL CACHE NOT FOUND!"));
        EXPECT_TRUE(logged("ADVANCED SYNCHRO DECODER FEATURE FOUND!"));
        EXPECT_TRUE(logged("HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE"));
        const auto m =
            testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log"));
        EXPECT_GT(m.outerAvg, 65535) << "a rate of a DVD or a BD is kept whole";
        EXPECT_NE(testing_support::ReadFile(dir / "report.json")
                      .find(R"("spindle": "HIGH ACCELERATION - TRUE HIGH-SPEED!")"),
                  std::string::npos);
    }
}
