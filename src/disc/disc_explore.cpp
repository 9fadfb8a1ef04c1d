#include "disc/disc_explore.h"

#include "cdrom/cdrom.h"
#include "disc/disc_panel.h"
#include "gfx/message.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "tester/driver_quirk.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"

namespace {

constexpr uint16_t kSmallestSectorBytes = 2048;
constexpr uint16_t kLargestSectorBytes = 2389;
constexpr uint16_t kRestoredSectorBytes = 2048;
// FLUSH chunks of about 64 KB whatever the sector size.
constexpr int32_t kChunkBytes = 66000;

constexpr uint32_t kFirstStep = 40000;
// Each overshoot divides the step by this; a probe's three reads lie a sixth of it apart.
constexpr uint32_t kStepDivisor = 5;
constexpr uint32_t kSpreadDivisor = 6;
// With a step this small or smaller the search hands over to the sector-by-sector walk.
constexpr uint32_t kLastSearchStep = 20;

// The ceiling above the last sector of an 80-minute CD.
constexpr uint32_t kCeilingMargin = kExploreCeiling - (80u * 60 * 75 - 1);
constexpr uint8_t kLongestDesignedCdMinutes = 80;

constexpr const char* kUnstableDriverText = "Unstable CD driver! Exit.";

// The classes of the readable zone beyond the declared end, from the longest down.
struct ZoneClass {
    int32_t fromSectors;
    const char* screen;
    const char* log;
};
constexpr ZoneClass kZoneClasses[] = {
    {350, "LONG", "Z-RECORD: LONG"},
    {100, "STANDARD", "Z-RECORD: STANDARD"},
    {20, "SHORT", "Z-RECORD: SHORT"},
    {0, "NONE", "Z-RECORD: NONE FOUND"},
};
constexpr ZoneClass kShortDisc = {0, "BAD!!!", "Z-RECORD: BAD!!!"};

const ZoneClass& ClassOf(int32_t zSectors) {
    for (const ZoneClass& c : kZoneClasses) {
        if (zSectors >= c.fromSectors) {
            return c;
        }
    }
    return kShortDisc;
}

bool SectorReads(uint32_t sector) {
    return AbsRead(CdDrive, sector, 1, TransferBuffer) == 0;
}

// A driver that claims sectors beyond the ceiling cannot be measured; the box ends the
// program.
void UnstableDriver() {
    ShowMessageBox(kUnstableDriverText, kBoxFatal);
}

void ShowSize(uint16_t y, const char* logLabel, const DiscInfoRecord& info) {
    const auto sectors = static_cast<unsigned long>(info.DiscSectors);
    const auto kb = static_cast<unsigned long>(info.DiscKb);
    const auto roomUsed = static_cast<unsigned long>(RoomUsedPercent(info));
    // The percent signs are literal ones, as on the disc panel.
    PrintAt(210, y, "%lu sec (%lu Kb) - %lu%% ", sectors, kb, roomUsed);
    LogPrintf(TestLogName, "%s%lu sec (%lu Kb) - %lu%% room used", logLabel, sectors, kb, roomUsed);
}

}  // namespace

uint32_t ExploreCeiling(const pc::Medium& medium) {
    uint64_t lastSector = 0;
    if (medium.kind == pc::MediumKind::Cd) {
        const uint8_t minutes = pc::CdLengthMinutes(medium.sectors);
        if (minutes <= kLongestDesignedCdMinutes) {
            return kExploreCeiling;
        }
        lastSector = uint64_t{minutes} * 60 * 75 - 1;
    } else {
        lastSector = medium.Facts().capacitySectors - 1;
    }
    // A dual-layer BD's 24 million sectors and the margin stay far below 2^32.
    return static_cast<uint32_t>(lastSector + kFirstStep + kCeilingMargin);
}

