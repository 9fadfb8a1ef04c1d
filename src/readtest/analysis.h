#pragma once
// What the read test's requests say about the disc: the speed curve (bounded, however long
// the disc), the slow zones and the histogram of request times.
//
// Slow zones: a request of the copying passes that follows the one before it on the disc (no
// seek of the read's own in its time) is slow when its rate is below kSlowFraction of the
// median rate of the kSlowWindow requests on each side of it; the rate expected at a radius
// comes from the requests around it, so a drive that reads the outer part faster (CAV) is
// judged against itself. Slow requests that touch make one zone.
//
// Histogram: each request of the copying passes by the time it took beyond the transfer at
// the rate expected there, in revolutions of the disc at that radius and rate: within one
// (the rotational latency of a clean read), a few (up to kFewRevolutions), slower, failed.

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/cd/medium.h"
#include "readtest/read_test.h"

namespace readtest {

constexpr double kSlowFraction = 0.5;
constexpr size_t kSlowWindow = 16;
constexpr double kFewRevolutions = 4.0;
// The points of the speed curve.
constexpr uint32_t kCurvePoints = 1000;

struct SlowZone {
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t timeNs = 0;
    // The rate expected at the zone, in bytes per second: the mean of its requests'.
    double expectedBytesPerSecond = 0;
    double BytesPerSecond() const;
};

struct Histogram {
    uint64_t oneRevolution = 0;
    uint64_t fewRevolutions = 0;
    uint64_t slower = 0;
    uint64_t failed = 0;
};

// One point of the curve: the copying passes' requests over a stretch of the disc.
struct CurvePoint {
    uint64_t sector = 0;   // the first sector of its stretch
    uint64_t sectors = 0;  // read by its requests
    uint64_t timeNs = 0;
    uint32_t requests = 0;
    uint32_t failed = 0;
};

// Where a sector lies on a disc of medium, in metres from the centre: the spiral of the
// medium's pitch from the inner radius of its data zone, a sector as long as it passes in
// the time of one sector at 1x.
double RadiusOfSector(const pc::MediumFacts& facts, uint64_t sector);
// The time of one revolution at sector when the drive reads bytesPerSecond there.
double RevolutionNs(const pc::MediumFacts& facts, uint64_t sector, double bytesPerSecond);

class RequestAnalysis {
  public:
    RequestAnalysis(const pc::Medium& medium, uint64_t discSectors);

    // Every request of the run, in its order; only the copying passes' count.
    void Add(const ReadRequest& request);
    // Judges the requests still waiting for the ones after them.
    void Finish();

    const std::vector<SlowZone>& SlowZones() const { return zones_; }
    const Histogram& Histo() const { return histogram_; }
    const std::vector<CurvePoint>& Curve() const { return curve_; }
    // The rates over the copying passes' requests that read: all of them, the innermost and
    // the outermost tenth of the disc; 0 where no time was spent.
    double AverageBytesPerSecond() const;
    double InnerBytesPerSecond() const;
    double OuterBytesPerSecond() const;

  private:
    struct Entry {
        uint64_t sector = 0;
        uint32_t count = 0;
        uint64_t timeNs = 0;
        bool sequential = false;
    };
    void JudgeReady(bool finishing);
    void Judge(size_t index);
    double RateOfPoints(size_t from, size_t to) const;

    pc::MediumFacts facts_;
    uint64_t discSectors_ = 0;
    std::deque<Entry> window_;
    size_t judged_ = 0;  // entries of window_ judged
    std::vector<SlowZone> zones_;
    Histogram histogram_;
    std::vector<CurvePoint> curve_;
    uint64_t readSectors_ = 0;
    uint64_t readNs_ = 0;
};

}  // namespace readtest
