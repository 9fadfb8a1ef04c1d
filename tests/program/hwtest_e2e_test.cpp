// The hardware test through the real binary on simulated drives: the log line by line in the
// designed order, every figure against the drive's trace of the same reads, and the random
// series from one run to the next.
#include <gtest/gtest.h>

#include <regex>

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

TEST_F(HwRun, DemoDriveLogsEveryLineInOrder) {
    const auto run = Run("demo", std::string(kFirstTest) + "," + kQuit);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rule58(58, '\xC4');
    // Figures are checked against the drive's truth below; here every line's text, in order.
    const std::vector<std::string> expected = {
        "\xDA" + rule58 + "\xBF",
        "\xB3                  TREVIK V3.00a by MORVAL - HARDWARE TEST \xB3",
        "\xC0" + rule58 + "\xD9",
        "FOUND: 332850 SECTORS ON TEST DISK",
        R"(WEIGHTED SEQUENTIAL SEEK \d+ mS)",
        R"(TRUE RANDOM SEEK \d+ mS)",
        R"(CREATIVE BUG NOT FOUND\.)",
        R"(MAXIMAL RADIUS TRACK: PASS 1 TRANSFER \d+ Kb/s)",
        R"(MAXIMAL RADIUS TRACK: PASS 2 TRANSFER \d+ Kb/s)",
        R"(MAXIMAL RADIUS TRACK: PASS 3 TRANSFER \d+ Kb/s)",
        R"(MAXIMAL RADIUS TRACK: AVERAGE TRANSFER \d+ Kb/s)",
        R"(MINIMAL RADIUS TRACK: AVERAGE TRANSFER \d+ Kb/s)",
        R"(READ-BACK TRANSFER \d+ Kb/s)",
        R"(ADVANCED READ-BACK FEATURE BUFFER (NOT SUPPORTED\.|FOUND!))",
        R"(CACHE TEST: \d+, \d+, \d+, \d+, \d+, \d+ Kb/s )",
        R"((FOUND CACHE SIZE: \d+ Kb|INTERNAL/EXTERNAL CACHE NOT FOUND!))",
        R"(SPINDLE ACCEL\(1\):( \d+){12} \(\d+\))",
        R"(SPINDLE ACCEL\(2\):( \d+){12} \(\d+\))",
        R"(SPINDLE ACCEL\(3\):( \d+){12} \(\d+\))",
        R"(SPINDLE ACCEL\(A\):( \d+){12} \(\d+\))",
        R"(SPINDLE ACCEL \(BASE TIMING\): EXT:\d+ INT:\d+ DELAY:\d+)",
        R"(ADVANCED SYNCHRO DECODER FEATURE (FOUND!|NOT SUPPORTED\.))",
        R"(.*DRIVE.*)",
        std::string(55, '\xC4'),
    };
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    }
    for (size_t i = 4; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
            << "line " << i << ": " << lines[i];
    }
    EXPECT_EQ(lines.back(), expected.back());
}

// The binary's figures against the trace, on drives of every generation.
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
        ASSERT_TRUE(truth.has_value()) << "the reads follow the designed order";
        const auto measured =
            testing_support::ParseHardwareLog(testing_support::ReadFile(dir / "hardtest.log"));
        testing_support::ExpectMatchesTruth(measured, *truth);
        EXPECT_EQ(truth->probeSector, 360000u);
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
