// The middle phases of the hardware test: the 32 KB and 64 KB requests, the outer-edge passes
// with the spindle steps after each, the inner-edge transfer, the read-back pass and the cache
// series.
#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/screen.h"
#include "gfx/text.h"
#include "hwtest/hwtest.h"
#include "hwtest/hwtest_phases.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "timing/timer.h"

namespace {

// The block requests read at sector 140,000 into a buffer prefilled with 0x55; the highest
// byte that differs from the fill is taken as the end of what the driver delivered.
constexpr uint32_t kBlockSector = 140000;
constexpr uint8_t kFill = 0x55;
constexpr uint16_t kFillBytes = 65501;
constexpr uint16_t kScanLast32 = 65000;
constexpr uint16_t kScanLast64 = 65500;
constexpr uint16_t kScanFirst = 2;
constexpr uint16_t kShortReadLimit = 65400;
// The 64 KB request's last byte is 35 beyond the last one scanned.
constexpr uint32_t kScanToBlockEnd = 36;

constexpr uint32_t kOuterSector = 295000;
constexpr uint16_t kTransferReadSectors = 16;
constexpr uint8_t kOuterReads = 50;
constexpr uint8_t kInnerReads = 50;
// 50 reads of 16 sectors are 1,600 KB; times are in hundredths.
constexpr uint32_t kPassNumerator = 160000;
constexpr uint32_t kStepSectors = 128;
constexpr uint8_t kStepGroupReads = 4;

constexpr uint8_t kReadBackReads = 25;
constexpr uint32_t kReadBackNumerator = 80000;
constexpr uint8_t kCacheRepetitions = 12;
// A cache rate must beat the outer-edge rate by more than this to count as a cache.
constexpr uint16_t kCacheMargin = 50;

// Returns the index of the highest byte from last down to first that differs from the fill,
// or -1 when all of them are still the fill.
int32_t HighestChanged(uint16_t last) {
    for (int32_t i = last; i >= kScanFirst; --i) {
        if (TransferBuffer[i] != kFill) {
            return i;
        }
    }
    return -1;
}

void Prefill() {
    std::memset(TransferBuffer, kFill, kFillBytes);
}

// The reads of the steps and of the transfer runs: 16 sectors on a CD, 32 on a DVD or a BD.
uint16_t TransferSectors() {
    return HwResults.scale.transferSectors;
}
// The reads of a timed run that read as much as cdReads reads of 16 sectors on a CD, on the
// medium's scale.
uint32_t RunReads(uint32_t cdReads) {
    return cdReads * HwResults.scale.runFactor * kTransferReadSectors / TransferSectors();
}

// Four reads of the transfer size from first (16 sectors on a CD, 32 on a DVD or a BD); the
// sum of their codes.
int16_t ReadGroup(uint32_t first) {
    const uint16_t n = TransferSectors();
    int16_t sum = 0;
    for (uint8_t i = 0; i < kStepGroupReads; ++i) {
        sum = static_cast<int16_t>(sum + MeasuredRead(first + uint32_t{i} * n, n));
    }
    return sum;
}

// The twelve spindle steps after the head came back to the start: 128 consecutive sectors
// each on a CD (stepFactor times that on a DVD or a BD), timed from the end of the seek back.
bool SpindleSteps(uint8_t pass, uint32_t previous) {
    const uint32_t stepSectors = kStepSectors * HwResults.scale.stepFactor;
    const uint32_t groupSectors = uint32_t{kStepGroupReads} * TransferSectors();
    for (uint8_t k = 0; k < kSpindleSteps; ++k) {
        const uint32_t base = StartSector() + stepSectors * k;
        uint32_t group = base;
        for (; group < base + stepSectors; group += groupSectors) {
            if (ReadGroup(group) != 0) {
                FailTest(kRowTransMin, kBadDiskText, group);
                return false;
            }
        }
        const uint32_t t = ClockTicks();
        HwResults.StepTime[k][pass] = static_cast<uint16_t>(t - previous);
        previous = t;
        PrintAt(kSectorX, kRowTransMin, "%lu", static_cast<unsigned long>(group - groupSectors));
    }
    return true;
}

struct CacheStep {
    uint32_t firstSector;
    uint16_t sectorsPerRead;
    uint8_t reads;
    uint32_t numerator;  // 1,250 per KB of one repetition, for twelve repetitions
    uint16_t kb;
    const char* rateText;
    const char* errorText;
    const char* foundText;
};
const CacheStep kCacheTable[kCacheSteps] = {
    {290000, 4, 1, 10000, 8, "%s%u Kb/s       ", kBadDiskText, "FOUND 8K CACHE"},
    {285000, 8, 1, 20000, 16, "%s%u Kb/s ", kBadDiskText, "FOUND 16K CACHE"},
    {280000, 16, 1, 40000, 32, "%s%u Kb/s ", kUnusableDiskText, "FOUND 32K CACHE"},
    {275000, 16, 2, 80000, 64, "%s%u Kb/s ", kUnusableDiskText, "FOUND 64K CACHE"},
    {270000, 16, 4, 160000, 128, "%s%u Kb/s ", kUnusableDiskText, "FOUND 128K CACHE"},
    {265000, 16, 8, 320000, 256, "%s%u Kb/s ", kUnusableDiskText, "FOUND 256K OR MORE"},
};

// A cache step's repetitions (twelve on a CD) and its numerator for them.
uint32_t CacheRepetitions() {
    return uint32_t{kCacheRepetitions} * HwResults.scale.runFactor;
}
uint32_t CacheNumerator(uint8_t step) {
    return kCacheTable[step].numerator * HwResults.scale.runFactor;
}

// The rate of a cache step had its series taken one clock step less (faster) or more (slower).
uint32_t RateOneStepFaster(uint8_t step) {
    const uint32_t ticks = HwResults.CacheTicks[step];
    return CacheNumerator(step) / (ticks > 1 ? ticks - 1 : 1);
}
uint32_t RateOneStepSlower(uint8_t step) {
    const uint32_t ticks = HwResults.CacheTicks[step];
    return CacheNumerator(step) / ((ticks == 0 ? 1 : ticks) + 1);
}

// A slower rate of a larger step that one clock step of either series would make as fast as
// the best one.
bool WithinOneClockStep(uint8_t step, uint8_t bestStep) {
    const uint32_t* r = HwResults.CacheRate;
    return RateOneStepFaster(step) >= r[bestStep] || RateOneStepSlower(bestStep) <= r[step];
}

// 50 reads of 16 sectors are 1,600 KB on a CD, times the run's scale on a DVD or a BD.
uint32_t PassNumerator() {
    return kPassNumerator * HwResults.scale.runFactor;
}

// Where the places of a CD lie on the disc's own medium, for the disc in the drive.
uint32_t BlockSector() {
    return SameRadiusSector(kBlockSector, DiscInfo.Medium);
}
uint32_t OuterSector() {
    return SameRadiusSector(kOuterSector, DiscInfo.Medium);
}

// The area of the spiral that one sector takes, in square millimetres: its length along the
// track (the 1x velocity over the sectors a second of 1x) times the track pitch.
double SectorAreaMm2(const pc::MediumFacts& facts) {
    const double sectorsPerSecond = static_cast<double>(facts.rate1xBytesPerSecond) / 2048.0;
    return facts.velocityMps * 1000.0 / sectorsPerSecond * facts.trackPitchUm / 1000.0;
}

// A CD's sector 0 follows 150 sectors of lead-in from the inner edge of its program area.
constexpr double kCdLeadInSectors = 150.0;

// The timed runs read this many times the sectors of a spindle step's scale.
constexpr uint32_t kRunsPerStepScale = 2;
constexpr uint16_t kMediaTransferSectors = 32;

}  // namespace

