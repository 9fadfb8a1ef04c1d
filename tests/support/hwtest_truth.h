#pragma once
// What the hardware test should have measured, from the drive's own record of the same
// reads: the requests in the order the test issues them, each with the time the drive spent
// on it. The measured figures are checked against the test's formulas, written out again here
// and applied to those true times, allowing 2 hundredths in every time that enters a formula (the
// clock steps in 0.55 hundredths, and the program draws between its reads).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/cd/medium.h"
#include "pc/machine.h"

namespace testing_support {

struct TrueRequest {
    uint32_t sector = 0;
    uint16_t count = 0;
    uint8_t result = 0;
    double durationHundredths = 0;
};

// The read requests of a --trace-cd file, in order.
inline std::vector<TrueRequest> ReadTraceCsv(const std::string& path) {
    std::vector<TrueRequest> requests;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header row
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, ',')) {
            cells.push_back(cell);
        }
        if (cells.size() < 6 || cells[1] != "read") {
            continue;
        }
        TrueRequest r;
        r.sector = static_cast<uint32_t>(std::stoul(cells[2]));
        r.count = static_cast<uint16_t>(std::stoul(cells[3]));
        r.result = static_cast<uint8_t>(std::stoul(cells[4]));
        r.durationHundredths = std::stod(cells[5]) / 10;
        requests.push_back(r);
    }
    return requests;
}

// A closed range of whole figures.
struct Range {
    int64_t lo = 0;
    int64_t hi = 0;
    bool Holds(int64_t v) const { return v >= lo && v <= hi; }
    std::string Text() const { return std::to_string(lo) + ".." + std::to_string(hi); }
};

constexpr double kToleranceHundredths = 2;

// The clock difference a series of true time t can show.
inline Range TicksOf(double t) {
    return {std::max<int64_t>(0, static_cast<int64_t>(std::floor(t - kToleranceHundredths))),
            static_cast<int64_t>(std::floor(t + kToleranceHundredths))};
}
// numerator / ticks as the program keeps it: a time of 0 counts as one step, rates stop at
// 65,535.
// On a DVD or a BD rates are kept in 32 bits and stop nowhere (limit 0).
inline int64_t RateFor(uint32_t numerator, int64_t ticks, int64_t limit = 65535) {
    const int64_t rate = numerator / std::max<int64_t>(1, ticks);
    return limit > 0 ? std::min<int64_t>(limit, rate) : rate;
}
inline Range RateRange(uint32_t numerator, double t, int64_t limit = 65535) {
    const Range ticks = TicksOf(t);
    return {RateFor(numerator, ticks.hi, limit), RateFor(numerator, ticks.lo, limit)};
}
inline Range QuotientRange(double t, uint32_t divisor) {
    const Range ticks = TicksOf(t);
    return {ticks.lo / divisor, ticks.hi / divisor};
}

constexpr uint16_t kCacheKb[6] = {8, 16, 32, 64, 128, 256};
constexpr uint32_t kCacheNumerator[6] = {10000, 20000, 40000, 80000, 160000, 320000};

// How the test's series stretch on the disc's medium: the spindle steps by stepFactor, the
// timed runs (outer passes, inner run, read-back, cache repetitions) by runFactor, the steps'
// and transfer runs' reads of transferSectors each; the rate thresholds (the 500 KB/s of a
// high-speed drive, the cache's margin of 50) by the medium's 1x over a CD's. On a CD every factor
// is 1 and every place the designed sector; on a DVD or a BD the places are taken from the reads
// (their radius is checked apart).
struct HwPlan {
    bool cd = true;
    uint32_t stepFactor = 1;
    uint32_t runFactor = 1;
    uint32_t transferSectors = 16;
    uint64_t rate1x = 153600;
    int64_t Scaled(int64_t cdKbs) const { return cdKbs * static_cast<int64_t>(rate1x) / 153600; }
};

