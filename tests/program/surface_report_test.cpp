// The report after a surface test: the pass states, the figures and the verdict rows in the
// log, the FAILED path, and the key that closes the report.
#include "surface/report.h"

#include "surface_fixture.h"

namespace {

using surfacetest::SurfaceTest;

// Closes each whole log entry compared below: 55 copies of one byte, then CR LF.
const std::string kSeparator = std::string(55, '\xC4') + "\r\n";

// Step counts for the three passes. A count of 0 stands for a pass that did not run, and the
// report then logs no state line for it, as the rows with {0, 0, 0} expect.
struct Passes {
    uint16_t flush = 0;
    uint16_t walker = 0;
    uint16_t jammer = 0;
    ScanStop stop = ScanStop::Completed;  // of every pass that ran
};

struct ReportTest : SurfaceTest {
    // Puts the pass results in the globals the report reads, then returns the input that closed
    // it. The key has to be queued before the call, because nothing else here supplies input once
    // the report is up.
    uint16_t Report(const Passes& p, uint16_t key = 13) {
        FlushSteps = p.flush;
        WalkerSteps = p.walker;
        JammerSteps = p.jammer;
        // All three stops get the same value, even for passes with 0 steps, so a row cannot mix
        // stop reasons.
        FlushStop = WalkerStop = JammerStop = p.stop;
        machine.keyboard().Push(static_cast<uint8_t>(key));
        // The sum is computed as int and cut back to the 16 bits the report takes: 627 + 627 + 0
        // gives 1254.
        return ShowTestReport(static_cast<uint16_t>(p.flush + p.walker + p.jammer));
    }
};

TEST_F(ReportTest, WholeEntryOfATwoPhaseTest) {
    DebugMode = 2;
    DiscInfo.DiscSectors = 332850;
    DiscInfo.DiscKb = 665700;
    ScanSeconds = 58;
    RateKbs = 1337;
    // The counters and the zone list are set independently: the summary and the verdict follow the
    // counters, so one listed error zone still goes with FATAL ERRORS:0 and the best verdict.
    FatalErrors = 0;
    UnstableTracks = 1;
    AddUnstableZone(59880, 509);
    // Both numbers sit past a signed limit. The sector prints unsigned, while the length prints as
    // a signed 16-bit value after a fixed plus sign: 40000 - 65536 = -25536, hence "+-25536".
    AddErrorZone(4000000000u, 40000);
    EXPECT_EQ(Report({627, 627, 0}), 13);
    EXPECT_EQ(Log(),
              "FLUSH: TEST COMPLETED.\r\n"
              "WALKER: TEST COMPLETED.\r\n"
              "TEST TIME:58s, AVERAGE TRANSFER:1337 Kb/s\r\n"
              "WARNING: DEBUG MODE! Only for debugging - not recommended for testing.\r\n"
              "UNSTABLE: sect 59880 (zone +509 sectors)\r\n"
              "ERRORS: sect 4000000000 (zone +-25536 sectors)\r\n"
              "SUMMARY: FATAL ERRORS:0, UNSTABLE TRACKS:1\r\n"
              "RESUME: CD read OK, unstables and errors NOT found. Excellent CD!\r\n" +
                  kSeparator);
    EXPECT_EQ(ExpectedSteps, DefaultExpectedSteps);
}

TEST_F(ReportTest, VerdictRows) {
    struct Case {
        const char* what;
        Passes passes;
        uint16_t expected;  // 0: the default of 626
        uint16_t errors;
        uint16_t unstables;
        const char* stateLine;  // the log line of the pass that ran
        const char* verdict;    // null: no verdict line
        uint8_t broken;
    };
    // Neighbouring rows pin the limits: 2 unstable steps still count as excellent and 3 do not; 8
    // errors leave the disc usable and 9 do not. A user break outranks the error count, so 15
    // errors still give the USER BREAK line.
    const Case cases[] = {
        {"clean",
         {0, 627, 0},
         0,
         0,
         2,
         "WALKER: TEST COMPLETED.",
         "RESUME: CD read OK, unstables and errors NOT found. Excellent CD!",
         0},
        {"three unstable steps",
         {0, 0, 627},
         0,
         0,
         3,
         "JAMMER: TEST COMPLETED.",
         "RESUME: some unstabilities found, no errors acquired. Use carefully.",
         0},
        {"eight errors",
         {0, 627, 0},
         0,
         8,
         5,
         "WALKER: TEST COMPLETED.",
         "RESUME: Some errors found, but CD usable. Use very carefully!",
         0},
        {"nine errors",
         {627, 0, 0},
         0,
         9,
         0,
         "FLUSH: TEST COMPLETED.",
         "RESUME: TrashCan required - massive errors found. Sorry.",
         0},
        {"a key",
         {0, 2, 0, ScanStop::UserBreak},
         0,
         0,
         0,
         "WALKER: TEST INTERRUPTED!",
         "USER BREAK: Test interrupted by User. No Results, no Mercy, no Regret...",
         1},
        {"a key and many errors",
         {0, 300, 0, ScanStop::UserBreak},
         0,
         15,
         0,
         "WALKER: TEST INTERRUPTED!",
         "USER BREAK: Test interrupted by User. No Results, no Mercy, no Regret...",
         1},
        // Nobody pressed a key: the twentieth error stopped the pass.
        {"twentieth error",
         {0, 300, 0, ScanStop::ErrorLimit},
         0,
         20,
         0,
         "WALKER: TEST INTERRUPTED!",
         "RESUME: TrashCan required - massive errors found. Sorry.",
         0},
        {"twenty errors before the pass",
         {2, 0, 0, ScanStop::ErrorLimit},
         0,
         20,
         0,
         "FLUSH: TEST INTERRUPTED!",
         nullptr,
         0},
        {"tiny disc read whole with errors", {0, 0, 0}, 0, 9, 0, nullptr, nullptr, 0},
        {"tiny explored disc", {12, 0, 0}, 11, 9, 0, "FLUSH: TEST COMPLETED.", nullptr, 0},
        // No pass read a step: the verdict of an unread disc, which logs no line, whatever
        // the LEADOUT found.
        {"nothing read", {0, 0, 0}, 0, 0, 0, nullptr, nullptr, 0},
        {"nothing read but a failed LEADOUT", {0, 0, 0}, 0, 1, 0, nullptr, nullptr, 0},
        {"nothing read, unstable", {0, 0, 0}, 0, 0, 3, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Log() returns the whole file, so the previous row's entry has to go first. On the first
        // row there may be no file, which remove() accepts.
        std::filesystem::remove(dir / "trevik.log");
        // The reset comes before the row's values are stored, so that it cannot wipe them.
        ResetTestCounters();
        ExpectedSteps = c.expected;
        FatalErrors = c.errors;
        UnstableTracks = c.unstables;
        Report(c.passes);
        const std::string summary = "SUMMARY: FATAL ERRORS:" + std::to_string(c.errors) +
                                    ", UNSTABLE TRACKS:" + std::to_string(c.unstables) + "\r\n";
        // The null test is needed because a std::string cannot be built from a null pointer.
        std::string expected = c.stateLine != nullptr ? std::string(c.stateLine) + "\r\n" : "";
        expected += "TEST TIME:0s, AVERAGE TRANSFER NOT COMPUTED\r\n" + summary;
        if (c.verdict != nullptr) {
            expected += std::string(c.verdict) + "\r\n";
        }
        EXPECT_EQ(Log(), expected + kSeparator);
        // Tells a user break from the error limit, which both log TEST INTERRUPTED! but count
        // differently here.
        EXPECT_EQ(BrokenPasses, c.broken);
    }
}

TEST_F(ReportTest, DiscThatDidNotAnswerGetsOnlyTheFailedLines) {
    FatalErrors = 3;
    AddErrorZone(100, 32);
    // The error count and the zone set above must leave no SUMMARY or ERRORS line. Key 27 checks
    // that the return value is the key pressed, not a fixed 13.
    EXPECT_EQ(Report({0, 10000, 0, ScanStop::NotReady}, 27), 27);
    EXPECT_EQ(Log(),
              "CD FAILED: Massive errors found, test automatically interrupted. Bad CD!!!\r\n" +
                  kSeparator);
    // Two passes that both failed still add up beyond the mark in 16 bits.
    std::filesystem::remove(dir / "trevik.log");
    Report({10000, 10000, 0, ScanStop::NotReady});
    // rfind with position 0 can match only at the start, so this checks that the log begins with
    // the FAILED line.
    EXPECT_EQ(Log().rfind("CD FAILED:", 0), 0u);
}

// No key is queued, so the held button alone has to end the report, and its mask of 2 comes back
// where a key code otherwise would.
TEST_F(ReportTest, HeldMouseButtonClosesTheReport) {
    machine.mouse().SetButtons(2);
    FlushSteps = 627;
    EXPECT_EQ(ShowTestReport(627), 2);
    machine.mouse().SetButtons(0);
}

}  // namespace
