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

// How the test's series stretch on the disc's medium. On a CD every count is the designed one.
// A second at 1x holds more sectors on a DVD or a BD, and its drives read far faster than the
// test's clock can time the designed counts: a spindle step covers the same playing time at
// 1x as on a CD (stepFactor, the medium's 1x over a CD's, rounded up: 10 on a DVD, 30 on a
// BD), and the timed runs (the outer passes, the inner run, the read-back run and the cache
// repetitions) read runFactor times what they read on a CD, twice stepFactor (20 and 60), so
// that one clock step stays under 1% of a run at the media's top speeds. The steps and the
// transfer runs read 32 sectors a request there (whole error-correction blocks of both media),
// so the rate is the disc's rather than the cost of each request. The rate thresholds (a
// high-speed drive, the cache's margin) stand for multiples of a CD's 1x and scale by the
// exact 1x. Rates are kept in 32 bits there: a BD's exceed 65,535 KB/s, where a CD's stop.
struct MediumScale {
    bool cd = true;
    uint32_t stepFactor = 1;
    uint32_t runFactor = 1;
    uint16_t transferSectors = 16;
    uint64_t rate1xBytesPerSecond = 153'600;
    uint32_t rateLimit = UINT16_MAX;

    bool Cd() const { return cd; }
    // A rate in KB/s given for a CD, in the same multiple of the medium's 1x.
    uint32_t ScaledKbs(uint32_t cdKbs) const;
};
MediumScale ScaleOf(const pc::Medium& medium);

// What one run of the test carries from phase to phase. Times are ClockTicks differences
// (hundredths of a second), rates KB per second.
struct HwTestResults {
    MediumScale scale;
    uint16_t OuterPassTime[kOuterPasses] = {};
    uint32_t OuterRate[kOuterPasses] = {};
    uint32_t OuterRateAvg = 0;
    uint32_t InnerRate = 0;
    uint32_t ReadBackRate = 0;
    uint32_t CacheRate[kCacheSteps] = {};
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