// The plan on a disc of this medium: the designed one on a CD; on a DVD or a BD a spindle step
// of the same playing time at 1x (the medium's 1x over a CD's, rounded up), timed runs of twice
// that scale, and reads of 32 sectors (whole error-correction blocks).
inline HwPlan PlanFor(const pc::MediumFacts& facts) {
    HwPlan plan;
    if (facts.kind == pc::MediumKind::Cd) {
        return plan;
    }
    plan.cd = false;
    plan.rate1x = facts.rate1xBytesPerSecond;
    plan.stepFactor = static_cast<uint32_t>((plan.rate1x + 153'599) / 153'600);
    plan.runFactor = 2 * plan.stepFactor;
    plan.transferSectors = 32;
    return plan;
}

// The true figures of one whole hardware test, as ranges of what the program may show.
struct HwTruth {
    HwPlan plan;
    double sequentialT = 0, randomT = 0;
    double passT[3] = {}, seekBackT[3] = {}, stepT[12][3] = {};
    double innerT = 0, readBackT = 0, cacheT[6] = {};
    std::vector<uint32_t> sequentialSectors;
    std::vector<uint32_t> randomSectors;
    uint32_t blockSector = 0;
    uint32_t outerSector[3] = {};
    uint32_t readBackSector = 0;
    uint32_t cacheSector[6] = {};
    uint32_t probeSector = 0;
    bool probeRead = false;

    int64_t Limit() const { return plan.cd ? 65535 : 0; }
    uint32_t Numerator(uint32_t cd) const { return cd * plan.runFactor; }
    Range Sequential() const { return QuotientRange(sequentialT, 15); }
    Range Random() const { return QuotientRange(randomT, 5); }
    Range PassRate(int j) const { return RateRange(Numerator(160000), passT[j], Limit()); }
    Range OuterAvg() const {
        Range sum;
        for (int j = 0; j < 3; ++j) {
            sum.lo += PassRate(j).lo;
            sum.hi += PassRate(j).hi;
        }
        return {sum.lo / 3, sum.hi / 3};
    }
    Range Inner() const { return RateRange(Numerator(160000), innerT, Limit()); }
    Range ReadBack() const { return RateRange(Numerator(80000), readBackT, Limit()); }
    Range Cache(int step) const {
        return RateRange(Numerator(kCacheNumerator[step]), cacheT[step], Limit());
    }
    Range SeekBackAvg() const {
        Range sum;
        for (int j = 0; j < 3; ++j) {
            sum.lo += TicksOf(seekBackT[j]).lo;
            sum.hi += TicksOf(seekBackT[j]).hi;
        }
        return {sum.lo / 3, sum.hi / 3};
    }
    // The test's cache rule on the true rates: the size found, 0 for none; nullopt when the
    // tolerance leaves the outcome open (two rates within reach of each other at the top, or
    // the best one within reach of the margin).
    std::optional<uint16_t> CacheFound() const {
        int best = 0;
        for (int k = 1; k < 6; ++k) {
            if (Cache(k).lo > Cache(best).hi) {
                best = k;
            } else if (Cache(k).hi >= Cache(best).lo) {
                if (Cache(k).hi > Cache(best).hi || Cache(k).lo > Cache(best).lo) {
                    return std::nullopt;  // either could be the fastest
                }
            }
        }
        const int64_t m = plan.Scaled(50);
        const Range margin{OuterAvg().lo + m, OuterAvg().hi + m};
        if (Cache(best).lo > margin.hi) {
            return kCacheKb[best];
        }
        if (Cache(best).hi <= margin.lo) {
            return uint16_t{0};
        }
        return std::nullopt;
    }
    Range StepAvg(int k) const {
        Range sum;
        for (int j = 0; j < 3; ++j) {
            sum.lo += TicksOf(stepT[k][j]).lo;
            sum.hi += TicksOf(stepT[k][j]).hi;
        }
        return {sum.lo / 3, sum.hi / 3};
    }
    // The MECHANIC log line on the true figures; nullopt when within reach of a boundary.
    // Whether the last steps still fall clearly (by 3 ticks) is rarely decided within the
    // tolerance; LowAcceleration() says at least when the first-against-last rule alone calls
    // the spindle slow, which the fall can only confirm.
    bool LowAcceleration() const {
        const Range first{StepAvg(0).lo + StepAvg(1).lo, StepAvg(0).hi + StepAvg(1).hi};
        const Range last{StepAvg(9).lo + StepAvg(10).lo + StepAvg(11).lo,
                         StepAvg(9).hi + StepAvg(10).hi + StepAvg(11).hi};
        return AdvancedSync() == true && first.lo >= last.hi;
    }
    std::optional<std::string> Mechanic() const {
        const auto sync = AdvancedSync();
        const Range outer = OuterAvg();
        const int64_t high = plan.Scaled(500);
        if (!sync || (outer.lo > high) != (outer.hi > high)) {
            return std::nullopt;
        }
        if (!*sync) {
            return outer.lo > high ? "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE"
                                   : "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE";
        }
        const Range first{StepAvg(0).lo + StepAvg(1).lo, StepAvg(0).hi + StepAvg(1).hi};
        const Range last{StepAvg(9).lo + StepAvg(10).lo + StepAvg(11).lo,
                         StepAvg(9).hi + StepAvg(10).hi + StepAvg(11).hi};
        if (first.hi < last.lo) {
            // Unless the last three steps are still clearly faster than three before them
            // (by 3 ticks and 5% of the last three): a spindle not yet at speed.
            const auto sum3 = [this](int k) {
                return Range{StepAvg(k).lo + StepAvg(k + 1).lo + StepAvg(k + 2).lo,
                             StepAvg(k).hi + StepAvg(k + 1).hi + StepAvg(k + 2).hi};
            };
            const auto falls = [](int64_t before, int64_t after) {
                return before - after >= 3 && (before - after) * 20 >= after;
            };
            const Range mid = sum3(6), early = sum3(3);
            if (falls(mid.lo, last.hi) || falls(early.lo, last.hi)) {
                return "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE";
            }
            if (falls(mid.hi, last.lo) || falls(early.hi, last.lo)) {
                return std::nullopt;
            }
            return "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE";
        }
        if (first.lo >= last.hi) {
            return "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE";
        }
        return std::nullopt;
    }
    // ADV SYNC on the true figures: 1 found, 0 not, nullopt when within reach of a boundary.
    std::optional<bool> AdvancedSync() const {
        const Range seek = SeekBackAvg();
        const Range outer = OuterAvg();
        const bool shortLo = seek.hi < 100, shortHi = seek.lo < 100;
        const int64_t high = plan.Scaled(500);
        const bool fastLo = outer.lo > high, fastHi = outer.hi > high;
        if (shortLo != shortHi && fastLo) {
            return std::nullopt;
        }
        if (fastLo != fastHi && shortLo) {
            return std::nullopt;
        }
        return shortLo && fastLo;
    }
};

// Walks the requests of one hardware test that starts at index first (its first sequential
// read at sector start); nullopt when they do not follow the test's order. On a CD every place
// is the designed sector; on a DVD or a BD each series' place is taken from its first read.
inline std::optional<HwTruth> TruthOfHardwareTest(const std::vector<TrueRequest>& all, size_t first,
                                                  uint32_t start, const HwPlan& plan = {}) {
    size_t i = first;
    bool ordered = true;
    // The PC's own time of each request, the mouse poll before it and the read's interrupt:
    // on a DVD or a BD a series makes thousands of requests, and their sum is no longer within
    // the tolerance (5,760 reads of a cache step on a BD: 4 hundredths).
    const double hostHundredths =
        plan.cd ? 0.0 : static_cast<double>(pc::kMousePollNs + pc::kInterruptNs) / 1e7;
    const auto take = [&](uint32_t sector, uint16_t count) {
        if (i >= all.size() || all[i].sector != sector || all[i].count != count) {
            ordered = false;
            return 0.0;
        }
        return all[i++].durationHundredths + hostHundredths;
    };
    // The place of a series: the designed sector on a CD, else where its first read went.
    const auto place = [&](uint32_t cdSector) {
        return plan.cd || i >= all.size() ? cdSector : all[i].sector;
    };
    HwTruth t;
    t.plan = plan;
    for (uint32_t s = start; s < 300000; s += 2000) {
        t.sequentialSectors.push_back(place(s));
        t.sequentialT += take(t.sequentialSectors.back(), 1);
    }
    for (int k = 0; k < 50 && ordered && i < all.size(); ++k) {
        t.randomSectors.push_back(all[i].sector);
        t.randomT += take(all[i].sector, 1);
    }
    t.blockSector = place(140000);
    take(t.blockSector, 16);
    take(t.blockSector, 32);
    const uint32_t ts = plan.transferSectors;
    const auto tc = static_cast<uint16_t>(ts);
    // Reads of ts sectors that hold as much as n reads of 16, on the run's scale.
    const auto reads = [&](uint32_t n) { return n * plan.runFactor * 16 / ts; };
    const uint32_t stepSectors = 128 * plan.stepFactor;
    for (int j = 0; j < 3; ++j) {
        const uint32_t outer = t.outerSector[j] = place(295000);
        take(outer, 1);
        for (uint32_t k = 1; k <= reads(50); ++k) {
            t.passT[j] += take(outer + ts * k, tc);
        }
        t.seekBackT[j] = take(start, 1);
        for (uint32_t k = 0; k < 12; ++k) {
            for (uint32_t r = 0; r < stepSectors / ts; ++r) {
                t.stepT[k][j] += take(start + stepSectors * k + ts * r, tc);
            }
        }
    }
    take(start, 1);
    for (uint32_t k = 0; k < reads(50); ++k) {
        t.innerT += take(start + ts * k, tc);
    }
    t.readBackSector = place(295000);
    take(t.readBackSector, 1);
    for (uint32_t k = 1; k <= reads(25); ++k) {
        t.readBackT += take(t.readBackSector + (ts - 1) * k, tc);
    }
    const uint32_t cacheFirst[6] = {290000, 285000, 280000, 275000, 270000, 265000};
    const uint16_t cacheCount[6] = {4, 8, 16, 16, 16, 16};
    const uint8_t cacheReads[6] = {1, 1, 1, 2, 4, 8};
    for (int step = 0; step < 6; ++step) {
        t.cacheSector[step] = place(cacheFirst[step]);
        for (uint32_t rep = 0; rep < 12 * plan.runFactor; ++rep) {
            for (uint32_t r = 0; r < cacheReads[step]; ++r) {
                t.cacheT[step] += take(t.cacheSector[step] + 16 * r, cacheCount[step]);
            }
        }
    }
    if (!ordered || i >= all.size()) {
        return std::nullopt;
    }
    t.probeSector = all[i].sector;
    t.probeRead = all[i].result == 0;
    return t;
}

// The index of the first read of the sequential series (start, then start + 2,000; on a DVD
// or a BD the first of 150 reads of one sector evenly apart).
inline std::optional<size_t> FindHardwareTest(const std::vector<TrueRequest>& all, uint32_t start,
                                              size_t from = 0, const HwPlan& plan = {}) {
    for (size_t i = from; i + 1 < all.size(); ++i) {
        if (plan.cd) {
            if (all[i].sector == start && all[i].count == 1 && all[i + 1].sector == start + 2000 &&
                all[i + 1].count == 1) {
                return i;
            }
            continue;
        }
        // The places of a CD's sectors 2,000 apart lie as evenly apart on any spiral (the
        // square of the radius grows with the sector on both), to the error-correction block.
        const auto gap = [&all, i](size_t k) {
            return static_cast<int64_t>(all[i + k + 1].sector) - all[i + k].sector;
        };
        size_t n = 1;
        while (i + n < all.size() && n < 150 && all[i + n - 1].count == 1 &&
               all[i + n].count == 1 && gap(n - 1) > 0 && std::abs(gap(n - 1) - gap(0)) <= 32) {
            ++n;
        }
        if (n >= 150) {
            return i;
        }
    }
    return std::nullopt;
}

// What the program logged in "hardtest.log".
struct HwMeasured {
    int64_t sequential = -1, random = -1;
    int64_t passRate[3] = {-1, -1, -1};
    int64_t outerAvg = -1, inner = -1, readBack = -1;
    int64_t cache[6] = {-1, -1, -1, -1, -1, -1};
    int64_t cacheFound = -1;  // 0: not found
    int64_t stepTime[12][3] = {};
    int64_t seekBack[3] = {-1, -1, -1};
    int64_t seekBackAvg = -1;
    int advancedSync = -1;
    std::string mechanic;
};

inline HwMeasured ParseHardwareLog(const std::string& log) {
    HwMeasured m;
    std::stringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const char* l = line.c_str();
        long a[13] = {};
        unsigned pass = 0;
        if (std::sscanf(l, "WEIGHTED SEQUENTIAL SEEK %ld mS", &a[0]) == 1) {
            m.sequential = a[0];
        } else if (std::sscanf(l, "TRUE RANDOM SEEK %ld mS", &a[0]) == 1) {
            m.random = a[0];
        } else if (std::sscanf(l, "MAXIMAL RADIUS TRACK: PASS %u TRANSFER %ld", &pass, &a[0]) ==
                       2 &&
                   pass >= 1 && pass <= 3) {
            m.passRate[pass - 1] = a[0];
        } else if (std::sscanf(l, "MAXIMAL RADIUS TRACK: AVERAGE TRANSFER %ld", &a[0]) == 1) {
            m.outerAvg = a[0];
        } else if (std::sscanf(l, "MINIMAL RADIUS TRACK: AVERAGE TRANSFER %ld", &a[0]) == 1) {
            m.inner = a[0];
        } else if (std::sscanf(l, "READ-BACK TRANSFER %ld", &a[0]) == 1) {
            m.readBack = a[0];
        } else if (std::sscanf(l, "CACHE TEST: %ld, %ld, %ld, %ld, %ld, %ld", &a[0], &a[1], &a[2],
                               &a[3], &a[4], &a[5]) == 6) {
            std::copy(a, a + 6, m.cache);
        } else if (std::sscanf(l, "FOUND CACHE SIZE: %ld Kb", &a[0]) == 1) {
            m.cacheFound = a[0];
        } else if (line == "INTERNAL/EXTERNAL CACHE NOT FOUND!") {
            m.cacheFound = 0;
        } else if (std::sscanf(l,
                               "SPINDLE ACCEL(%u): %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld "
                               "(%ld)",
                               &pass, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8],
                               &a[9], &a[10], &a[11], &a[12]) == 14 &&
                   pass >= 1 && pass <= 3) {
            for (int k = 0; k < 12; ++k) {
                m.stepTime[k][pass - 1] = a[k];
            }
            m.seekBack[pass - 1] = a[12];
        } else if (std::sscanf(l, "SPINDLE ACCEL (BASE TIMING): EXT:%ld INT:%ld DELAY:%ld", &a[0],
                               &a[1], &a[2]) == 3) {
            m.seekBackAvg = a[2];
        } else if (line == "ADVANCED SYNCHRO DECODER FEATURE FOUND!") {
            m.advancedSync = 1;
        } else if (line == "ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED.") {
            m.advancedSync = 0;
        } else if (line.find("DRIVE") != std::string::npos) {
            m.mechanic = line;
        }
    }
    return m;
}

