/*
 * Reads a stretch of the disc step by step and turns the step times into a graph, error and
 * unstable counts, and zones. ScanRange reads whole blocks, ScanProbes six short samples per step;
 * both make a readiness check, loop until the steps run out, a key comes or the error limit is
 * reached, and finish in EndScan. The caller sets BarColor and GraphBaseline beforehand and must
 * take ScanSeconds and LastScan before the next scan overwrites them. FatalErrors and
 * UnstableTracks are added to and not cleared here, so they carry over between passes.
 */
#include "surface/scan.h"

#include "cdrom/cdrom.h"
#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/message.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "gfx/ticker.h"
#include "pc/services.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"
#include "timing/timer.h"

namespace {

constexpr uint16_t kHundredthsPerSecond = 100;
constexpr uint8_t kProbeSamples = 6;
constexpr uint16_t kProbeSampleSectors = 2;
// ScanRange marks a step slow above 60 hundredths and unstable when it is more than 20 above
// the previous one; the probes use a jump of 40 both ways.
constexpr uint16_t kSlowStep = 60;
constexpr uint16_t kRangeJump = 20;
constexpr int16_t kProbeJump = 40;
// The first step has no predecessor, so these stand in for its time: a first block counts as
// unstable only above 40 hundredths, a first probe only above 100.
constexpr uint16_t kRangeFirstPrevious = 20;
constexpr uint16_t kProbeFirstPrevious = 60;
constexpr uint8_t kAlarmColor = 32;
constexpr uint16_t kSectorFieldOffset = 198;
constexpr uint16_t kErrorFieldOffset = 450;

// The next frame to draw, 0 to 9 between calls. Starting a scan does not reset it.
int8_t IconFrame = 0;

// Hundredths of a second since startTicks, at most kStepTimeCap, which also keeps the result and
// the later jump sums well inside 16 bits.
uint16_t CappedTime(uint32_t startTicks) {
    const uint32_t t = ClockTicks() - startTicks;
    return t >= kStepTimeCap ? kStepTimeCap : static_cast<uint16_t>(t);
}

// Joins the previous step's time to this one's. Screen rows grow downwards, so a longer time is
// subtracted from the baseline to stand higher.
void DrawStep(uint16_t x, uint16_t previous, uint16_t t) {
    Line(static_cast<uint16_t>(x + 5), static_cast<uint16_t>(GraphBaseline - previous),
         static_cast<uint16_t>(x + 6), static_cast<uint16_t>(GraphBaseline - t));
}

void ShowErrorCount() {
    DrawColor = kAlarmColor;
    TextBackColor = 220;
    PrintAt(static_cast<uint16_t>(StatusX + kErrorFieldOffset), StatusY, "ERRORS:%d", FatalErrors);
}

void ShowSector(uint32_t sector) {
    DrawColor = 208;
    TextBackColor = 220;
    PrintAt(static_cast<uint16_t>(StatusX + kSectorFieldOffset), StatusY, "%lu",
            static_cast<unsigned long>(sector));
}

// The graph has room for 633 steps; a longer scan would draw past the screen's right edge.
uint16_t StepsThatFit(uint16_t steps) {
    return steps > kGraphRoomSteps ? kGraphRoomSteps : steps;
}

// The readiness check failed: the box, the icon taken away, no time.
uint16_t NotReady() {
    // The value returned is above the report's kFailedTotal, so a single such pass makes the whole
    // test a failed one.
    ShowMessageBox("Disk not ready", kBoxError);
    ProgressIcon(255);
    ScanSeconds = 0;
    LastScan.Stop = ScanStop::NotReady;
    return kScanNotReady;
}

// Nothing to scan: no icon, no read, no time; the pass counts as not run.
uint16_t NothingToScan() {
    ScanSeconds = 0;
    LastScan.Stop = ScanStop::NotRun;
    return 0;
}

// Running out of steps is tested first, so a key or the last permitted error that arrives on the
// final step still leaves the scan completed.
ScanStop StopReason(uint16_t stepsLeft, uint16_t key) {
    if (stepsLeft == 0) {
        return ScanStop::Completed;
    }
    return key != 0 ? ScanStop::UserBreak : ScanStop::ErrorLimit;
}

void EndScan(uint32_t scanStart, uint16_t stepsLeft, uint16_t key) {
    // Whole seconds of the scan, kept in 16 bits.
    ScanSeconds = static_cast<uint16_t>((ClockTicks() - scanStart) / kHundredthsPerSecond);
    // The key this call polls is dropped; the stop reason rests on the one the loop saw.
    ProgressIcon(255);
    LastScan.Stop = StopReason(stepsLeft, key);
}

}  // namespace

