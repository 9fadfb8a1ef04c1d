#pragma once
// The test logs: plain text appended one line at a time (open, append, close), lines ended
// with CR LF, boxes in code page 437 bytes. And the ZoneList of error and unstable zones that
// the scan fills and the report writes out.

#include <cstdint>

inline const char* const TestLogName = "trevik.log";
inline const char* const HardwareLogName = "hardtest.log";

int16_t LogPrintf(const char* logName, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

constexpr uint16_t kZoneListSize = 512;
enum : uint8_t { ZoneEmpty = 0, ZoneUnstable = 1, ZoneError = 2 };

struct ZoneListRecord {
    uint16_t Count = 0;
    uint32_t FirstSector[kZoneListSize] = {};
    uint16_t Length[kZoneListSize] = {};
    uint8_t Kind[kZoneListSize] = {};
};
inline ZoneListRecord ZoneList;

void ClearZoneList();
void AddErrorZone(uint32_t sector, uint16_t length);
void AddUnstableZone(uint32_t sector, uint16_t length);
void WriteZoneList(const char* logName);

// The start header of the test log, and the debug banner that follows it in the debug mode.
void WriteStartHeader();
void WriteDebugBanner();
