#include "surface/passes.h"

#include "cdrom/cdrom.h"
#include "disc/disc_explore.h"
#include "disc/disc_info.h"
#include "disc/disc_panel.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "surface/scan.h"
#include "tester/driver_quirk.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"

namespace {

constexpr uint16_t kSectorFieldOffset = 198;
constexpr uint16_t kErrorFieldOffset = 450;
constexpr uint16_t kWalkerRaise = 30;
constexpr uint8_t kFlushColor = 48;
constexpr uint8_t kSkyBlue = 208;
constexpr uint16_t kLeadoutBack = 32;
constexpr uint16_t kLeadoutSectors = 30;
// Statistics are taken only from a pass with more steps than these.
constexpr uint16_t kFlushStatisticsSteps = 20;
constexpr uint16_t kSampleStatisticsSteps = 50;
// EXPLORE's chunks hold about 66,000 bytes whatever the sector size.
constexpr int32_t kExploreChunkBytes = 66000;
// The most a JAMMER probe reads: six samples of two sectors.
constexpr uint16_t kJammerSampleSectors = 12;

// The sectors from start to end; a range whose end lies before its start is empty, so that a
// disc measured smaller than two chunks gets no scan rather than one over a wrapped count.
uint32_t RangeSectors(uint32_t start, uint32_t end) {
    return end > start ? end - start : 0;
}

// The pass label, and the sector field cleared.
void CommonStart(const char* label) {
    TextOpaque = 1;
    TextBackColor = 220;
    DrawColor = 112;
    PrintAt(StatusX, StatusY, "%s", label);
    PrintAt(static_cast<uint16_t>(StatusX + kSectorFieldOffset), StatusY, "           ");
}

// The two phases of SMART and EXPLORE: the last 626 chunks read whole, then the rest of the
// disc sampled by WALKER.
void TwoPhases(uint32_t firstSector, uint32_t lastChunk) {
    SplitSector = lastChunk - GraphSteps * ChunkSectors;
    FlushSteps = FlushPass(SplitSector, lastChunk);
    if (FlushSteps > kFlushStatisticsSteps) {
        ComputeStatistics(FlushSteps, ScanSeconds);
    }
    FirstPhaseSeconds = ScanSeconds;
    PassColor = kSkyBlue;
    WalkerSteps = WalkerPass(firstSector, SplitSector);
}

// The plan's first log line, which the run's report keeps as its plan.
void LogPlanName(const char* name) {
    LogPrintf(TestLogName, "%s", name);
    pc::ReportText(pc::report_keys::kPlan, name);
}

}  // namespace

uint16_t FlushPass(uint32_t start, uint32_t end) {
    // The low 16 bits of the chunk count are the step count.
    const auto n = static_cast<uint16_t>(RangeSectors(start, end) / ChunkSectors);
    GraphBaseline = GraphBase;
    CommonStart("TEST: FLUSH   SECTOR:");
    BarColor = kFlushColor;
    pc::ReportPassBegins("FLUSH", start, end, ChunkSectors, ChunkSectors, n);
    const uint16_t result = ScanRange(start, ChunkSectors, ChunkSectors, n);
    pc::ReportPassEnds(result, ScanSeconds);
    FlushStop = LastScan.Stop;
    TextBackColor = 220;
    return result;
}

uint16_t WalkerPass(uint32_t start, uint32_t end) {
    const auto step = static_cast<uint16_t>(RangeSectors(start, end) / GraphSteps);
    const auto count = static_cast<uint16_t>((ChunkSectors < step ? ChunkSectors : step) / 3);
    CommonStart("TEST: WALKER  SECTOR:");
    GraphBaseline = static_cast<uint16_t>(GraphBase - kWalkerRaise);
    BarColor = PassColor;
    pc::ReportPassBegins("WALKER", start, end, step, count, static_cast<uint16_t>(GraphSteps));
    const uint16_t result = ScanRange(start, step, count, static_cast<uint16_t>(GraphSteps));
    pc::ReportPassEnds(result, ScanSeconds);
    WalkerStop = LastScan.Stop;
    TextBackColor = 220;
    return result;
}

uint16_t JammerPass(uint32_t start, uint32_t end) {
    const auto step = static_cast<uint16_t>(RangeSectors(start, end) / GraphSteps);
    CommonStart("TEST: JAMMER  SECTOR:");
    GraphBaseline = GraphBase;
    BarColor = PassColor;
    pc::ReportPassBegins("JAMMER", start, end, step, kJammerSampleSectors,
                         static_cast<uint16_t>(GraphSteps));
    const uint16_t result = ScanProbes(start, step, static_cast<uint16_t>(GraphSteps));
    pc::ReportPassEnds(result, ScanSeconds);
    JammerStop = LastScan.Stop;
    TextBackColor = 220;
    return result;
}

