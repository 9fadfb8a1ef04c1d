/*
 * Appends text lines to a log file and collects the bad zones of a disc until WriteZoneList prints
 * them. Output passes through OpenLog, WriteLine and CloseLog, and whoever gets a handle from
 * OpenLog has to close it. A log that cannot be opened or written costs the call one message box.
 * Zones pile up in the shared ZoneList until ClearZoneList empties it.
 */
#include "tester/log.h"

#include <cstdarg>
#include <cstring>

#include "gfx/message.h"
#include "pc/report_keys.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kLineBufferBytes = 140;
constexpr char kCrLf[] = "\r\n";
constexpr const char* kProgramTitle = "TREVIK V3.00a by MORVAL";

// Code page 437 box-drawing bytes.
enum : uint8_t {
    kDoubleTopLeft = 0xC9,
    kDoubleHorizontal = 0xCD,
    kDoubleTopRight = 0xBB,
    kDoubleVertical = 0xBA,
    kTeeRightSingle = 0xC7,
    kSingleHorizontal = 0xC4,
    kTeeLeftSingle = 0xB6,
    kDoubleBottomLeft = 0xC8,
    kDoubleBottomRight = 0xBC,
};

constexpr const char* kLogLostText = "Log file not found...";

// A negative handle means the box has already been shown and there is nothing to close, so callers
// just return.
int16_t OpenLog(const char* logName) {
    const int16_t handle = pc::FileOpen(logName, pc::FileMode::Append);
    if (handle < 0) {
        ShowMessageBox(kLogLostText, kBoxError);
    }
    return handle;
}

// Appends one line. A failed or short write (a full disk) is a lost log, as one that cannot
// be opened is: the file is cut back to where the line began, so no half line stays, and
// the caller closes it and shows the box.
bool WriteLine(int16_t handle, const char* text, uint16_t length) {
    // This offset is where a failed line gets cut off again; if the seek itself fails it is
    // negative and the cut is skipped.
    const int32_t lineStart = pc::FileSeek(handle, 0, pc::SeekOrigin::End);
    // An empty line skips the text write and gets only its CR LF. A count below the length asked
    // for is a failure too.
    const bool written = (length == 0 || pc::FileWrite(handle, text, length) == length) &&
                         pc::FileWrite(handle, kCrLf, 2) == 2;
    if (!written && lineStart >= 0 &&
        pc::FileSeek(handle, lineStart, pc::SeekOrigin::Start) == lineStart) {
        // A DOS write of zero bytes ends the file at the current position, so the seek back must
        // have landed on lineStart first.
        pc::FileWrite(handle, nullptr, 0);
    }
    return written;
}

// Closes the log; after a lost line, says so with the box.
void CloseLog(int16_t handle, bool written) {
    // The file is closed before the box goes up, so the handle is not held while the message
    // shows.
    pc::FileClose(handle);
    if (!written) {
        ShowMessageBox(kLogLostText, kBoxError);
    }
}

// A box line: first byte, 53 fill bytes, last byte.
void BoxLine(char* line, uint8_t first, uint8_t fill, uint8_t last) {
    // The line takes 55 characters and a NUL at index 55, so the caller's buffer needs at least 56
    // bytes.
    line[0] = static_cast<char>(first);
    std::memset(line + 1, fill, 53);
    line[54] = static_cast<char>(last);
    line[55] = '\0';
}

}  // namespace

// Returns the length without the CR LF, or -1 if the line was lost. The text is formatted into 140
// bytes, NUL included, and goes to pc::ReportLogLine only once it has been written to the file.
int16_t LogPrintf(const char* logName, const char* format, ...) {
    const int16_t handle = OpenLog(logName);
    if (handle < 0) {
        return -1;
    }
    char line[kLineBufferBytes];
    va_list args;
    va_start(args, format);
    pc::VFormatText(line, sizeof line, format, args);
    va_end(args);
    const auto length = static_cast<uint16_t>(std::strlen(line));
    const bool written = WriteLine(handle, line, length);
    CloseLog(handle, written);
    if (written) {
        pc::ReportLogLine(logName, line);
    }
    return written ? static_cast<int16_t>(length) : -1;
}

