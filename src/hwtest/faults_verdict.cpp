// The last phases of the hardware test: the two head faults, the evaluation of the spindle
// steps, the verdict on the drive's synchronisation and spindle, and the graph of the
// spindle's speed-up.
#include <algorithm>
#include <cstring>

#include "cdrom/cdrom.h"
#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "hwtest/hwtest.h"
#include "hwtest/hwtest_phases.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "surface/test_screen.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "timing/timer.h"

namespace {

// A drive without the fault fails a read this far beyond the end of a full 74-minute disc.
constexpr uint32_t kFakeReadSector = 360000;
constexpr uint32_t kFakeReadMargin = 27000;

// The spindle is up to speed for the last six steps.
constexpr uint8_t kFirstSteadyStep = 6;
// A pass reads 800 sectors and a step 128: the outer edge's time of one step is the three
// pass times x 4 / 75 (128 / 800 = 4 / 25, over three passes).
constexpr uint16_t kExtNumeratorFactor = 4;
constexpr uint16_t kExtDivisor = 75;
// A fall in the spindle steps counts when it reaches 3 ticks and 1/20 (5%) of the steps.
constexpr uint32_t kClearFallTicks = 3;
constexpr uint32_t kClearFallShare = 20;
constexpr uint16_t kShortSeekBack = 100;
constexpr uint16_t kHighSpeedRate = 500;
constexpr uint8_t kShownSteps = 10;
constexpr uint8_t kClosingRuleBytes = 55;
constexpr char kRuleCharacter = '\304';

// The graph window's body, into which every point and label is clipped.
constexpr uint16_t kGraphX = 105;
constexpr uint16_t kGraphY = 80;
constexpr uint16_t kGraphWidth = 430;
constexpr uint16_t kGraphHeight = 288;
constexpr int32_t kGraphLeft = kGraphX;
constexpr int32_t kGraphRight = kGraphX + kGraphWidth - 1;
constexpr int32_t kGraphTop = kGraphY;
constexpr int32_t kGraphBottom = kGraphY + kGraphHeight - 1;
constexpr int32_t kBaseLineY = 350;
constexpr uint32_t kScaleFactor = 200;  // a step as fast as IntTime lands 200 pixels up
constexpr int32_t kCurveStartX = 120;
constexpr int32_t kStepWidth = 30;

uint16_t Average3(uint16_t a, uint16_t b, uint16_t c) {
    // The sum stays in 16 bits like the hundredths it adds: it would wrap past 655 s, which no
    // measured series comes near.
    return static_cast<uint16_t>(static_cast<uint16_t>(a + b + c) / 3);
}

// The height of a time: N / t above the base line. A time of 0 (a series within one clock
// step) is drawn as one step.
int32_t HeightOf(uint32_t n, uint16_t t) {
    return static_cast<int32_t>(n / (t == 0 ? 1u : t));
}

uint16_t ClipX(int32_t x) {
    return static_cast<uint16_t>(std::clamp(x, kGraphLeft, kGraphRight));
}

// One pixel below the top, so that the curve's second line, one pixel higher, stays inside.
uint16_t ClipY(int32_t y) {
    return static_cast<uint16_t>(std::clamp(y, kGraphTop + 1, kGraphBottom));
}

void GraphLabel(int32_t x, int32_t y, const char* text) {
    const auto width = static_cast<int32_t>(std::strlen(text) * GlyphWidth);
    const auto cx = static_cast<uint16_t>(std::clamp(x, kGraphLeft, kGraphRight - width + 1));
    const auto cy = static_cast<uint16_t>(std::clamp(y, kGraphTop, kGraphBottom - FontHeight + 1));
    PrintAt(cx, cy, "%s", text);
}

void GraphLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Line(ClipX(x1), ClipY(y1), ClipX(x2), ClipY(y2));
}

// The av.ext and av.int lines: a level line, its label and a pointer from the label down to it.
void LevelLine(int32_t height, int32_t labelX, const char* label) {
    HLine(112, ClipY(kBaseLineY - height), 400);
    GraphLabel(labelX, 300 - height, label);
    GraphLine(labelX + 30, 314 - height, labelX + 10, 348 - height);
}