void LeadoutPass(uint32_t lastChunk) {
    TextOpaque = 0;
    TextBackColor = 220;
    DrawColor = 112;
    PrintAt(StatusX, StatusY, "TEST: LEADOUT SECTOR:");
    PrintAt(static_cast<uint16_t>(StatusX + kSectorFieldOffset), StatusY, "           ");
    // A disc of fewer than 64 sectors has no room for the read before its end: it starts at
    // sector 0 rather than at a wrapped sector number far beyond the disc.
    const uint32_t first = lastChunk > kLeadoutBack ? lastChunk - kLeadoutBack : 0;
    const int16_t e = AbsRead(CdDrive, first, kLeadoutSectors, TransferBuffer);
    MousePoll();
    if (e == kCdNotReady) {
        ++FatalErrors;
        DrawColor = 32;
        PrintAt(16, 40, "LEADOUT: ERROR");
        LogPrintf(TestLogName, "LEADOUT: ERROR FOUND");
        pc::ReportText(pc::report_keys::kLeadout, "ERROR");
        PrintAt(static_cast<uint16_t>(StatusX + kErrorFieldOffset), StatusY, "ERRORS:%d",
                FatalErrors);
    } else {
        LogPrintf(TestLogName, "LEADOUT: OK");
        pc::ReportText(pc::report_keys::kLeadout, "OK");
        DrawColor = 112;
        PrintAt(16, 40, "LEADOUT: OK");
    }
    TextBackColor = 220;
}

void ComputeStatistics(uint16_t steps, uint16_t seconds) {
    ReadKb = (static_cast<uint32_t>(steps) * ChunkSectors * DiscInfo.SectorBytes) >> 10;
    RateKbs = seconds != 0 ? ReadKb / seconds : 0;
    // Percentages in 16 bits: the product keeps its low 16 bits.
    UnstablePercent = static_cast<uint16_t>(static_cast<uint16_t>(UnstableTracks * 100u) / steps);
    ErrorPercent = static_cast<uint16_t>(static_cast<uint16_t>(FatalErrors * 100u) / steps);
}

void FastPlan(uint32_t lastChunk) {
    LogPlanName("FAST MODE - one pass quick test");
    DiscInfoPanel(DiscInfo);
    LeadoutPass(lastChunk);
    lastChunk = DiscInfo.DiscSectors - ChunkSectors;
    PassColor = kSkyBlue;
    WalkerSteps = WalkerPass(DriverQuirk, lastChunk);
    if (WalkerSteps > kSampleStatisticsSteps) {
        ComputeStatistics(WalkerSteps, ScanSeconds);
    }
    RateKbs = 0;  // a sampling pass has no transfer rate
}

void FullPlan(uint32_t lastChunk) {
    LogPlanName("FULL MODE - one pass torough test");
    DiscInfoPanel(DiscInfo);
    LeadoutPass(lastChunk);
    lastChunk = DiscInfo.DiscSectors - ChunkSectors;
    PassColor = kSkyBlue;
    JammerSteps = JammerPass(DriverQuirk, lastChunk);
    if (JammerSteps > kSampleStatisticsSteps) {
        ComputeStatistics(JammerSteps, ScanSeconds);
    }
    RateKbs = 0;
}

void SmartPlan(uint32_t lastChunk) {
    LogPlanName("SMART MODE - standard 2-phase test");
    DiscInfoPanel(DiscInfo);
    LeadoutPass(lastChunk);
    TextBackColor = 220;
    if (DiscSteps > GraphSteps) {
        TwoPhases(DriverQuirk, lastChunk);
        return;
    }
    LogPlanName("Small CD - standard one pass test");
    FlushSteps = FlushPass(DriverQuirk, DiscInfo.DiscSectors);
    ExpectedSteps = static_cast<uint16_t>(DiscSteps);  // at most 626 here
    if (FlushSteps > kFlushStatisticsSteps) {
        ComputeStatistics(FlushSteps, ScanSeconds);
    }
}

void ExplorePlan(uint32_t lastChunk) {
    LogPlanName("EXPLORE MODE - 2-phase test for strange disks");
    DiscExplore(DiscInfo);
    if (DriverQuirk == kQuirkNone) {
        LeadoutPass(lastChunk);  // where the descriptor said the disc ends
    } else {
        DrawColor = 32;
        PrintAt(16, 40, "LEADOUT: Not Tested");
    }
    ChunkSectors = static_cast<uint16_t>(kExploreChunkBytes / DiscInfo.SectorBytes);
    // A disc measured smaller than one chunk has no last chunk to read up to: its range is
    // empty rather than a wrapped one that runs off the end of the disc.
    lastChunk = DiscInfo.DiscSectors > ChunkSectors ? DiscInfo.DiscSectors - ChunkSectors : 0;
    DiscSteps = lastChunk / ChunkSectors;
    TextBackColor = 220;
    if (DiscSteps > GraphSteps) {
        TwoPhases(DriverQuirk, lastChunk);
        return;
    }
    FlushSteps = FlushPass(DriverQuirk, lastChunk);
    ExpectedSteps = static_cast<uint16_t>(DiscSteps);  // at most 626 here
    if (FlushSteps > kFlushStatisticsSteps) {
        ComputeStatistics(FlushSteps, ScanSeconds);
    }
}