uint32_t MediumScale::ScaledKbs(uint32_t cdKbs) const {
    const uint64_t cdRate = pc::FactsOf(pc::MediumKind::Cd).rate1xBytesPerSecond;
    // A CD's KB/s times at most 30 (a BD's 1x over a CD's): far below 2^32 for the rates that
    // are scaled.
    return static_cast<uint32_t>(uint64_t{cdKbs} * rate1xBytesPerSecond / cdRate);
}

MediumScale ScaleOf(const pc::Medium& medium) {
    MediumScale scale;
    if (medium.kind == pc::MediumKind::Cd) {
        return scale;
    }
    scale.cd = false;
    const uint64_t cdRate = pc::FactsOf(pc::MediumKind::Cd).rate1xBytesPerSecond;
    scale.rate1xBytesPerSecond = medium.Facts().rate1xBytesPerSecond;
    // 10 on a DVD, 30 on a BD.
    scale.stepFactor = static_cast<uint32_t>((scale.rate1xBytesPerSecond + cdRate - 1) / cdRate);
    scale.runFactor = kRunsPerStepScale * scale.stepFactor;
    scale.transferSectors = kMediaTransferSectors;
    scale.rateLimit = UINT32_MAX;
    return scale;
}

uint32_t SameRadiusSector(uint32_t cdSector, const pc::Medium& medium) {
    if (medium.kind == pc::MediumKind::Cd) {
        return cdSector;
    }
    const pc::MediumFacts& cd = pc::FactsOf(pc::MediumKind::Cd);
    const double cdInner = cd.innerRadiusMm;
    const double squaredRadius =
        cdInner * cdInner +
        (static_cast<double>(cdSector) + kCdLeadInSectors) * SectorAreaMm2(cd) / std::numbers::pi;
    const pc::MediumFacts& facts = medium.Facts();
    const double inner = facts.innerRadiusMm;
    const double sectors =
        std::numbers::pi * (squaredRadius - inner * inner) / SectorAreaMm2(facts);
    // On the first layer, at the start of an error-correction block; a sector of a CD's data
    // area lies well inside the data zone of a DVD or a BD, so the figure is positive and far
    // below 2^32.
    const auto sector = static_cast<uint32_t>(sectors);
    return sector - sector % facts.eccBlockSectors;
}