// The first-against-last comparison takes the last steps as steps at speed. A spindle that
// speeds up more slowly than the steps last is not at speed there: its last three steps are
// still clearly faster than three steps before them (the three before them, or the three
// before those, for a spindle so slow that three steps barely differ). Clearly: by 3 ticks
// and by 5% of the last three steps, beyond the clock's jitter in a sum of three averages.
bool StillSpeedingUp(const uint16_t* stepAvg) {
    const auto sum3 = [stepAvg](uint8_t first) {
        return uint32_t{stepAvg[first]} + stepAvg[first + 1] + stepAvg[first + 2];
    };
    const uint32_t last = sum3(kSpindleSteps - 3);
    const auto fallsFrom = [&](uint8_t first) {
        const uint32_t before = sum3(first);
        if (before <= last) {
            return false;
        }
        const uint32_t fall = before - last;
        return fall >= kClearFallTicks && fall * kClearFallShare >= last;
    };
    return fallsFrom(kSpindleSteps - 6) || fallsFrom(kSpindleSteps - 9);
}

}  // namespace

void ReportDriveFault(const char* text) {
    pc::ReportText(pc::report_keys::kFault, text);
}

uint32_t FakeReadProbeSector(uint32_t discSectors) {
    // A disc that really holds data at sector 360,000 (90- and 99-minute discs) would look
    // like a drive that reports data it did not read: the probe keeps the margin beyond the
    // declared end instead. Sector numbers stop at the top of the 32-bit range.
    const uint64_t beyond = uint64_t{discSectors} + kFakeReadMargin;
    const uint32_t probe =
        beyond > UINT32_MAX ? uint32_t{UINT32_MAX} : static_cast<uint32_t>(beyond);
    return std::max(kFakeReadSector, probe);
}

void HeadFaults(const DiscInfoRecord& info) {
    PrintAt(kResultX, kRowHead, "ACER BUG TESTING. WAIT...");
    MousePoll();
    // Failed reads here are findings; they never end the test.
    if (AbsRead(CdDrive, FakeReadProbeSector(info.DiscSectors), 1, TransferBuffer) != 0) {
        PrintAt(kResultX, kRowHead, "HEAD STABLE. ACER BUG NOT FOUND.");
        if (AbsRead(CdDrive, StartSector(), 1, TransferBuffer) != 0) {
            PrintAt(kResultX, kRowHead, "HEAD UNSTABLE. ACER BUG FOUND! ");
            LogPrintf(HardwareLogName, "ACER BUG-1 (UNSTABLE HEAD) FOUND!");
            ReportDriveFault("ACER BUG-1 (UNSTABLE HEAD) FOUND!");
        }
        return;
    }
    PrintAt(kResultX, kRowHead, "FAKE READ! ACER BUG FOUND!  ");
    LogPrintf(HardwareLogName, "ACER BUG-2 (FAKE READ) FOUND!");
    ReportDriveFault("ACER BUG-2 (FAKE READ) FOUND!");
}

