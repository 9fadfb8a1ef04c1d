#pragma once
// The timed sector scan: a pass reads the disc step by step into the transfer buffer, times
// every step with the clock, draws the step times as a line graph (one column per step),
// counts read errors and unstable (slow) steps into the test counters and the ZoneList, and
// keeps the ticker and a spinning disc icon moving between the reads. A key, a held mouse
// button or the twentieth read error of the test ends a scan early.

#include <cstdint>

#include "tester/test_state.h"

// Colour of the graph where it is not marked as slow or jumping.
inline uint8_t BarColor = 48;

// A step time is capped at this many hundredths of a second before it is drawn or judged.
constexpr uint16_t kStepTimeCap = 350;
// The scan that did not find the disc answering at its start.
constexpr uint16_t kScanNotReady = 10000;
// The test stops itself at this many read errors.
constexpr uint16_t kErrorLimit = 20;
// The graph has room for this many steps: step i is drawn from column i + 5 to i + 6, so
// step 633 ends in the screen's last column.
constexpr uint16_t kGraphRoomSteps = 633;
// Where the spinning disc icon stands during a scan.
constexpr uint16_t kProgressIconX = 592;
constexpr uint16_t kProgressIconY = 20;

// What the last scan did, as its graph shows it: the capped time of every step.
struct ScanRecord {
    ScanStop Stop = ScanStop::NotRun;
    uint16_t Steps = 0;
    uint16_t StepTime[kGraphRoomSteps] = {};
};
inline ScanRecord LastScan;

// Scans steps steps of count sectors each, the first at start, each step's first sector step
// sectors after the last one's; every block is read in four parts. Returns the steps done
// plus 1, kScanNotReady when the disc did not answer, or 0 when there was nothing to scan.
uint16_t ScanRange(uint32_t start, uint16_t step, uint16_t count, uint16_t steps);
// The same walk, each step reading six 2-sector samples spread over it.
uint16_t ScanProbes(uint32_t start, uint16_t step, uint16_t steps);
// The spinning disc icon: 0 shows it, 1 turns it and polls the keys, 2 turns it without
// polling, any other kind removes it and polls. The PollKey answer (0 for kind 2).
uint16_t ProgressIcon(uint8_t kind);

// The icon's frame counter, which survives from one scan to the next, back to frame 0
// (a fresh program run).
void ResetScanState();
