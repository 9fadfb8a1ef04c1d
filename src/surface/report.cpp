/*
 * Shows and logs the outcome of a surface test, then waits for a key and puts the test screen
 * back. ShowTestReport hands the test counters to the pc report calls and then goes one of two
 * ways: a sum of pass results of 8000 or more gets a fixed failure text, a smaller one goes
 * through Figures. Figures judges the three passes before it calls Verdict, and that order
 * matters, because JudgePass raises BrokenPasses, which Verdict looks at first.
 */
#include "surface/report.h"

#include <cstring>

#include "disc/disc_info.h"
#include "gfx/blit.h"
#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "gfx/ticker.h"
#include "gfx/window.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "surface/test_screen.h"
#include "tester/log.h"
#include "tester/test_state.h"
#include "timing/timer.h"

namespace {

constexpr uint16_t kTextX = 200;
constexpr uint16_t kTopY = 80;
constexpr uint8_t kVerdictColor = 144;
constexpr uint8_t kFigureColor = 208;
constexpr uint8_t kAlarmColor = 32;
constexpr uint8_t kQuietColor = 112;
constexpr uint8_t kSeparatorByte = 0xC4;  // code page 437 single horizontal line
constexpr uint8_t kSeparatorBytes = 55;
constexpr uint16_t kVerdictErrors = 9;
constexpr uint16_t kVerdictUnstables = 3;
// Compared with the sum of pass results, in which a pass that ran counts its steps done plus 1.
constexpr uint16_t kReadTotal = 20;

// The texts for one pass: name goes to the pc report, the next three texts to the window at column
// x, the last two to the log. A pass that was not run has no log text.
struct PassTexts {
    const char* name;
    uint16_t x;
    const char* complete;
    const char* notRun;
    const char* broken;
    const char* completeLog;
    const char* brokenLog;
};

// Rows count from 0 at the top text line. Figures fills rows 0 to 4, Verdict rows 6 and 7.
uint16_t Row(uint8_t n) {
    return static_cast<uint16_t>(kTopY + n * FontHeight);
}

// One pass of the states table. A pass that did not reach its expected steps is shown and
// logged as interrupted; it counts as broken only when a key or a mouse button stopped it,
// not when the twentieth read error of the test did.
void JudgePass(uint16_t result, ScanStop stop, const PassTexts& texts) {
    // A result is the steps done plus 1, so a full pass of 626 steps gives 627 and clears the
    // default of 626, while one stopped after 100 steps gives 101 and falls to the last branch.
    if (result >= ExpectedSteps) {
        DrawColor = kVerdictColor;
        PrintAt(texts.x, Row(1), "%s", texts.complete);
        LogPrintf(TestLogName, "%s", texts.completeLog);
        pc::ReportPassState(texts.name, "OK");
    } else if (result == 0) {
        DrawColor = kQuietColor;
        PrintAt(texts.x, Row(1), "%s", texts.notRun);
        pc::ReportPassState(texts.name, "NO");
    } else {
        if (stop == ScanStop::UserBreak) {
            ++BrokenPasses;
        }
        DrawColor = kAlarmColor;
        PrintAt(texts.x, Row(1), "%s", texts.broken);
        LogPrintf(TestLogName, "%s", texts.brokenLog);
        pc::ReportPassState(texts.name, "BRK");
    }
}

// The first matching case wins, so a user break hides whatever errors were counted. Needs
// BrokenPasses as JudgePass left it.
void Verdict(uint16_t total) {
    struct Lines {
        const char* first;
        const char* second;
        const char* log;  // null: the verdict writes no line of its own
    };
    Lines lines;
    if (BrokenPasses != 0) {
        lines = {"USER BREAK: Test interrupted by user.", "            No Results, no mercy...",
                 "USER BREAK: Test interrupted by User. No Results, no Mercy, no Regret..."};
    } else if (FatalErrors >= kVerdictErrors && total > kReadTotal) {
        // Many errors, yet some of the disc was walked. In a one-pass plan, a failed lead-out read
        // and 19 failing steps reach the limit of 20 errors with a total of 20, which is not above
        // kReadTotal, so that disc gets the next verdict instead.
        lines = {"RESUME: TrashCan required. Sorry, many", "        errors found - bad CD...",
                 "RESUME: TrashCan required - massive errors found. Sorry."};
    } else if (FatalErrors >= kVerdictErrors || total == 0) {
        // Also a test whose passes read no step at all: a disc nothing of which was read is
        // no clean disc, whatever the LEADOUT found.
        lines = {"RESUME: CD-ROM not read. Absolutely.", "        Possible non-ATAPI CD-ROM?",
                 nullptr};
    } else if (FatalErrors == 0 && UnstableTracks >= kVerdictUnstables) {
        // One or two unstable steps do not reach this case and still get the verdict below.
        lines = {"RESUME: some unstabilities found, no", "        reading errors acquired. Good.",
                 "RESUME: some unstabilities found, no errors acquired. Use carefully."};
    } else if (FatalErrors == 0) {
        lines = {"RESUME: CD read OK, stable, without", "        errors. Excellent CD!",
                 "RESUME: CD read OK, unstables and errors NOT found. Excellent CD!"};
    } else {
        // What remains is 1 to 8 read errors.
        lines = {"RESUME: some Errors found, but CD", "        usable (file test required).",
                 "RESUME: Some errors found, but CD usable. Use very carefully!"};
    }
    DrawColor = kVerdictColor;
    PrintAt(kTextX, Row(6), "%s", lines.first);
    PrintAt(kTextX, Row(7), "%s", lines.second);
    if (lines.log != nullptr) {
        LogPrintf(TestLogName, "%s", lines.log);
    }
    // The log text goes on as null for the "not read" verdict, so this call has to accept that.
    pc::ReportVerdict(lines.first, lines.second, lines.log);
}

// Used only when no pass reported the disc as not ready. The JudgePass calls share row 1, each at
// its own column.
void Figures(uint16_t total) {
    DrawColor = kFigureColor;
    PrintAt(kTextX, Row(0), "CD-ROM:%lu sectors, %lu Kb",
            static_cast<unsigned long>(DiscInfo.DiscSectors),
            static_cast<unsigned long>(DiscInfo.DiscKb));
    JudgePass(FlushSteps, FlushStop,
              {"FLUSH", 200, "FLUSH: OK", "NO FLUSH", "FLUSH: BRK", "FLUSH: TEST COMPLETED.",
               "FLUSH: TEST INTERRUPTED!"});
    JudgePass(WalkerSteps, WalkerStop,
              {"WALKER", 310, "WALKER: OK", "NO WALKER", "WALKER: BRK", "WALKER: TEST COMPLETED.",
               "WALKER: TEST INTERRUPTED!"});
    JudgePass(JammerSteps, JammerStop,
              {"JAMMER", 430, "JAMMER: OK", "NO JAMMER", "JAMMER: BRK", "JAMMER: TEST COMPLETED.",
               "JAMMER: TEST INTERRUPTED!"});

    // JudgePass leaves the colour of its last state behind, so it is set again here.
    DrawColor = kFigureColor;
    // A rate of 0 means there is none to show: FastPlan and FullPlan clear it after their sampling
    // pass, and ComputeStatistics gives 0 for a scan of less than one whole second.
    if (RateKbs != 0) {
        PrintAt(kTextX, Row(2), "TIME:%ds, AVERAGE TRANSFER:%lu Kb/s", ScanSeconds,
                static_cast<unsigned long>(RateKbs));
        LogPrintf(TestLogName, "TEST TIME:%ds, AVERAGE TRANSFER:%lu Kb/s", ScanSeconds,
                  static_cast<unsigned long>(RateKbs));
    } else {
        PrintAt(kTextX, Row(2), "TIME:%ds, TRANSFER NOT COMPUTED", ScanSeconds);
        LogPrintf(TestLogName, "TEST TIME:%ds, AVERAGE TRANSFER NOT COMPUTED", ScanSeconds);
    }
    if (DebugMode != 0) {
        LogPrintf(TestLogName,
                  "WARNING: DEBUG MODE! Only for debugging - not recommended for testing.");
    }
    WriteZoneList(TestLogName);

    DrawColor = kAlarmColor;
    PrintAt(kTextX, Row(3), "FATAL ERRORS:%d, UNSTABLE TRACKS:%d", FatalErrors, UnstableTracks);
    LogPrintf(TestLogName, "SUMMARY: FATAL ERRORS:%d, UNSTABLE TRACKS:%d", FatalErrors,
              UnstableTracks);
    DrawColor = kFigureColor;
    PrintAt(kTextX, Row(4), "STATISTICS - ERROR:%d%%, UNSTABLE:%d%%", ErrorPercent,
            UnstablePercent);
    Verdict(total);
}

}  // namespace