void SpindleEvaluation() {
    HwTestResults& h = HwResults;
    for (uint8_t k = 0; k < kSpindleSteps; ++k) {
        h.StepAvg[k] = Average3(h.StepTime[k][0], h.StepTime[k][1], h.StepTime[k][2]);
    }
    h.SeekBackAvg = Average3(h.SeekBackTime[0], h.SeekBackTime[1], h.SeekBackTime[2]);
    uint16_t steady = 0;
    for (uint8_t k = kFirstSteadyStep; k < kSpindleSteps; ++k) {
        steady = static_cast<uint16_t>(steady + h.StepAvg[k]);
    }
    h.IntTime = static_cast<uint16_t>(steady / (kSpindleSteps - kFirstSteadyStep));
    if (h.scale.Cd()) {
        const auto passes =
            static_cast<uint16_t>(h.OuterPassTime[0] + h.OuterPassTime[1] + h.OuterPassTime[2]);
        h.ExtTime = static_cast<uint16_t>(static_cast<uint16_t>(passes * kExtNumeratorFactor) /
                                          kExtDivisor);
    } else {
        // A pass reads runFactor x 800 sectors and a step stepFactor x 128: the same formula
        // times stepFactor / runFactor, in 32 bits (the stretched passes of a slow DVD drive,
        // times 4, pass the 16 bits that a CD's sum is kept in). A result beyond 16 bits would
        // be a step of over 655 s: it stays at the top.
        const uint32_t passes =
            uint32_t{h.OuterPassTime[0]} + h.OuterPassTime[1] + h.OuterPassTime[2];
        const uint32_t ext =
            passes * kExtNumeratorFactor * h.scale.stepFactor / (kExtDivisor * h.scale.runFactor);
        h.ExtTime = static_cast<uint16_t>(std::min<uint32_t>(ext, UINT16_MAX));
    }

    const uint16_t* a = h.StepAvg;
    PrintAt(kResultX, kRowAccel, "%d %d %d %d %d %d %d %d %d %d", a[0], a[1], a[2], a[3], a[4],
            a[5], a[6], a[7], a[8], a[9]);
    static_assert(kShownSteps == 10, "the screen shows the first ten step averages");
    for (uint8_t pass = 0; pass < kOuterPasses; ++pass) {
        uint16_t t[kSpindleSteps];
        for (uint8_t k = 0; k < kSpindleSteps; ++k) {
            t[k] = h.StepTime[k][pass];
        }
        LogPrintf(HardwareLogName, "SPINDLE ACCEL(%d): %d %d %d %d %d %d %d %d %d %d %d %d (%d)",
                  pass + 1, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                  t[11], h.SeekBackTime[pass]);
    }
    LogPrintf(HardwareLogName, "SPINDLE ACCEL(A): %d %d %d %d %d %d %d %d %d %d %d %d (%d)", a[0],
              a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], h.SeekBackAvg);
    LogPrintf(HardwareLogName, "SPINDLE ACCEL (BASE TIMING): EXT:%d INT:%d DELAY:%d", h.ExtTime,
              h.IntTime, h.SeekBackAvg);
    for (uint8_t k = 0; k < kSpindleSteps; ++k) {
        pc::ReportValue(pc::report_keys::kSpindleSteps, a[k]);
    }
    pc::ReportValue(pc::report_keys::kSpindleSeekBack, h.SeekBackAvg);
    pc::ReportValue(pc::report_keys::kSpindleExt, h.ExtTime);
    pc::ReportValue(pc::report_keys::kSpindleInt, h.IntTime);
}

