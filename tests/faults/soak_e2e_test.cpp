// The soak: a thousand passes of the menu loop in one headless run on the virtual clock, FAST
// tests on a small simulated disc, and a second run of a thousand hardware tests on a large
// one. In debug mode the library compares the far heap at shutdown with the heap at start and
// says so when they differ; built with AddressSanitizer, the run also fails on any leak. Both
// logs must be well formed: every entry closed by its separator. (The resident memory of the
// same runs is measured by scripts/soak.sh.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "faults/fault_run.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr int kPasses = 1000;

// The keys of a soak run (also in scripts/soak.sh): the debug switch's key at start-up, the
// title and the warning, then the passes.
std::string FastKeys() {
    // The first test waits for the spindle's spin-up; a key during a scan would stop it.
    std::string keys = "enter,enter,enter,enter,wait:8s,enter";
    for (int i = 1; i < kPasses; ++i) {
        keys += ",enter,wait:3s,enter";
    }
    return keys + ",esc,esc,enter";
}

std::string HardwareKeys() {
    std::string keys = "enter,enter,enter,right,right,right,right,enter,enter,enter";
    for (int i = 1; i < kPasses; ++i) {
        keys += ",enter,enter,enter,enter";
    }
    return keys + ",esc,enter";
}

// Entries that open with modeLine, each closed by the separator before the next opens.
void ExpectClosedEntries(const std::vector<std::string>& log, const std::string& modeLine,
                         int expected) {
    EXPECT_FALSE(faults::HasHalfLine(log));
    int entries = 0;
    bool open = false;
    for (const std::string& line : log) {
        if (line == modeLine) {
            EXPECT_FALSE(open) << "entry " << entries << " not closed";
            open = true;
            ++entries;
        } else if (line == faults::Separator()) {
            open = false;
        }
    }
    EXPECT_FALSE(open) << "the last entry is not closed";
    EXPECT_EQ(entries, expected);
}

void ExpectHeapChecked(const testing_support::ProcessResult& run) {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Abnormal Heap size"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("normal shutdown..."), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(Soak, ThousandFastTestsOnASmallDisc) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    std::ofstream(dir / "tiny.json") << R"({"preset": "52x", "disc": {"sectors": 2000}})";
    const auto run = RunTrevik(
        dir.path(), {"--sim", "tiny.json", "--headless", "--keys", FastKeys(), "--", "/DEBUG"});
    ExpectHeapChecked(run);
    const auto log = faults::LogLines(testing_support::ReadFile(dir / "trevik.log"));
    ExpectClosedEntries(log, "FAST MODE - one pass quick test", kPasses);
    // Every pass ran to its end: none was stopped by a key that came too early.
    EXPECT_EQ(std::count(log.begin(), log.end(), "WALKER: TEST COMPLETED."), kPasses);
}

TEST(Soak, ThousandHardwareTestsOnALargeDisc) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto run = RunTrevik(
        dir.path(), {"--sim", "52x", "--headless", "--keys", HardwareKeys(), "--", "/DEBUG"});
    ExpectHeapChecked(run);
    const auto log = faults::LogLines(testing_support::ReadFile(dir / "hardtest.log"));
    // Each entry opens with its box; the verdict line comes before the separator.
    int verdicts = 0;
    for (const std::string& line : log) {
        verdicts += line == "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE" ? 1 : 0;
    }
    EXPECT_EQ(verdicts, kPasses);
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(faults::HasHalfLine(log));
    ExpectClosedEntries(log, log[1], kPasses);
}

}  // namespace