void ClearZoneList() {
    ZoneList = ZoneListRecord{};
}

namespace {

// The three arrays run in parallel: slot Count is filled in each of them before Count grows, so
// slots below Count are complete. A zone that finds the list full is not reported either.
void AddZone(uint32_t sector, uint16_t length, uint8_t kind) {
    if (ZoneList.Count >= kZoneListSize) {
        return;  // a full list drops later zones without notice
    }
    ZoneList.FirstSector[ZoneList.Count] = sector;
    ZoneList.Length[ZoneList.Count] = length;
    ZoneList.Kind[ZoneList.Count] = kind;
    ++ZoneList.Count;
    pc::ReportZone(
        kind == ZoneUnstable ? pc::report_keys::kZoneUnstable : pc::report_keys::kZoneError, sector,
        length);
}

}  // namespace

void AddErrorZone(uint32_t sector, uint16_t length) {
    AddZone(sector, length, ZoneError);
}

void AddUnstableZone(uint32_t sector, uint16_t length) {
    AddZone(sector, length, ZoneUnstable);
}

// Holds the file open for the whole list and stops at the first line that fails, so one box covers
// the loss. An empty list leaves the log untouched, and the list keeps its zones afterwards.
void WriteZoneList(const char* logName) {
    if (ZoneList.Count == 0) {
        return;
    }
    const int16_t handle = OpenLog(logName);
    if (handle < 0) {
        return;
    }
    char line[kLineBufferBytes];
    bool written = true;
    for (uint16_t i = 0; i < ZoneList.Count && written; ++i) {
        // The length prints as a signed 16-bit number: a zone of 40,000 sectors shows negative.
        const int length = static_cast<int16_t>(ZoneList.Length[i]);
        const unsigned long sector = ZoneList.FirstSector[i];
        if (ZoneList.Kind[i] == ZoneUnstable) {
            pc::FormatText(line, sizeof line, "UNSTABLE: sect %lu (zone +%d sectors)", sector,
                           length);
        } else {
            pc::FormatText(line, sizeof line, "ERRORS: sect %lu (zone +%d sectors)", sector,
                           length);
        }
        written = WriteLine(handle, line, static_cast<uint16_t>(std::strlen(line)));
    }
    CloseLog(handle, written);
}

void WriteStartHeader() {
    char line[kLineBufferBytes];
    BoxLine(line, kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    LogPrintf(TestLogName, "%s", line);
    // The parts add up to the 55 characters of a box line: a side, a blank, the title
    // right-aligned in 40, 12 characters of text and the other side.
    LogPrintf(TestLogName, "%c %40s - STARTED! %c", kDoubleVertical, kProgramTitle,
              kDoubleVertical);
    BoxLine(line, kTeeRightSingle, kSingleHorizontal, kTeeLeftSingle);
    LogPrintf(TestLogName, "%s", line);
    BoxLine(line, kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
    LogPrintf(TestLogName, "%s", line);
}

void WriteDebugBanner() {
    char line[kLineBufferBytes];
    uint16_t n = 0;
    // Corner and bar, four groups of 12 characters plus a bar, and the last corner make 1 + 1 + 52
    // + 1 = 55, the width of the bottom edge from BoxLine.
    line[n++] = static_cast<char>(kDoubleTopLeft);
    line[n++] = static_cast<char>(kDoubleHorizontal);
    for (int i = 0; i < 4; ++i) {
        std::memcpy(line + n, " DEBUG MODE ", 12);
        n += 12;
        line[n++] = static_cast<char>(kDoubleHorizontal);
    }
    line[n++] = static_cast<char>(kDoubleTopRight);
    line[n] = '\0';
    LogPrintf(TestLogName, "%s", line);
    BoxLine(line, kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
    LogPrintf(TestLogName, "%s", line);
}