void BlockRead32() {
    Prefill();
    if (MeasuredRead(BlockSector(), kTransferReadSectors) != 0) {
        // The red stays in force for the rows that follow.
        DrawColor = kColorError;
        PrintAt(kResultX, kRowRead32, "ERROR. POSSIBLY BAD DRIVER.");
        ReportDriveFault("ERROR. POSSIBLY BAD DRIVER.");
        return;
    }
    const int32_t last = HighestChanged(kScanLast32);
    if (last < 0) {
        PrintAt(kResultX, kRowRead32, "NOT READED. HARD BUG FOUND!");
        LogPrintf(HardwareLogName, "HARD BUG FOUND: 32K-BLOCK NOT READED");
        ReportDriveFault("HARD BUG FOUND: 32K-BLOCK NOT READED");
        return;
    }
    PrintAt(kResultX, kRowRead32, "OK. REAL READ %u BYTES ", static_cast<unsigned>(last + 1));
    pc::ReportValue(pc::report_keys::kRead32Bytes, last + 1);
}

void BlockRead64() {
    Prefill();
    PrintAt(kResultX, kRowRead64, "TEST. CREATIVE BUG IF CRASH.");
    if (MeasuredRead(BlockSector(), 2 * kTransferReadSectors) != 0) {
        DrawColor = kColorError;
        PrintAt(kResultX, kRowRead64, "ERROR. CREATIVE BUG FOUND! ");
        LogPrintf(HardwareLogName, "CREATIVE BUG FOUND: 64K ERROR READING");
        ReportDriveFault("CREATIVE BUG FOUND: 64K ERROR READING");
        return;
    }
    const int32_t last = HighestChanged(kScanLast64);
    if (last < 0) {
        PrintAt(kResultX, kRowRead64, "NOT READED. CREATIVE BUG FOUND!");
        LogPrintf(HardwareLogName, "CREATIVE BUG FOUND: 64K NOT READED");
        ReportDriveFault("CREATIVE BUG FOUND: 64K NOT READED");
    } else if (last <= kShortReadLimit) {
        PrintAt(kResultX, kRowRead64, "SHORT READ. CREATIVE BUG FOUND!");
        LogPrintf(HardwareLogName, "CREATIVE BUG FOUND: 64K SHORT READING");
        ReportDriveFault("CREATIVE BUG FOUND: 64K SHORT READING");
    } else {
        PrintAt(kResultX, kRowRead64, "OK. REAL READ %lu BYTES    ",
                static_cast<unsigned long>(static_cast<uint32_t>(last) + kScanToBlockEnd));
        pc::ReportValue(pc::report_keys::kRead64Bytes,
                        static_cast<uint32_t>(last) + kScanToBlockEnd);
        LogPrintf(HardwareLogName, "CREATIVE BUG NOT FOUND.");
    }
}

