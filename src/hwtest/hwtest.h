#pragma once
// The hardware compatibility test: it measures the drive rather than the disc (seeks, block
// requests, transfer at both edges, read-back, cache, two head faults and the spindle's
// speed-up) in a window of 19 result rows, writes a report to the hardware log and ends with a
// verdict and a graph of the spindle acceleration.

#include <cstdint>

#include "disc/disc_info.h"

constexpr uint8_t kOuterPasses = 3;
constexpr uint8_t kSpindleSteps = 12;
constexpr uint8_t kCacheSteps = 6;

// What one run of the test carries from phase to phase. Times are ClockTicks differences
// (hundredths of a second), rates KB per second.
struct HwTestResults {
    uint16_t OuterPassTime[kOuterPasses] = {};
    uint16_t OuterRate[kOuterPasses] = {};
    uint16_t OuterRateAvg = 0;
    uint16_t InnerRate = 0;
    uint16_t ReadBackRate = 0;
    uint16_t CacheRate[kCacheSteps] = {};
    uint16_t CacheTicks[kCacheSteps] = {};  // the time each rate was taken from
    uint16_t CacheSizeKb = 0;
    uint16_t StepTime[kSpindleSteps][kOuterPasses] = {};
    uint16_t SeekBackTime[kOuterPasses] = {};
    uint16_t StepAvg[kSpindleSteps] = {};
    uint16_t SeekBackAvg = 0;
    uint16_t ExtTime = 0;
    uint16_t IntTime = 0;
};
inline HwTestResults HwResults;

// Runs every phase once, top to bottom. Returns early, leaving the window on the screen,
// after a refusal or a failed measured read.
void HardwareTest(const DiscInfoRecord& info);

// n x r / 32,768 in signed 32-bit arithmetic, r the next value (0..32,767) of the run-time's
// generator; with n = 1000 the result is 0..999.
int16_t Random(int16_t n);
// The generator as the program starts: state 1. It is never reseeded during a run.
void ResetRandom();
