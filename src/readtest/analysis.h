#pragma once
// What the read test's requests say about the disc: the speed curve (bounded, however long
// the disc), the slow zones and the histogram of request times.
//
// Slow zones: a request of the copying passes that follows a read one right before it on the
// disc (no seek of the read's own in its time, no change of a dual-layer disc's layers, no wait
// for the sector to come round again after a failure) is slow when its rate is below
// kSlowFraction of the rate expected at its radius. That rate comes from the drive's own reads
// around it, so a drive that reads the outer part faster (CAV) is judged against itself: it is
// the median rate of the kReferenceRequests requests before it, within a twentieth of the
// disc's radii, that were not slow themselves, so however long a zone the requests in it are
// judged against the clean ones before it. Where fewer than kMinReference such requests
// precede it (the start of the disc, a skipped area of the second pass), the rate is the
// kLookAheadPercentile percentile of those and of the kLookAhead requests after it, within the
// same reach: it holds as long as the clean requests are more than a tenth of them. Slow
// requests that touch, or leave no more than kMergeGapRequests requests between them, make
// one zone.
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
constexpr size_t kReferenceRequests = 64;
constexpr size_t kMinReference = 16;
constexpr size_t kLookAhead = 256;
constexpr double kLookAheadPercentile = 0.9;
// The reach of the requests a rate is expected from: this part of the disc either side, and
// never less than kMinReachSectors. 32 MiB lie within 2.8 mm of radius at a CD's inner edge
// (a twelfth of its data zone) and 1.2 mm at its outer, where a CAV drive's rate changes by
// a tenth at most, far from the half that makes a request slow; on a disc of under 327,680
// sectors a twentieth would be too few requests to judge a long zone against the clean ones
// before it.
constexpr uint64_t kReferenceReachDivisor = 20;
constexpr uint64_t kMinReachSectors = 16'384;
constexpr uint64_t kMergeGapRequests = 2;
// The inner and outer rates: the median rate of this many requests at either edge.
constexpr size_t kEdgeRequests = 64;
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
    // The rate over the copying passes' requests that read; 0 where no time was spent.
    double AverageBytesPerSecond() const;
    // The rate the drive reads at the inner and the outer edge: the median rate of the
    // kEdgeRequests innermost (outermost) requests that read, followed the one before and
    // were not slow, so no failure, seek, spin-up or slow zone drags it; 0 without any.
    double InnerBytesPerSecond() const;
    double OuterBytesPerSecond() const;
    // Where those requests begin: the innermost's first sector, the outermost's last request's.
    uint64_t InnerSector() const { return inner_.empty() ? 0 : inner_.front().sector; }
    uint64_t OuterSector() const { return outer_.empty() ? 0 : outer_.back().sector; }
    // Whether any request of the run spent time (an image's take none), and whether the
    // copying passes read any sector (a run gone on from its map may only retry).
    bool Timed() const { return timed_; }
    bool CopyingRead() const { return readSectors_ != 0; }

  private:
    struct Entry {
        uint64_t sector = 0;
        uint64_t radial = 0;  // the sector of the first layer at its radius
        uint32_t count = 0;
        uint64_t timeNs = 0;
        bool sequential = false;
        double Rate() const;
    };
    // The first entry of pending_ against the clean ones before it and the pending after it.
    void JudgeFront();
    double ExpectedRate(const Entry& entry) const;
    void AddToZone(const Entry& entry, double expected);
    void KeepEdges(const Entry& entry);
    static double MedianRate(const std::vector<Entry>& entries);

    // The sector of the first layer at the radius of sector: a second layer runs from the
    // inside out (parallel) or from the outside in (opposite).
    uint64_t Radial(uint64_t sector) const;

    pc::MediumFacts facts_;
    uint64_t layerBreak_ = 0;
    pc::TrackPath trackPath_ = pc::TrackPath::None;
    uint64_t discSectors_ = 0;
    uint64_t reach_ = 0;
    std::deque<Entry> pending_;  // not judged yet, in the order of the requests
    std::deque<Entry> clean_;    // the latest judged requests that were not slow
    // The run of judged requests since the last zone ended: where it ends and its time.
    uint64_t gapEnd_ = UINT64_MAX;
    uint64_t gapNs_ = 0;
    // The innermost and outermost clean requests, kEdgeRequests of each.
    std::vector<Entry> inner_;
    std::vector<Entry> outer_;
    std::vector<SlowZone> zones_;
    Histogram histogram_;
    std::vector<CurvePoint> curve_;
    uint64_t readSectors_ = 0;
    uint64_t readNs_ = 0;
    bool timed_ = false;
    bool afterFailure_ = false;  // the latest copying request failed
};

}  // namespace readtest