bool OuterPasses() {
    for (uint8_t pass = 0; pass < kOuterPasses; ++pass) {
        PrintAt(kResultX, kRowTransMin, "                              ");
        PrintAt(kResultX, kRowTransMax, "READ SECTOR:                  ");
        const uint32_t outer = OuterSector();
        MoveHead(outer);
        const uint32_t t0 = ClockTicks();
        for (uint32_t k = 1; k <= RunReads(kOuterReads); ++k) {
            const uint32_t s = outer + uint32_t{TransferSectors()} * k;
            if (MeasuredRead(s, TransferSectors()) != 0) {
                FailTest(kRowTransMax, kBadDiskText, s);
                return false;
            }
            PrintAt(kSectorX, kRowTransMax, "%lu", static_cast<unsigned long>(s));
        }
        // The pass time is kept in 16 bits, as the drive's figures are.
        HwResults.OuterPassTime[pass] = static_cast<uint16_t>(ClockTicks() - t0);
        const MeasuredRate rate = RateOf(PassNumerator(), HwResults.OuterPassTime[pass]);
        HwResults.OuterRate[pass] = rate.kbs;
        PrintAt(kResultX, kRowTransMax, "MAX RADIUS TRANSFER %s%u Kb/s", rate.Prefix(),
                unsigned{rate.kbs});
        LogPrintf(HardwareLogName, "MAXIMAL RADIUS TRACK: PASS %u TRANSFER %s%u Kb/s",
                  unsigned{pass} + 1u, rate.Prefix(), unsigned{rate.kbs});
        pc::ReportValue(pc::report_keys::kOuterPassKbs, rate.kbs);

        PrintAt(kResultX, kRowTransMin, "READ SECTOR:                 ");
        const uint32_t ta = ClockTicks();
        MoveHead(StartSector());
        const uint32_t tb = ClockTicks();
        HwResults.SeekBackTime[pass] = static_cast<uint16_t>(tb - ta);
        if (!SpindleSteps(pass, tb)) {
            return false;
        }
    }
    // The sum is taken in 64 bits: three rates near the limit would wrap it.
    uint64_t sum = 0;
    for (const uint32_t rate : HwResults.OuterRate) {
        sum += rate;
    }
    // The mean of three rates of 32 bits fits in 32 bits.
    HwResults.OuterRateAvg = static_cast<uint32_t>(sum / kOuterPasses);
    PrintAt(kResultX, kRowTransMax, "MAX RADIUS TRANSFER %u Kb/s",
            unsigned{HwResults.OuterRateAvg});
    LogPrintf(HardwareLogName, "MAXIMAL RADIUS TRACK: AVERAGE TRANSFER %u Kb/s",
              unsigned{HwResults.OuterRateAvg});
    pc::ReportValue(pc::report_keys::kOuterKbs, HwResults.OuterRateAvg);
    return true;
}

