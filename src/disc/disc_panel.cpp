/*
 * Shows the disc's identity on screen and sends the same record to the report and the test log.
 * DiscInfoPanel draws the box and its labels, sets the text state, has ShowDiscIdentity fill in
 * the four identity rows, then adds size, sessions and checksum itself. The report values go out
 * from ShowDiscIdentity, so any window that calls it reports them too. The record is only read
 * here, and must have been filled beforehand.
 */
#include "disc/disc_panel.h"

#include "gfx/draw.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/text.h"
#include "pc/report_keys.h"
#include "pc/services.h"
#include "tester/log.h"

// Entry 0 is empty, so RecMonth indexes the table directly and the month 0 of a missing date
// prints as blanks.
const char MonthNames[13][6] = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

uint64_t RoomUsedPercent(const DiscInfoRecord& info) {
    // DiscKb x 100 / capacity is DiscKb / 6,750 exactly on a CD's 675,000 KB; 2 KB a sector.
    const uint64_t capacityKb = info.Medium.Facts().capacitySectors * 2;
    // Multiplying before the single division keeps the precision, and the result rounds down:
    // 674,999 KB of 675,000 give 99. Nothing caps it, so a disc that declares more than its
    // capacity gives more than 100.
    return info.DiscKb * 100 / capacityKb;
}

void ShowDiscIdentity(const DiscInfoRecord& info) {
    pc::ReportText(pc::report_keys::kTitle, info.Title);
    pc::ReportText(pc::report_keys::kMaker, info.Maker);
    pc::ReportText(pc::report_keys::kComments, info.Comments);
    char date[16];
    // Formatted even without a valid date, hence the bound on the month index; the report then
    // gets an empty text instead.
    pc::FormatText(date, sizeof date, "%d-%3s-%d", static_cast<int>(info.RecDay),
                   MonthNames[info.RecMonth < 13 ? info.RecMonth : 0], info.RecYear + 1900);
    pc::ReportText(pc::report_keys::kDate, info.RecYear != 0 ? date : "");
    pc::ReportValue(pc::report_keys::kSectors, info.DiscSectors);
    pc::ReportValue(pc::report_keys::kKb, info.DiscKb);
    pc::ReportValue(pc::report_keys::kSectorBytes, info.SectorBytes);
    pc::ReportValue(pc::report_keys::kRoomUsed, RoomUsedPercent(info));
    // The session count as the panel shows it, from the descriptor's index.
    pc::ReportValue(pc::report_keys::kDescriptor, info.DescriptorIndex);
    pc::ReportValue(pc::report_keys::kSessions, static_cast<uint8_t>(info.DescriptorIndex) + 1);
    pc::ReportValue(pc::report_keys::kChecksum, info.Checksum);
    // ReadDiscInfo leaves a text empty when its first two characters are both blanks or control
    // codes, so testing the first byte is enough.
    if (info.Title[0] != '\0') {
        PrintAt(210, 90, "%32s", info.Title);
        LogPrintf(TestLogName, "CD TITLE: %32s", info.Title);
    } else {
        PrintAt(210, 90, "NONAMED - POSSIBLY PIRATES?");
        LogPrintf(TestLogName, "CD TITLE: NONAMED (PIRATES?)");
    }
    if (info.Maker[0] != '\0') {
        PrintAt(210, 110, "%34s", info.Maker);
        LogPrintf(TestLogName, "CD MAKER: %34s", info.Maker);
    } else {
        PrintAt(210, 110, "UNKNOWN - POSSIBLY PIRATES?");
        LogPrintf(TestLogName, "CD MAKER: UNKNOWN (PIRATES?)");
    }
    if (info.Comments[0] != '\0') {
        PrintAt(210, 130, "%34s", info.Comments);
    } else {
        PrintAt(210, 130, "NO COMMENTS");
    }
    // A year other than 0 means the date passed IsValidRecordingDate, since ReadDiscInfo clears
    // day, month and year together otherwise. The month is then 1 to 12 and indexes the table
    // directly.
    if (info.RecYear != 0) {
        const int year = info.RecYear + 1900;
        PrintAt(210, 150, "%d-%3s-%d", static_cast<int>(info.RecDay), MonthNames[info.RecMonth],
                year);
        LogPrintf(TestLogName, "REC.DATE: %d-%3s-%d", static_cast<int>(info.RecDay),
                  MonthNames[info.RecMonth], year);
    } else {
        PrintAt(210, 150, "BAD DATE - POSSIBLY PIRATES?");
        LogPrintf(TestLogName, "REC.DATE: BAD DATE (PIRATES?)");
    }
}

void DiscInfoPanel(const DiscInfoRecord& info) {
    // Pairs with the MouseShow at the end; a return added in between would leave the pointer
    // hidden.
    MouseHide();
    DrawColor = 112;
    TextBackColor = 223;
    PanelBox(105, 80, 430, 130);
    PrintAt(120, 90, "CD TITLE:");
    PrintAt(120, 110, "CD MAKER:");
    PrintAt(120, 130, "COMMENTS:");
    PrintAt(120, 150, "REC.DATE:");
    PrintAt(120, 170, "CD SIZE :");
    PrintAt(120, 190, "SESSIONS:");
    PrintAt(360, 190, "CS:");

    // The values are printed with TextOpaque off. It ends at 1 whatever it was on entry, and the
    // two colours are not put back.
    TextOpaque = 0;
    DrawColor = 208;
    ShowDiscIdentity(info);
    // The percentage and DiscKb are 64-bit, and a variadic call does not convert them to what %lu
    // expects, so they are cast.
    const auto roomUsed = static_cast<unsigned long>(RoomUsedPercent(info));
    // The percent sign of the room-used figure is a literal one.
    PrintAt(210, 170, "%lu sec (%lu Kb) - %lu%% ", static_cast<unsigned long>(info.DiscSectors),
            static_cast<unsigned long>(info.DiscKb), roomUsed);
    // The session count takes the index as an unsigned byte: an index held as -1 shows 256.
    const int sessions = static_cast<uint8_t>(info.DescriptorIndex) + 1;
    PrintAt(210, 190, "%d ", sessions);
    PrintAt(390, 190, "%lu ", static_cast<unsigned long>(info.Checksum));
    LogPrintf(TestLogName, "CD SIZE : %lu sec (%lu Kb) - %lu%% room used",
              static_cast<unsigned long>(info.DiscSectors), static_cast<unsigned long>(info.DiscKb),
              roomUsed);
    LogPrintf(TestLogName, "SESSIONS: %d ", sessions);
    TextOpaque = 1;
    MouseShow();
}