uint16_t ScanRange(uint32_t start, uint16_t step, uint16_t count, uint16_t steps) {
    LastScan = ScanRecord{};
    steps = StepsThatFit(steps);
    // Must come before the loop, which runs its body once before testing: steps would wrap from 0
    // to 65535.
    if (steps == 0) {
        return NothingToScan();
    }
    RetraceWait = 0;
    MouseHide();
    ProgressIcon(0);
    MouseShow();
    uint16_t x = 1;
    uint16_t previous = kRangeFirstPrevious;
    // Any error code fails this check, while in the loop only kCdNotReady counts. The clock starts
    // afterwards, so this read is not part of ScanSeconds.
    if (AbsRead(CdDrive, start, 1, TransferBuffer) != 0) {
        return NotReady();
    }
    // Three parts of q sectors and a last one that takes the remainder: a count of 32 gives 8, 8,
    // 8 and 8, a count of 10 gives 2, 2, 2 and 4.
    const auto q = static_cast<uint16_t>(count >> 2);
    const auto r = static_cast<uint16_t>(count - 3 * q);
    const uint32_t scanStart = ClockTicks();
    uint32_t s = start;
    uint16_t key = 0;
    do {
        // The step's time runs from here to CappedTime and so includes the ticker and mouse calls
        // between the reads.
        const uint32_t stepStart = ClockTicks();
        pc::ReportStepBegins();
        TickerStep();
        MousePoll();
        int16_t e = AbsRead(CdDrive, s, q, TransferBuffer);
        if (e != kCdNotReady) {
            // With parts of one or two sectors the ticker moves twice per block instead of four
            // times.
            if (q > 2) {
                TickerStep();
            }
            MousePoll();
            e = AbsRead(CdDrive, s + q, q, TransferBuffer);
        }
        if (e != kCdNotReady) {
            TickerStep();
            MousePoll();
            e = AbsRead(CdDrive, s + 2u * q, q, TransferBuffer);
        }
        if (e != kCdNotReady) {
            if (q > 2) {
                TickerStep();
            }
            MousePoll();
            e = AbsRead(CdDrive, s + 3u * q, r, TransferBuffer);
        }
        const uint16_t t = CappedTime(stepStart);
        pc::ReportStepDone(s, count, t, e);
        MousePoll();

        // The line spans both times, so one slow step colours two segments: the rise to it and the
        // fall after it.
        DrawColor = (t > kSlowStep || previous > kSlowStep) ? kAlarmColor : BarColor;
        DrawStep(x, previous, t);
        if (e == kCdNotReady) {
            // Which of the four parts failed is not kept, so the zone is the whole block. A failed
            // step is not also counted as unstable.
            AddErrorZone(s, count);
            ++FatalErrors;
            ShowErrorCount();
        } else if (t > previous + kRangeJump) {
            // The zone covers the step before the jump and this one.
            if (s >= step) {
                // With step and count both 32 and s at 320, the zone starts at 288 and has 64
                // sectors. Near the disc's start s - step would wrap, so no zone is added there,
                // but the step is still counted.
                AddUnstableZone(s - step, static_cast<uint16_t>(step + count));
            }
            ++UnstableTracks;
        }
        previous = t;
        ShowSector(s);
        // StepsThatFit has limited the loop to the array's size.
        LastScan.StepTime[LastScan.Steps++] = t;

        ++x;
        --steps;
        s += step;
        // The error limit covers the whole test, so an earlier pass may have used it up already;
        // this scan then still does one step and returns 2.
        key = ProgressIcon(1);
    } while (steps > 0 && key == 0 && FatalErrors < kErrorLimit);
    EndScan(scanStart, steps, key);
    // x started at 1, hence the steps done plus 1.
    return x;
}