bool InnerTransfer() {
    PrintAt(kResultX, kRowTransMin, "READ SECTOR:         ");
    MoveHead(StartSector());
    const uint32_t t0 = ClockTicks();
    for (uint32_t k = 0; k < RunReads(kInnerReads); ++k) {
        const uint32_t s = StartSector() + uint32_t{TransferSectors()} * k;
        if (MeasuredRead(s, TransferSectors()) != 0) {
            FailTest(kRowTransMin, kBadDiskText, s);
            return false;
        }
        PrintAt(kSectorX, kRowTransMin, "%lu", static_cast<unsigned long>(s));
    }
    const MeasuredRate rate = RateOf(PassNumerator(), ClockTicks() - t0);
    HwResults.InnerRate = rate.kbs;
    PrintAt(kResultX, kRowTransMin, "MIN RADIUS TRANSFER %s%u Kb/s", rate.Prefix(),
            unsigned{rate.kbs});
    LogPrintf(HardwareLogName, "MINIMAL RADIUS TRACK: AVERAGE TRANSFER %s%u Kb/s", rate.Prefix(),
              unsigned{rate.kbs});
    pc::ReportValue(pc::report_keys::kInnerKbs, rate.kbs);
    return true;
}

bool ReadBack() {
    PrintAt(kResultX, kRowTransBack, "READ SECTOR:");
    MoveHead(OuterSector());
    const uint32_t t0 = ClockTicks();
    uint32_t s = OuterSector();
    // Each read starts on the last sector of the one before.
    const uint32_t stride = TransferSectors() - 1u;
    for (uint32_t k = 0; k < RunReads(kReadBackReads); ++k) {
        s += stride;
        if (MeasuredRead(s, TransferSectors()) != 0) {
            FailTest(kRowTransBack, kBadDiskText, s);
            return false;
        }
        PrintAt(kSectorX, kRowTransBack, "%lu", static_cast<unsigned long>(s));
    }
    const MeasuredRate rate =
        RateOf(kReadBackNumerator * HwResults.scale.runFactor, ClockTicks() - t0);
    HwResults.ReadBackRate = rate.kbs;
    PrintAt(kResultX, kRowTransBack, "READ-BACK TRANSFER %s%u Kb/s", rate.Prefix(),
            unsigned{rate.kbs});
    LogPrintf(HardwareLogName, "READ-BACK TRANSFER %s%u Kb/s", rate.Prefix(), unsigned{rate.kbs});
    pc::ReportValue(pc::report_keys::kReadBackKbs, rate.kbs);
    // Twice the rate in 64 bits, so that a large rate cannot wrap to a small one. A read-back
    // run within one clock step was at least as fast as its bound: at twice the bound it
    // holds up with the outer edge (a source that answers at once, whose runs all are bounds).
    const uint64_t twiceReadBack = 2 * uint64_t{HwResults.ReadBackRate};
    const uint64_t outer = HwResults.OuterRateAvg;
    if (outer < twiceReadBack || (rate.lowerBound && outer == twiceReadBack)) {
        PrintAt(kResultX, kRowReadBack, "ADVANCED READ-BACK FEATURE FOUND");
        LogPrintf(HardwareLogName, "ADVANCED READ-BACK FEATURE BUFFER FOUND!");
    } else {
        PrintAt(kResultX, kRowReadBack, "READ-BACK BUFFER NOT SUPPORTED");
        LogPrintf(HardwareLogName, "ADVANCED READ-BACK FEATURE BUFFER NOT SUPPORTED.");
    }
    return true;
}

