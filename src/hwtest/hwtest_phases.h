#pragma once
// The phases of the hardware test and what they share; HardwareTest runs them in order.
// Each phase that can end the test returns false when it did.

#include <cstdint>

#include "hwtest/hwtest.h"

// Window geometry: rows every 20 pixels from y 90, results at x 210, running sector numbers
// at x 327, the cache findings at x 310.
constexpr uint16_t kResultX = 210;
constexpr uint16_t kSectorX = 327;
constexpr uint16_t kFindingX = 310;
enum : uint16_t {
    kRowSize = 90,
    kRowSequence = 110,
    kRowRandom = 130,
    kRowRead32 = 150,
    kRowRead64 = 170,
    kRowTransMax = 190,
    kRowTransMin = 210,
    kRowTransBack = 230,
    kRowReadBack = 250,
    kRowCache = 270,  // six rows, 20 apart
    kRowHead = 390,
    kRowAccel = 410,
    kRowSync = 430,
    kRowMechanic = 450,
};
constexpr uint16_t kRowPitch = 20;

constexpr uint8_t kColorError = 32;
constexpr uint8_t kColorResult = 208;

// The start of every series: sector DriverQuirk, 0 whenever the test runs outside the debug
// mode.
uint32_t StartSector();

// A read that is timed: a mouse poll, then the read into the transfer buffer.
int16_t MeasuredRead(uint32_t sector, uint16_t count);
// A read that only moves the head; its result is ignored by its callers.
int16_t MoveHead(uint32_t sector);

// The end of the test after a failed measured read: the screen text (with the sector) in red
// on the phase's row and the TEST FAILED line in the log.
void FailTest(uint16_t row, const char* screenFormat, uint32_t sector);
constexpr const char* kBadDiskText = "ERROR %lu SCT, BAD DISK!";
constexpr const char* kUnusableDiskText = "ERROR IN %lu SECTOR, DISK UNUSABLE!";

// A rate from a numerator and a measured time. A series that finished within one clock step
// has no measurable time: it counts as one step and the rate is a lower bound, shown with a
// leading '>'. On a CD rates above 65,535 KB/s stay at 65,535 rather than wrapping in 16 bits;
// on a DVD or a BD they are kept whole (HwResults.scale.rateLimit).
struct MeasuredRate {
    uint32_t kbs = 0;
    bool lowerBound = false;
    const char* Prefix() const { return lowerBound ? ">" : ""; }
};
MeasuredRate RateOf(uint32_t numerator, uint32_t ticks);

bool SequentialSeek();
bool RandomSeek();
void BlockRead32();
void BlockRead64();
bool OuterPasses();
bool InnerTransfer();
bool ReadBack();
bool CacheSeries();
// The cache size found from the six cache rates against the outer-edge rate.
void ReportCache();
void HeadFaults(const DiscInfoRecord& info);
void SpindleEvaluation();
void Verdict();
void SpindleGraph();

// Tells the host that the test found a fault of the drive or its driver (a batch run ends
// with a status of its own for it); text is the finding as shown or logged.
void ReportDriveFault(const char* text);

// The sector at the same radius on the disc's medium as cdSector on a CD: the same sector on a
// CD, and on a DVD or a BD the first of its error-correction block on the first layer. The
// places of the test that stand for places on a CD (the outer edge, the block requests) are
// read there.
uint32_t SameRadiusSector(uint32_t cdSector, const pc::Medium& medium);

// The sector beyond the disc's end that the head-fault test reads.
uint32_t FakeReadProbeSector(uint32_t discSectors);