uint16_t ShowTestReport(uint16_t total) {
    TextBackColor = 220;
    MouseHide();
    DrawWindow(80, 70, 470, 155, "AI TEST REPORT");
    PutImage(90, 80, PortraitPicture);
    // Has to come before any pass is judged: with 0 expected steps, a pass that never ran (result
    // 0) would satisfy the test for a complete one. SmartPlan and ExplorePlan set their own figure
    // only for a small disc.
    if (ExpectedSteps == 0) {
        ExpectedSteps = DefaultExpectedSteps;
    }
    pc::ReportValue(pc::report_keys::kFatalErrors, FatalErrors);
    pc::ReportValue(pc::report_keys::kUnstableTracks, UnstableTracks);
    pc::ReportValue(pc::report_keys::kErrorPercent, ErrorPercent);
    pc::ReportValue(pc::report_keys::kUnstablePercent, UnstablePercent);
    pc::ReportValue(pc::report_keys::kRateKbs, RateKbs);
    pc::ReportValue(pc::report_keys::kScanSeconds, ScanSeconds);
    // One pass that found the disc not ready adds 10000 and is enough to get here. Scans that ran
    // return at most 634 each, so three of them make no more than 1902. This way skips Figures, so
    // no pass states, zone list or summary are written.
    if (total >= kFailedTotal) {
        DrawColor = kVerdictColor;
        PrintAt(kTextX, Row(0), "FAILED: Many errors - test interrupted");
        PrintAt(kTextX, Row(1), "        automatically. Bad CD!");
        LogPrintf(TestLogName,
                  "CD FAILED: Massive errors found, test automatically interrupted. Bad CD!!!");
        pc::ReportVerdict(
            "FAILED: Many errors - test interrupted", "        automatically. Bad CD!",
            "CD FAILED: Massive errors found, test automatically interrupted. Bad CD!!!");
    } else {
        Figures(total);
    }
    // One byte more than the line is long, for the terminator that LogPrintf's %s needs.
    char separator[kSeparatorBytes + 1];
    std::memset(separator, kSeparatorByte, kSeparatorBytes);
    separator[kSeparatorBytes] = '\0';
    LogPrintf(TestLogName, "%s", separator);

    DrawColor = kQuietColor;
    TextBackColor = 15;
    TickerStep();
    MouseShow();
    TimedDelay(500);
    // The wait keeps the ticker in step with the display.
    RetraceWait = 1;
    uint16_t key = 0;
    // PollKey does not wait, so the loop keeps the ticker moving until it returns something other
    // than 0.
    do {
        TickerStep();
        key = PollKey();
    } while (key == 0);
    // Undone before leaving, so that the wait applies to this loop alone.
    RetraceWait = 0;
    MouseHide();
    // Redrawn while the mouse pointer is hidden, to replace the report window.
    DrawTestScreen();
    MouseShow();
    TimedDelay(200);
    return key;
}