bool CacheSeries() {
    PrintAt(kResultX, kRowCache, "CACHE TEST...");
    for (uint8_t step = 0; step < kCacheSteps; ++step) {
        const CacheStep& c = kCacheTable[step];
        const auto row = static_cast<uint16_t>(kRowCache + kRowPitch * step);
        const uint32_t first = SameRadiusSector(c.firstSector, DiscInfo.Medium);
        const uint32_t t0 = ClockTicks();
        for (uint32_t repetition = 0; repetition < CacheRepetitions(); ++repetition) {
            int16_t sum = 0;
            for (uint8_t i = 0; i < c.reads; ++i) {
                sum = static_cast<int16_t>(
                    sum + MeasuredRead(first + uint32_t{i} * c.sectorsPerRead, c.sectorsPerRead));
            }
            if (sum != 0) {
                FailTest(row, c.errorText, first);
                return false;
            }
        }
        const uint32_t ticks = ClockTicks() - t0;
        const MeasuredRate rate = RateOf(CacheNumerator(step), ticks);
        HwResults.CacheRate[step] = rate.kbs;
        // Twelve repetitions of at most 256 KB (720 on a BD, from the drive's buffer) take far
        // less than 655 s.
        HwResults.CacheTicks[step] = static_cast<uint16_t>(ticks);
        PrintAt(kResultX, row, c.rateText, rate.Prefix(), unsigned{rate.kbs});
    }
    ReportCache();
    return true;
}

void ReportCache() {
    const uint32_t* r = HwResults.CacheRate;
    LogPrintf(HardwareLogName, "CACHE TEST: %u, %u, %u, %u, %u, %u Kb/s ", unsigned{r[0]},
              unsigned{r[1]}, unsigned{r[2]}, unsigned{r[3]}, unsigned{r[4]}, unsigned{r[5]});
    for (uint8_t step = 0; step < kCacheSteps; ++step) {
        pc::ReportValue(pc::report_keys::kCacheKbs, r[step]);
    }

    // The fastest rate, and the largest size whose rate comes within one clock step of it:
    // rates that the clock cannot tell apart mean that both blocks came from the buffer, and
    // the buffer holds the larger one.
    uint32_t best = 0;
    uint8_t bestStep = 0;
    HwResults.CacheSizeKb = 0;
    for (uint8_t step = 0; step < kCacheSteps; ++step) {
        if (r[step] > best) {
            best = r[step];
            bestStep = step;
            HwResults.CacheSizeKb = kCacheTable[step].kb;
        } else if (best != 0 && WithinOneClockStep(step, bestStep)) {
            bestStep = step;
            HwResults.CacheSizeKb = kCacheTable[step].kb;
        }
    }
    // The margin (50 KB/s on a CD, the same multiple of the medium's 1x on a DVD or a BD) is
    // added in 64 bits, so that a reference speed near the limit cannot wrap.
    // On a DVD or a BD a source whose outer passes took no more than a clock step each (an
    // image that answers at once) gives rates the clock cannot tell apart: no cache is found.
    bool timed = HwResults.scale.Cd();
    for (const uint16_t ticks : HwResults.OuterPassTime) {
        timed = timed || ticks > 1;
    }
    if (timed &&
        uint64_t{HwResults.OuterRateAvg} + HwResults.scale.ScaledKbs(kCacheMargin) < best) {
        LogPrintf(HardwareLogName, "FOUND CACHE SIZE: %u Kb", unsigned{HwResults.CacheSizeKb});
        pc::ReportValue(pc::report_keys::kCacheSizeKb, HwResults.CacheSizeKb);
        PrintAt(kFindingX, static_cast<uint16_t>(kRowCache + kRowPitch * bestStep), "%s",
                kCacheTable[bestStep].foundText);
    } else {
        for (uint8_t step = 0; step < kCacheSteps; ++step) {
            PrintAt(kFindingX, static_cast<uint16_t>(kRowCache + kRowPitch * step),
                    "CACHE NOT FOUND!");
        }
        LogPrintf(HardwareLogName, "INTERNAL/EXTERNAL CACHE NOT FOUND!");
    }
}
