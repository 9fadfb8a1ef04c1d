// The hardware test's window, its refusals, the log header, the rules every phase shares, and
// the sequential and random seek series.
#include <algorithm>
#include <cstring>

#include "cdrom/cdrom.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "hwtest/hwtest.h"
#include "hwtest/hwtest_phases.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "surface/test_screen.h"
#include "tester/driver_quirk.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"
#include "timing/timer.h"

namespace {

// The run-time's generator: s = s x 22,695,477 + 1, yielding bits 16 to 30.
constexpr uint32_t kRandomMultiplier = 22695477;
uint32_t RandomState = 1;

uint16_t NextRandom() {
    RandomState = RandomState * kRandomMultiplier + 1;  // wraps modulo 2^32 on purpose
    return static_cast<uint16_t>((RandomState >> 16) & 0x7FFF);
}

// The disc must be nearly full: the series read at fixed sectors up to 300,000 (on a DVD or a
// BD at the same radius, and the disc must reach as far).
constexpr uint32_t kSmallestHardwareDisc = 302000;
constexpr uint16_t kRequiredSectorBytes = 2048;
constexpr uint32_t kSeriesEnd = 300000;
constexpr uint32_t kSequentialStride = 2000;
constexpr uint8_t kRandomReads = 50;
constexpr int16_t kRandomSlots = 1000;
constexpr uint32_t kRandomStride = 300;
// A difference in hundredths over 150 (50) reads, divided by 15 (5), is the mean time of one
// read in milliseconds.
constexpr uint32_t kSequentialDivisor = 15;
constexpr uint32_t kRandomDivisor = 5;
constexpr uint8_t kQuirkOs2Last = 10;

constexpr uint8_t kBoxWidth = 60;
constexpr char kBoxHorizontal = '\304';

const char* const kRowLabels[] = {
    "CD SIZE :", "SEQUENCE:", "TRUE AVG:", "READ 32K:", "READ 64K:", "TRANS MX:", "TRANS MN:",
    "TRANS BK:", "READBACK:", "CACHE 8K:", "     16K:", "     32K:", "     64K:", "    128K:",
    "    256K:", "HEAD STB:", "ACCEL SP:", "ADV SYNC:", "MECHANIC:",
};
constexpr uint16_t kLabelX = 120;

void DrawHardwareWindow() {
    MouseHide();
    DrawColor = 112;
    TextBackColor = 223;
    DrawWindow(105, 80, 430, 388, "HARDWARE COMPATIBILITY TEST");
    uint16_t y = kRowSize;
    for (const char* label : kRowLabels) {
        PrintAt(kLabelX, y, "%s", label);
        y = static_cast<uint16_t>(y + kRowPitch);
    }
    MouseShow();
    MousePoll();
}

void ShowRefusal(const char* first, const char* second, const char* third) {
    pc::ReportText(pc::report_keys::kRefused, first);
    DrawColor = kColorError;
    PrintAt(kResultX, kRowSize, "%s", first);
    PrintAt(kResultX, kRowSequence, "%s", second);
    PrintAt(kResultX, kRowRandom, "%s", third);
}

// True when the test refuses to run; nothing is logged then.
bool Refused(const DiscInfoRecord& info) {
    if (DriverQuirk > kQuirkOs2Last && DebugMode == 0) {
        ShowRefusal("WINDOWS-95 DRV BUG DETECTED.", "HARDWARE TEST NOT RECOMMEND!",
                    "PLEASE, READ MANUAL!");
        return true;
    }
    if (DriverQuirk >= 1 && DriverQuirk <= kQuirkOs2Last && DebugMode == 0) {
        ShowRefusal("OS/2 DRIVER PROBLEM DETECTED.", "HARDWARE TEST NOT RECOMMEND!",
                    "PLEASE, READ MANUAL!");
        return true;
    }
    const uint32_t smallest = SameRadiusSector(kSmallestHardwareDisc, info.Medium);
    if (info.SectorBytes != kRequiredSectorBytes || info.DiscSectors <= smallest) {
        DrawColor = kColorError;
        PrintAt(kResultX, kRowSize, "TOO SMALL FOR TESTS (%lu sec) ",
                static_cast<unsigned long>(info.DiscSectors));
        pc::ReportText(pc::report_keys::kRefused, "TOO SMALL FOR TESTS");
        if (info.Medium.kind == pc::MediumKind::Cd) {
            PrintAt(kResultX, kRowSequence, "REQUIRED CD 604MB (302000 sec) OR");
        } else {
            // The same line for the disc's own medium: the sectors that reach the radius of a
            // CD's 302,000, and their size in the CD line's MB of 1,000 KB.
            PrintAt(kResultX, kRowSequence, "REQUIRED %s %luMB (%lu sec) OR",
                    info.Medium.kind == pc::MediumKind::DvdSingle ||
                            info.Medium.kind == pc::MediumKind::DvdDual
                        ? "DVD"
                        : "BD",
                    static_cast<unsigned long>(smallest / 500),
                    static_cast<unsigned long>(smallest));
        }
        PrintAt(kResultX, kRowRandom, "BIGGER. PLEASE, READ MANUAL!");
        return true;
    }
    return false;
}

void LogBoxLine(char left, char right) {
    char line[kBoxWidth + 1];
    line[0] = left;
    std::memset(line + 1, kBoxHorizontal, kBoxWidth - 2);
    line[kBoxWidth - 1] = right;
    line[kBoxWidth] = 0;
    LogPrintf(HardwareLogName, "%s", line);
}

void Header(const DiscInfoRecord& info) {
    PrintAt(kResultX, kRowSize, "OK. SIZE %lu sec ", static_cast<unsigned long>(info.DiscSectors));
    PrintAt(410, kRowSize, "CS:%lu ", static_cast<unsigned long>(info.Checksum));
    LogBoxLine('\332', '\277');
    LogPrintf(HardwareLogName, "\263 %40s - HARDWARE TEST \263", kProgramTitle);
    LogBoxLine('\300', '\331');
    if (DriverQuirk > kQuirkOs2Last) {
        LogPrintf(HardwareLogName, "WINDOWS-95 DRIVER BUG DETECTED! POSSIBLE FALSE RESULTS!");
    }
    if (DriverQuirk >= 1 && DriverQuirk <= kQuirkOs2Last) {
        LogPrintf(HardwareLogName, "OS/2 DRIVER PROBLEM DETECTED! POSSIBLE FALSE RESULTS!");
    }
    if (DriverQuirk == kQuirkNone && DosMajor > 10) {
        LogPrintf(HardwareLogName, "OS/2 MULTITASK DETECTED! POSSIBLE FALSE RESULTS!");
    }
    if (DriverQuirk == kQuirkNone && DosMajor == 7 && DosMinor == 0) {
        LogPrintf(HardwareLogName, "WINDOWS-95 (MSDOS 7.0) DETECTED! POSSIBLE FALSE RESULTS!");
    }
    LogPrintf(HardwareLogName, "FOUND: %lu SECTORS ON TEST DISK",
              static_cast<unsigned long>(info.DiscSectors));
    pc::ReportValue(pc::report_keys::kSectors, info.DiscSectors);
    pc::ReportValue(pc::report_keys::kChecksum, info.Checksum);
    TextOpaque = 1;
    ChunkSectors = static_cast<uint16_t>(66000 / info.SectorBytes);
}

}  // namespace

