#include "readtest/analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace readtest {

namespace {

// The length of the track one sector takes, in metres.
double SectorLengthM(const pc::MediumFacts& facts) {
    const double sectorsPerSecond =
        static_cast<double>(facts.rate1xBytesPerSecond) / static_cast<double>(pc::kSectorBytes);
    return facts.velocityMps / sectorsPerSecond;
}

double RateOf(uint64_t sectors, uint64_t ns) {
    return ns == 0 ? 0.0
                   : static_cast<double>(sectors) * static_cast<double>(pc::kSectorBytes) * 1e9 /
                         static_cast<double>(ns);
}

}  // namespace

double SlowZone::BytesPerSecond() const {
    return RateOf(count, timeNs);
}

double RadiusOfSector(const pc::MediumFacts& facts, uint64_t sector) {
    const double inner = facts.innerRadiusMm / 1000.0;
    const double pitch = facts.trackPitchUm / 1e6;
    const double along = static_cast<double>(sector) * SectorLengthM(facts);
    return std::sqrt(inner * inner + along * pitch / std::numbers::pi);
}

double RevolutionNs(const pc::MediumFacts& facts, uint64_t sector, double bytesPerSecond) {
    if (bytesPerSecond <= 0) {
        return 0;
    }
    const double metresPerSecond =
        bytesPerSecond / static_cast<double>(pc::kSectorBytes) * SectorLengthM(facts);
    return 2 * std::numbers::pi * RadiusOfSector(facts, sector) / metresPerSecond * 1e9;
}

double RequestAnalysis::Entry::Rate() const {
    return RateOf(count, timeNs);
}

RequestAnalysis::RequestAnalysis(const pc::Medium& medium, uint64_t discSectors)
    : facts_(medium.Facts()),
      layerBreak_(medium.Facts().layers == 2 ? medium.layerBreakSector : 0),
      trackPath_(medium.trackPath),
      discSectors_(discSectors),
      reach_(std::max(discSectors / kReferenceReachDivisor, kMinReachSectors)) {
    const uint64_t points = std::max<uint64_t>(std::min<uint64_t>(kCurvePoints, discSectors), 1);
    curve_.resize(points);
    for (uint64_t i = 0; i < points; ++i) {
        curve_[i].sector = i * discSectors / points;
    }
}

uint64_t RequestAnalysis::Radial(uint64_t sector) const {
    if (layerBreak_ == 0 || sector < layerBreak_) {
        return sector;
    }
    const uint64_t along = sector - layerBreak_;
    if (trackPath_ == pc::TrackPath::Opposite) {
        return along < layerBreak_ ? layerBreak_ - 1 - along : 0;
    }
    return along;
}

void RequestAnalysis::Add(const ReadRequest& request) {
    timed_ = timed_ || request.timeNs != 0;
    if (request.phase != ReadPhase::Copy && request.phase != ReadPhase::CopySkipped) {
        return;
    }
    const uint64_t points = curve_.size();
    const uint64_t at = discSectors_ == 0 ? 0 : request.sector * points / discSectors_;
    CurvePoint& point = curve_[std::min(at, points - 1)];
    ++point.requests;
    point.timeNs += request.timeNs;
    if (request.result != 0) {
        ++point.failed;
        ++histogram_.failed;
        afterFailure_ = true;
        return;
    }
    point.sectors += request.count;
    readSectors_ += request.count;
    readNs_ += request.timeNs;
    // The request that reaches the second layer holds the drive's change of layers.
    const bool changesLayer = layerBreak_ != 0 && request.sector <= layerBreak_ &&
                              layerBreak_ < request.sector + request.count;
    // So does the first after a failure: the drive lost its place on the track and waits for
    // the sector to come round again.
    pending_.push_back({request.sector, Radial(request.sector), request.count, request.timeNs,
                        request.sequential && !changesLayer && !afterFailure_});
    afterFailure_ = false;
    if (pending_.size() > kLookAhead) {
        JudgeFront();
    }
}

void RequestAnalysis::Finish() {
    while (!pending_.empty()) {
        JudgeFront();
    }
    // The second copying pass adds its zones after the first pass's: in the order of the
    // disc, those that touch or overlap are one.
    std::sort(zones_.begin(), zones_.end(),
              [](const SlowZone& a, const SlowZone& b) { return a.first < b.first; });
    std::vector<SlowZone> merged;
    for (const SlowZone& zone : zones_) {
        if (!merged.empty() && zone.first <= merged.back().first + merged.back().count) {
            SlowZone& last = merged.back();
            const uint64_t end = std::max(last.first + last.count, zone.first + zone.count);
            last.expectedBytesPerSecond =
                (last.expectedBytesPerSecond * static_cast<double>(last.count) +
                 zone.expectedBytesPerSecond * static_cast<double>(zone.count)) /
                static_cast<double>(last.count + zone.count);
            last.count = end - last.first;
            last.timeNs += zone.timeNs;
            continue;
        }
        merged.push_back(zone);
    }
    zones_ = std::move(merged);
}

