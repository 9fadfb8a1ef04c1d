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
inline int64_t RateFor(uint32_t numerator, int64_t ticks) {
    return std::min<int64_t>(65535, numerator / std::max<int64_t>(1, ticks));
}
inline Range RateRange(uint32_t numerator, double t) {
    const Range ticks = TicksOf(t);
    return {RateFor(numerator, ticks.hi), RateFor(numerator, ticks.lo)};
}
inline Range QuotientRange(double t, uint32_t divisor) {
    const Range ticks = TicksOf(t);
    return {ticks.lo / divisor, ticks.hi / divisor};
}

constexpr uint16_t kCacheKb[6] = {8, 16, 32, 64, 128, 256};
constexpr uint32_t kCacheNumerator[6] = {10000, 20000, 40000, 80000, 160000, 320000};

// The true figures of one whole hardware test, as ranges of what the program may show.
struct HwTruth {
    double sequentialT = 0, randomT = 0;
    double passT[3] = {}, seekBackT[3] = {}, stepT[12][3] = {};
    double innerT = 0, readBackT = 0, cacheT[6] = {};
    std::vector<uint32_t> randomSectors;
    uint32_t probeSector = 0;
    bool probeRead = false;

    Range Sequential() const { return QuotientRange(sequentialT, 15); }
    Range Random() const { return QuotientRange(randomT, 5); }
    Range PassRate(int j) const { return RateRange(160000, passT[j]); }
    Range OuterAvg() const {
        Range sum;
        for (int j = 0; j < 3; ++j) {
            sum.lo += PassRate(j).lo;
            sum.hi += PassRate(j).hi;
        }
        return {sum.lo / 3, sum.hi / 3};
    }
    Range Inner() const { return RateRange(160000, innerT); }
    Range ReadBack() const { return RateRange(80000, readBackT); }
    Range Cache(int step) const { return RateRange(kCacheNumerator[step], cacheT[step]); }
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
        const Range margin{OuterAvg().lo + 50, OuterAvg().hi + 50};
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
        if (!sync || (outer.lo > 500) != (outer.hi > 500)) {
            return std::nullopt;
        }
        if (!*sync) {
            return outer.lo > 500 ? "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE"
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
        const bool fastLo = outer.lo > 500, fastHi = outer.hi > 500;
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
// read at sector start); nullopt when they do not follow the test's order.
inline std::optional<HwTruth> TruthOfHardwareTest(const std::vector<TrueRequest>& all, size_t first,
                                                  uint32_t start) {
    size_t i = first;
    bool ordered = true;
    const auto take = [&](uint32_t sector, uint16_t count) {
        if (i >= all.size() || all[i].sector != sector || all[i].count != count) {
            ordered = false;
            return 0.0;
        }
        return all[i++].durationHundredths;
    };
    HwTruth t;
    for (uint32_t s = start; s < 300000; s += 2000) {
        t.sequentialT += take(s, 1);
    }
    for (int k = 0; k < 50 && ordered && i < all.size(); ++k) {
        t.randomSectors.push_back(all[i].sector);
        t.randomT += take(all[i].sector, 1);
    }
    take(140000, 16);
    take(140000, 32);
    for (int j = 0; j < 3; ++j) {
        take(295000, 1);
        for (uint32_t k = 1; k <= 50; ++k) {
            t.passT[j] += take(295000 + 16 * k, 16);
        }
        t.seekBackT[j] = take(start, 1);
        for (uint32_t k = 0; k < 12; ++k) {
            for (uint32_t r = 0; r < 8; ++r) {
                t.stepT[k][j] += take(start + 128 * k + 16 * r, 16);
            }
        }
    }
    take(start, 1);
    for (uint32_t k = 0; k < 50; ++k) {
        t.innerT += take(start + 16 * k, 16);
    }
    take(295000, 1);
    for (uint32_t k = 1; k <= 25; ++k) {
        t.readBackT += take(295000 + 15 * k, 16);
    }
    const uint32_t cacheFirst[6] = {290000, 285000, 280000, 275000, 270000, 265000};
    const uint16_t cacheCount[6] = {4, 8, 16, 16, 16, 16};
    const uint8_t cacheReads[6] = {1, 1, 1, 2, 4, 8};
    for (int step = 0; step < 6; ++step) {
        for (int rep = 0; rep < 12; ++rep) {
            for (uint32_t r = 0; r < cacheReads[step]; ++r) {
                t.cacheT[step] += take(cacheFirst[step] + 16 * r, cacheCount[step]);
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

// The index of the first read of the sequential series (start, then start + 2,000).
inline std::optional<size_t> FindHardwareTest(const std::vector<TrueRequest>& all, uint32_t start,
                                              size_t from = 0) {
    for (size_t i = from; i + 1 < all.size(); ++i) {
        if (all[i].sector == start && all[i].count == 1 && all[i + 1].sector == start + 2000 &&
            all[i + 1].count == 1) {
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