int16_t Random(int16_t n) {
    return static_cast<int16_t>(int32_t{n} * int32_t{NextRandom()} / 32768);
}

void ResetRandom() {
    RandomState = 1;
}

uint32_t StartSector() {
    return DriverQuirk;
}

int16_t MeasuredRead(uint32_t sector, uint16_t count) {
    MousePoll();
    return AbsRead(CdDrive, sector, count, TransferBuffer);
}

int16_t MoveHead(uint32_t sector) {
    return AbsRead(CdDrive, sector, 1, TransferBuffer);
}

void FailTest(uint16_t row, const char* screenFormat, uint32_t sector) {
    DrawColor = kColorError;
    PrintAt(kResultX, row, screenFormat, static_cast<unsigned long>(sector));
    LogPrintf(HardwareLogName, "TEST FAILED: ERROR IN %lu SECTOR, BAD DISK!",
              static_cast<unsigned long>(sector));
    pc::ReportValue(pc::report_keys::kFailedSector, sector);
}

MeasuredRate RateOf(uint32_t numerator, uint32_t ticks) {
    MeasuredRate rate;
    rate.lowerBound = ticks == 0;
    const uint32_t kbs = numerator / (ticks == 0 ? 1 : ticks);
    rate.kbs = std::min(kbs, HwResults.scale.rateLimit);
    return rate;
}

bool SequentialSeek() {
    const uint32_t t0 = ClockTicks();
    for (uint32_t cd = StartSector(); cd < kSeriesEnd; cd += kSequentialStride) {
        const uint32_t s = SameRadiusSector(cd, DiscInfo.Medium);
        if (MeasuredRead(s, 1) != 0) {
            FailTest(kRowSequence, kBadDiskText, s);
            return false;
        }
        PrintAt(kResultX, kRowSequence, "TEST %6lu SECTOR ", static_cast<unsigned long>(s));
    }
    const uint32_t v = (ClockTicks() - t0) / kSequentialDivisor;
    PrintAt(kResultX, kRowSequence, "OK, SEQUENTIAL SEEK %lu mS", static_cast<unsigned long>(v));
    LogPrintf(HardwareLogName, "WEIGHTED SEQUENTIAL SEEK %lu mS", static_cast<unsigned long>(v));
    pc::ReportValue(pc::report_keys::kSequentialSeekMs, v);
    return true;
}

bool RandomSeek() {
    const uint32_t t0 = ClockTicks();
    for (uint8_t i = 0; i < kRandomReads; ++i) {
        const uint32_t s = SameRadiusSector(
            StartSector() + static_cast<uint32_t>(Random(kRandomSlots)) * kRandomStride,
            DiscInfo.Medium);
        if (MeasuredRead(s, 1) != 0) {
            FailTest(kRowRandom, kBadDiskText, s);
            return false;
        }
        PrintAt(kResultX, kRowRandom, "TEST %6lu SECTOR ", static_cast<unsigned long>(s));
    }
    const uint32_t v = (ClockTicks() - t0) / kRandomDivisor;
    PrintAt(kResultX, kRowRandom, "OK, RANDOM SEEK %lu mS", static_cast<unsigned long>(v));
    LogPrintf(HardwareLogName, "TRUE RANDOM SEEK %lu mS", static_cast<unsigned long>(v));
    pc::ReportValue(pc::report_keys::kRandomSeekMs, v);
    return true;
}

void HardwareTest(const DiscInfoRecord& info) {
    HwResults = HwTestResults{};
    HwResults.scale = ScaleOf(info.Medium);
    DrawHardwareWindow();
    TextOpaque = 0;
    DrawColor = kColorResult;
    if (Refused(info)) {
        return;
    }
    Header(info);
    if (!SequentialSeek() || !RandomSeek()) {
        return;
    }
    BlockRead32();
    BlockRead64();
    if (!OuterPasses() || !InnerTransfer() || !ReadBack() || !CacheSeries()) {
        return;
    }
    HeadFaults(info);
    SpindleEvaluation();
    Verdict();
    SpindleGraph();
}
