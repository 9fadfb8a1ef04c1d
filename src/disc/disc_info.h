#pragma once
// The identity of the disc in the drive, read from its ISO 9660 volume descriptor set before
// every test.

#include <cstdint>

#include "pc/cd/medium.h"

constexpr uint8_t kDiscTextBytes = 36;  // 34 characters, a terminating 0, and spare

struct DiscInfoRecord {
    uint32_t Checksum = 0;
    char Title[kDiscTextBytes] = {};
    char Maker[kDiscTextBytes] = {};
    char Comments[kDiscTextBytes] = {};
    uint8_t RecDay = 0;
    uint8_t RecMonth = 0;
    uint8_t RecYear = 0;  // years since 1900, from 90 up to the machine's year; 0 = no valid date
    int8_t DescriptorIndex = 0;
    uint16_t SectorBytes = 0;
    uint32_t DiscSectors = 0;
    // 64 bits: a DVD's or a BD's kilobytes do not fit in 32 (4,590,208 KB are 4.7 GB).
    uint64_t DiscKb = 0;
    // What the drive says the disc is (a CD unless it says otherwise); the measure of "room
    // used" and of how far the data of the disc can reach.
    pc::Medium Medium;
};

inline DiscInfoRecord DiscInfo;

// Results of ReadDiscInfo. ReadFailed also stands for a set that begins with its terminator,
// which leaves no descriptor to read.
enum : int16_t {
    kDiscInfoByReadVtoc = 0,
    kDiscInfoByAbsoluteReads = 1,
    kDiscInfoReadFailed = -1,
    kDiscInfoNoTerminator = -2,
};

int16_t ReadDiscInfo(DiscInfoRecord& info);

// The rule for the root directory's recording date: a real day and month, in a year from 1990
// up to the year of the machine's date (DOS date service). Anything else counts as no date.
bool IsValidRecordingDate(uint8_t day, uint8_t month, uint8_t yearsSince1900, uint16_t machineYear);

// Bytes 1 to 5 of every ISO 9660 volume descriptor hold the standard identifier "CD001".
bool HasStandardIdentifier(const uint8_t* descriptor);

// The checksum that tells one disc from another: m = m + (m >> 1) + b over the descriptor's
// bytes, in wrapping 32-bit arithmetic.
uint32_t DescriptorChecksum(const uint8_t* descriptor, uint16_t bytes);