void DiscExplore(DiscInfoRecord& info) {
    MouseHide();
    DrawColor = 112;
    TextBackColor = 223;
    DrawWindow(105, 80, 430, 190, "CD EXPLORE");
    PrintAt(120, 90, "CD TITLE:");
    PrintAt(120, 110, "CD MAKER:");
    PrintAt(120, 130, "COMMENTS:");
    PrintAt(120, 150, "REC.DATE:");
    PrintAt(120, 170, "SECT (T):");
    PrintAt(120, 190, "SIZE (T):");
    PrintAt(120, 210, "SIZE (E):");
    PrintAt(120, 230, "Z-RECORD:");
    PrintAt(360, 230, "CS:");

    TextOpaque = 0;
    DrawColor = 208;
    ShowDiscIdentity(info);

    const int declaredBytes = info.SectorBytes;
    if (info.SectorBytes >= kSmallestSectorBytes && info.SectorBytes <= kLargestSectorBytes) {
        PrintAt(210, 170, "%d bytes/sector ", declaredBytes);
        LogPrintf(TestLogName, "SECT (T): %d b/s, accept this size", declaredBytes);
    } else {
        PrintAt(210, 170, "ABNORMAL %d b/s, restore 2048 b/s", declaredBytes);
        LogPrintf(TestLogName, "SECT (T): ABNORMAL %d b/s, ", declaredBytes);
        info.SectorBytes = kRestoredSectorBytes;
        // Two KB a sector.
        info.DiscKb = uint64_t{info.DiscSectors} * 2;
    }
    ShowSize(190, "SIZE (T): ", info);
    PrintAt(390, 230, "%lu ", static_cast<unsigned long>(info.Checksum));
    TextOpaque = 1;

    ChunkSectors = static_cast<uint16_t>(kChunkBytes / static_cast<int32_t>(info.SectorBytes));
    PrintAt(120, 250, "PLEASE WAIT: DETERMINE DATA AREA");

    // The search: probe ever further with one step until a probe finds nothing, then go back
    // to the last good position and probe again from there with a step five times smaller.
    // The probe at the good position is repeated each time; should it fail now, the position
    // goes back a whole step, and below sector 0 it wraps past the ceiling.
    const uint32_t declaredSectors = info.DiscSectors;
    uint32_t step = kFirstStep;
    uint32_t spread = step / kSpreadDivisor;
    uint32_t position = uint32_t{DriverQuirk} + step;
    const uint32_t ceiling = ExploreCeiling(info.Medium);
    for (;;) {
        if (position > ceiling) {
            UnstableDriver();
            return;
        }
        PrintAt(210, 210, "%lu sec ", static_cast<unsigned long>(position));
        if (SectorReads(position) || SectorReads(position + spread) ||
            SectorReads(position + 2 * spread)) {
            position += step;
            continue;
        }
        position -= step;
        if (step <= kLastSearchStep) {
            break;
        }
        step /= kStepDivisor;
        spread = step / kSpreadDivisor;
    }

    // The walk: sector by sector from the last good probe to the first sector that fails.
    // It stops at the ceiling as the search does, for a driver that fails the search's
    // probes but then reads every sector it is asked for.
    PrintAt(120, 250, "PLEASE WAIT: STABILYZE HEAD SYSTEM");
    do {
        ++position;
        if (position > ceiling) {
            UnstableDriver();
            return;
        }
        PrintAt(210, 210, "%lu sec (wait stab) ", static_cast<unsigned long>(position));
    } while (SectorReads(position));
    --position;

    // The zone beyond the declared end counts readable sectors (the last one's number plus
    // 1), so a disc whose data ends exactly where its descriptor says has none. The
    // difference is taken as signed 32 bits.
    const auto zSectors = static_cast<int32_t>(position + 1 - declaredSectors);
    info.DiscSectors = position;
    info.DiscKb = (uint64_t{position} * info.SectorBytes) >> 10;
    ShowSize(210, "SIZE (E): ", info);
    const ZoneClass& zone = ClassOf(zSectors);
    PrintAt(210, 230, "%s", zone.screen);
    LogPrintf(TestLogName, "%s", zone.log);

    // Bring the head back to the middle of the data before the tests; the result does not
    // matter.
    AbsRead(CdDrive, position / 2, 1, TransferBuffer);
    DrawColor = 112;
    PrintAt(120, 250, "PARAMETERS CALCULATED, HEAD SYSTEM STABILYZED");
    MouseShow();
}