void Verdict() {
    const HwTestResults& h = HwResults;
    // A high-speed drive: above 500 KB/s on a CD (over 3x), the same multiple of the medium's
    // 1x on a DVD or a BD.
    const uint32_t highSpeed = h.scale.ScaledKbs(kHighSpeedRate);
    if (h.SeekBackAvg < kShortSeekBack && h.OuterRateAvg > highSpeed) {
        PrintAt(kResultX, kRowSync, "ADVANCED SYNCHRO DECODER FOUND");
        pc::ReportText(pc::report_keys::kSynchro, "ADVANCED SYNCHRO DECODER FOUND");
        LogPrintf(HardwareLogName, "ADVANCED SYNCHRO DECODER FEATURE FOUND!");
        const auto first = static_cast<uint16_t>(h.StepAvg[0] + h.StepAvg[1]);
        const auto last = static_cast<uint16_t>(h.StepAvg[9] + h.StepAvg[10] + h.StepAvg[11]);
        // On a DVD or a BD a source whose steps all went by within the clock's step (an image
        // that answers at once) has no spindle to be slow: equal steps of 0 are steps at speed.
        const bool unmeasured = !h.scale.Cd() && first == 0 && last == 0;
        if ((first < last || unmeasured) && !StillSpeedingUp(h.StepAvg)) {
            PrintAt(kResultX, kRowMechanic, "HIGH ACCELERATION - TRUE HIGH-SPEED!");
            pc::ReportText(pc::report_keys::kSpindle, "HIGH ACCELERATION - TRUE HIGH-SPEED!");
            LogPrintf(HardwareLogName, "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE");
        } else {
            PrintAt(kResultX, kRowMechanic, "POSSIBLE FAKE H-SPEED DRIVE (LA)");
            pc::ReportText(pc::report_keys::kSpindle, "POSSIBLE FAKE H-SPEED DRIVE (LA)");
            LogPrintf(HardwareLogName, "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE");
            ReportDriveFault("POSSIBLE FAKE H-SPEED DRIVE (LA)");
        }
    } else {
        PrintAt(kResultX, kRowSync, "ADVANCED SYNCHRO NOT SUPPORTED");
        pc::ReportText(pc::report_keys::kSynchro, "ADVANCED SYNCHRO NOT SUPPORTED");
        LogPrintf(HardwareLogName, "ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED.");
        if (h.OuterRateAvg > highSpeed) {
            PrintAt(kResultX, kRowMechanic, "POSSIBLE FAKE H-SPEED DRIVE (AS)");
            pc::ReportText(pc::report_keys::kSpindle, "POSSIBLE FAKE H-SPEED DRIVE (AS)");
            LogPrintf(HardwareLogName, "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE");
            ReportDriveFault("POSSIBLE FAKE H-SPEED DRIVE (AS)");
        } else {
            PrintAt(kResultX, kRowMechanic, "ORDINARY LOW-SPEED DRIVE");
            pc::ReportText(pc::report_keys::kSpindle, "ORDINARY LOW-SPEED DRIVE");
            LogPrintf(HardwareLogName, "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE");
        }
    }
    MousePoll();
    char rule[kClosingRuleBytes + 1];
    std::memset(rule, kRuleCharacter, kClosingRuleBytes);
    rule[kClosingRuleBytes] = 0;
    LogPrintf(HardwareLogName, "%s", rule);
    TimedDelay(200);
    WaitKey();
}

void SpindleGraph() {
    const HwTestResults& h = HwResults;
    MouseHide();
    DrawTestScreen();
    DrawColor = 112;
    TextBackColor = 223;
    DrawWindow(kGraphX, kGraphY, kGraphWidth, kGraphHeight, "CD SPINDLE ACCELERATION");
    HLine(110, 350, 410);
    VLine(115, 100, 260);

    // Taken in 32 bits: a step time above 327 hundredths (a drive below single speed) would
    // wrap the scale in 16.
    const uint32_t n = uint32_t{h.IntTime} * kScaleFactor;
    DrawColor = 48;
    LevelLine(HeightOf(n, h.ExtTime), 380, "av.ext");
    DrawColor = kColorResult;
    LevelLine(HeightOf(n, h.IntTime), 280, "av.int");

    DrawColor = 144;
    int32_t x = kCurveStartX;
    int32_t y = kBaseLineY - HeightOf(n, static_cast<uint16_t>(2 * h.ExtTime));
    const uint16_t seekBack = h.SeekBackAvg == 0 ? uint16_t{1} : h.SeekBackAvg;
    for (uint8_t k = 0; k < kSpindleSteps; ++k) {
        // The first segment's width stands for the time the head took to come back.
        const int32_t nextX =
            k == 0 ? kCurveStartX + int32_t{h.ExtTime} * kStepWidth / seekBack : x + kStepWidth;
        const int32_t nextY = kBaseLineY - HeightOf(n, h.StepAvg[k]);
        GraphLine(x, y, nextX, nextY);
        GraphLine(x, y - 1, nextX, nextY - 1);
        x = nextX;
        y = nextY;
    }

    DrawColor = kColorResult;
    PrintAt(106, 84, "RPM");
    PrintAt(490, 354, "TIME");
    PrintAt(160, 320, "%s",
            h.SeekBackAvg < kShortSeekBack ? "TRUE SPINDLE ACCELERATION GRAPH"
                                           : "HUGE DELAY-POSSIBLE FALSE RESULTS?");
    MouseShow();
    for (uint8_t i = 0; i < 4; ++i) {
        MousePoll();
        TimedDelay(150);
    }
    MousePoll();
    TextOpaque = 0;
    DrawColor = kColorResult;
}