// Every figure of the log against the truth of the same reads.
inline void ExpectMatchesTruth(const HwMeasured& m, const HwTruth& t) {
    const auto in = [](const char* what, int64_t v, const Range& r) {
        EXPECT_TRUE(r.Holds(v)) << what << ": measured " << v << ", truth " << r.Text();
    };
    in("sequential seek ms", m.sequential, t.Sequential());
    in("random seek ms", m.random, t.Random());
    for (int j = 0; j < 3; ++j) {
        in("outer pass rate", m.passRate[j], t.PassRate(j));
        in("seek back", m.seekBack[j], TicksOf(t.seekBackT[j]));
        for (int k = 0; k < 12; ++k) {
            in("spindle step", m.stepTime[k][j], TicksOf(t.stepT[k][j]));
        }
    }
    in("outer average", m.outerAvg, t.OuterAvg());
    in("inner rate", m.inner, t.Inner());
    in("read-back rate", m.readBack, t.ReadBack());
    for (int k = 0; k < 6; ++k) {
        in("cache rate", m.cache[k], t.Cache(k));
    }
    in("seek back average", m.seekBackAvg, t.SeekBackAvg());
    if (const auto found = t.CacheFound()) {
        EXPECT_EQ(m.cacheFound, *found) << "cache size found";
    } else if (m.cacheFound != 0) {
        // Open within the tolerance: still a size whose true rate can be the fastest.
        int64_t bestLo = 0;
        for (int k = 0; k < 6; ++k) {
            bestLo = std::max(bestLo, t.Cache(k).lo);
        }
        const int step =
            static_cast<int>(std::find(kCacheKb, kCacheKb + 6, m.cacheFound) - kCacheKb);
        ASSERT_LT(step, 6) << "cache size found " << m.cacheFound;
        EXPECT_GE(t.Cache(step).hi, bestLo) << "cache size found " << m.cacheFound;
    }
    if (const auto sync = t.AdvancedSync()) {
        EXPECT_EQ(m.advancedSync, *sync ? 1 : 0) << "ADV SYNC";
    }
    if (const auto mechanic = t.Mechanic()) {
        EXPECT_EQ(m.mechanic, *mechanic) << "MECHANIC";
    } else if (t.LowAcceleration()) {
        EXPECT_EQ(m.mechanic, "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE");
    }
}

}  // namespace testing_support