uint16_t ScanProbes(uint32_t start, uint16_t step, uint16_t steps) {
    LastScan = ScanRecord{};
    steps = StepsThatFit(steps);
    if (steps == 0) {
        return NothingToScan();
    }
    MouseHide();
    ProgressIcon(0);
    MouseShow();
    RetraceWait = 0;
    uint16_t x = 1;
    uint16_t previous = kProbeFirstPrevious;
    // The distance between samples: a step of 600 gives 100, with samples at s, s + 100 and so on
    // to s + 500.
    const auto g = static_cast<uint16_t>(step / kProbeSamples);
    // More lenient than ScanRange: the disc is not ready only if the first sectors of both the
    // first and the second step fail.
    if (AbsRead(CdDrive, start, 1, TransferBuffer) != 0 &&
        AbsRead(CdDrive, start + step, 1, TransferBuffer) != 0) {
        return NotReady();
    }
    const uint32_t scanStart = ClockTicks();
    uint32_t s = start;
    uint16_t key = 0;
    do {
        const uint32_t stepStart = ClockTicks();
        pc::ReportStepBegins();
        // The index of the last sample tried. If sample 3 fails, v stays 3, the step is reported
        // as 8 sectors, and the error zone starts at s + 3 * g.
        uint16_t v = 0;
        DrawColor = 112;
        TextBackColor = 15;
        TickerStep();
        int16_t e = AbsRead(CdDrive, s, kProbeSampleSectors, TransferBuffer);
        for (uint16_t k = 1; k < kProbeSamples && e != kCdNotReady; ++k) {
            v = k;
            TickerStep();
            // Kind 2 does not poll the keys. Its answer is ignored here, so a key polled at this
            // point would be lost to the loop's own check.
            ProgressIcon(2);
            e = AbsRead(CdDrive, s + static_cast<uint32_t>(k) * g, kProbeSampleSectors,
                        TransferBuffer);
        }
        const uint16_t t = CappedTime(stepStart);
        pc::ReportStepDone(s, static_cast<uint16_t>((v + 1u) * kProbeSampleSectors), t, e);

        // Signed, since a drop is coloured as well as a rise; only a rise is counted as unstable
        // below.
        const auto jump = static_cast<int16_t>(t - previous);
        DrawColor = (jump > kProbeJump || jump < -kProbeJump) ? kAlarmColor : BarColor;
        DrawStep(x, previous, t);
        TextBackColor = 220;
        if (e == kCdNotReady) {
            AddErrorZone(s + static_cast<uint32_t>(v) * g, g);
            ++FatalErrors;
            DrawColor = kAlarmColor;
            PrintAt(static_cast<uint16_t>(StatusX + kErrorFieldOffset), StatusY, "ERRORS:%d",
                    FatalErrors);
        } else if (t > previous + kProbeJump) {
            // From the previous probe's last sample to this probe's last sample.
            if (s >= step) {
                // With step 600, g 100 and s 1200, the zone starts at 1100, the previous probe's
                // last sample, and its 602 sectors end with this probe's last sample at 1700 and
                // 1701.
                AddUnstableZone(s - g, static_cast<uint16_t>(step + kProbeSampleSectors));
            }
            ++UnstableTracks;
        }
        previous = t;
        DrawColor = 208;
        PrintAt(static_cast<uint16_t>(StatusX + kSectorFieldOffset), StatusY, "%lu",
                static_cast<unsigned long>(s));
        LastScan.StepTime[LastScan.Steps++] = t;
        if (static_cast<int16_t>(MouseY) > 400 && static_cast<int16_t>(MouseX) < 100) {
            MousePoll();
        }

        ++x;
        --steps;
        s += step;
        key = ProgressIcon(1);
    } while (steps > 0 && key == 0 && FatalErrors < kErrorLimit);
    EndScan(scanStart, steps, key);
    return x;
}

// Kind 0 has to come first in a scan, because the other kinds put back the background it set up.
uint16_t ProgressIcon(uint8_t kind) {
    ImageBuffer& background = CornerBackground[0];
    switch (kind) {
        case 0:
            // Releases the image left from the previous scan before the buffer is used again.
            FreeImage(background);
            InitSprite(kProgressIconX, kProgressIconY, DiscIcon, background);
            MousePoll();
            return PollKey();
        case 1:
        case 2:
            // The background goes back first, so that the new frame is not drawn over the old one.
            PutImage(kProgressIconX, kProgressIconY, background);
            PutSprite(static_cast<uint8_t>(IconFrame), kProgressIconX, kProgressIconY, DiscIcon);
            ++IconFrame;
            MousePoll();
            if (IconFrame > 9) {
                IconFrame = 0;
            }
            return kind == 2 ? 0 : PollKey();
        default:
            PutImage(kProgressIconX, kProgressIconY, background);
            MousePoll();
            return PollKey();
    }
}

void ResetScanState() {
    IconFrame = 0;
    LastScan = ScanRecord{};
}
