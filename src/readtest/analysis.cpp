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

RequestAnalysis::RequestAnalysis(const pc::Medium& medium, uint64_t discSectors)
    : facts_(medium.Facts()), discSectors_(discSectors) {
    const uint64_t points = std::max<uint64_t>(std::min<uint64_t>(kCurvePoints, discSectors), 1);
    curve_.resize(points);
    for (uint64_t i = 0; i < points; ++i) {
        curve_[i].sector = i * discSectors / points;
    }
}

void RequestAnalysis::Add(const ReadRequest& request) {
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
        return;
    }
    point.sectors += request.count;
    readSectors_ += request.count;
    readNs_ += request.timeNs;
    window_.push_back({request.sector, request.count, request.timeNs, request.sequential});
    JudgeReady(false);
}

void RequestAnalysis::Finish() {
    JudgeReady(true);
}

void RequestAnalysis::JudgeReady(bool finishing) {
    while (judged_ < window_.size() && (finishing || window_.size() > judged_ + kSlowWindow)) {
        Judge(judged_);
        ++judged_;
        while (judged_ > kSlowWindow) {
            window_.pop_front();
            --judged_;
        }
    }
}

void RequestAnalysis::Judge(size_t index) {
    const Entry& entry = window_[index];
    std::vector<double> rates;
    const size_t from = index > kSlowWindow ? index - kSlowWindow : 0;
    const size_t to = std::min(window_.size(), index + kSlowWindow + 1);
    for (size_t i = from; i < to; ++i) {
        if (i != index && window_[i].timeNs != 0) {
            rates.push_back(RateOf(window_[i].count, window_[i].timeNs));
        }
    }
    if (rates.empty() || entry.timeNs == 0) {
        ++histogram_.oneRevolution;
        return;
    }
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2),
                     rates.end());
    const double expected = rates[rates.size() / 2];
    const double transferNs =
        static_cast<double>(entry.count) * static_cast<double>(pc::kSectorBytes) * 1e9 / expected;
    const double beyondNs = static_cast<double>(entry.timeNs) - transferNs;
    const double revolutionNs = RevolutionNs(facts_, entry.sector, expected);
    if (beyondNs <= revolutionNs) {
        ++histogram_.oneRevolution;
    } else if (beyondNs <= kFewRevolutions * revolutionNs) {
        ++histogram_.fewRevolutions;
    } else {
        ++histogram_.slower;
    }
    const bool slow =
        entry.sequential && RateOf(entry.count, entry.timeNs) < kSlowFraction * expected;
    if (!slow) {
        return;
    }
    if (!zones_.empty() && zones_.back().first + zones_.back().count == entry.sector) {
        SlowZone& zone = zones_.back();
        // The mean of the requests' expected rates, weighted by their sectors.
        zone.expectedBytesPerSecond =
            (zone.expectedBytesPerSecond * static_cast<double>(zone.count) +
             expected * entry.count) /
            static_cast<double>(zone.count + entry.count);
        zone.count += entry.count;
        zone.timeNs += entry.timeNs;
        return;
    }
    zones_.push_back({entry.sector, entry.count, entry.timeNs, expected});
}

double RequestAnalysis::RateOfPoints(size_t from, size_t to) const {
    uint64_t sectors = 0;
    uint64_t ns = 0;
    for (size_t i = from; i < to && i < curve_.size(); ++i) {
        sectors += curve_[i].sectors;
        ns += curve_[i].timeNs;
    }
    return RateOf(sectors, ns);
}

double RequestAnalysis::AverageBytesPerSecond() const {
    return RateOf(readSectors_, readNs_);
}

double RequestAnalysis::InnerBytesPerSecond() const {
    return RateOfPoints(0, (curve_.size() + 9) / 10);
}

double RequestAnalysis::OuterBytesPerSecond() const {
    return RateOfPoints(curve_.size() - (curve_.size() + 9) / 10, curve_.size());
}

}  // namespace readtest