double RequestAnalysis::ExpectedRate(const Entry& entry) const {
    auto near = [&](const Entry& other) {
        const uint64_t distance =
            other.radial > entry.radial ? other.radial - entry.radial : entry.radial - other.radial;
        return distance <= reach_ && other.timeNs != 0;
    };
    std::vector<double> rates;
    for (const Entry& other : clean_) {
        if (near(other)) {
            rates.push_back(other.Rate());
        }
    }
    double fraction = 0.5;
    if (rates.size() < kMinReference) {
        for (size_t i = 1; i < pending_.size(); ++i) {
            if (pending_[i].sequential && near(pending_[i])) {
                rates.push_back(pending_[i].Rate());
            }
        }
        fraction = kLookAheadPercentile;
    }
    if (rates.empty()) {
        return 0;
    }
    // A whole index at or below the fraction of the list.
    const auto at = static_cast<size_t>(fraction * static_cast<double>(rates.size() - 1));
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(at), rates.end());
    return rates[at];
}

void RequestAnalysis::JudgeFront() {
    const Entry entry = pending_.front();
    const double expected = ExpectedRate(entry);
    pending_.pop_front();
    if (expected <= 0 || entry.timeNs == 0) {
        ++histogram_.oneRevolution;
    } else {
        const double transferNs = static_cast<double>(entry.count) *
                                  static_cast<double>(pc::kSectorBytes) * 1e9 / expected;
        const double beyondNs = static_cast<double>(entry.timeNs) - transferNs;
        const double revolutionNs = RevolutionNs(facts_, entry.radial, expected);
        if (beyondNs <= revolutionNs) {
            ++histogram_.oneRevolution;
        } else if (beyondNs <= kFewRevolutions * revolutionNs) {
            ++histogram_.fewRevolutions;
        } else {
            ++histogram_.slower;
        }
    }
    const bool slow = entry.sequential && expected > 0 && entry.Rate() < kSlowFraction * expected;
    if (slow) {
        AddToZone(entry, expected);
        return;
    }
    if (entry.sector == gapEnd_) {
        gapEnd_ += entry.count;
        gapNs_ += entry.timeNs;
    } else {
        gapEnd_ = UINT64_MAX;
    }
    if (entry.sequential) {
        clean_.push_back(entry);
        if (clean_.size() > kReferenceRequests) {
            clean_.pop_front();
        }
        KeepEdges(entry);
    }
}

void RequestAnalysis::AddToZone(const Entry& entry, double expected) {
    const uint64_t end = entry.sector + entry.count;
    if (!zones_.empty() && entry.sector == gapEnd_ &&
        entry.sector - (zones_.back().first + zones_.back().count) <=
            kMergeGapRequests * entry.count) {
        // The zone takes in the requests between, which the drive read at its rate.
        SlowZone& zone = zones_.back();
        const uint64_t added = end - (zone.first + zone.count);
        zone.expectedBytesPerSecond =
            (zone.expectedBytesPerSecond * static_cast<double>(zone.count) +
             expected * static_cast<double>(added)) /
            static_cast<double>(zone.count + added);
        zone.count += added;
        zone.timeNs += gapNs_ + entry.timeNs;
    } else {
        zones_.push_back({entry.sector, entry.count, entry.timeNs, expected});
    }
    gapEnd_ = end;
    gapNs_ = 0;
}

void RequestAnalysis::KeepEdges(const Entry& entry) {
    // Sorted by radius: inner_ keeps the innermost, outer_ the outermost.
    auto bySector = [](const Entry& a, const Entry& b) { return a.radial < b.radial; };
    inner_.insert(std::upper_bound(inner_.begin(), inner_.end(), entry, bySector), entry);
    if (inner_.size() > kEdgeRequests) {
        inner_.pop_back();
    }
    outer_.insert(std::upper_bound(outer_.begin(), outer_.end(), entry, bySector), entry);
    if (outer_.size() > kEdgeRequests) {
        outer_.erase(outer_.begin());
    }
}

double RequestAnalysis::MedianRate(const std::vector<Entry>& entries) {
    if (entries.empty()) {
        return 0;
    }
    std::vector<double> rates;
    for (const Entry& entry : entries) {
        rates.push_back(entry.Rate());
    }
    const size_t middle = rates.size() / 2;
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(middle),
                     rates.end());
    return rates[middle];
}

double RequestAnalysis::AverageBytesPerSecond() const {
    return RateOf(readSectors_, readNs_);
}

double RequestAnalysis::InnerBytesPerSecond() const {
    return MedianRate(inner_);
}

double RequestAnalysis::OuterBytesPerSecond() const {
    return MedianRate(outer_);
}

}  // namespace readtest
