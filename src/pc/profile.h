#pragma once
// The profile of an emulated PC: what its DOS reports, how its video adapter lays out memory,
// whether it has a mouse, how much far heap there is, and where its CD-ROM drive sits. Tests
// build machines with any profile; the default describes a clean single-tasking PC.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The OEM id our own emulated DOS reports. It is none of the ids the program knows
// (0 IBM, 22 Digital Research, 255 Microsoft), so start-up names it as unknown.
constexpr uint8_t kOwnDosOemId = 0x54;

struct Profile {
    uint8_t dosMajor = 6;
    uint8_t dosMinor = 22;
    uint8_t dosOem = kOwnDosOemId;
    // A virtual DOS box ignores port writes to the timer.
    bool timerV86 = false;
    // VESA modes the video BIOS offers, plus 13h which every VGA has.
    std::vector<uint16_t> vesaModes = {0x101, 0x13};
    uint16_t vesaGranularityKb = 64;
    uint8_t vesaWinAAttributes = 0x07;  // present, readable, writable
    uint8_t vesaWinBAttributes = 0x00;  // no window B
    uint16_t vesaWinSizeKb = 64;
    uint8_t vesaBanks = 1;  // NumberOfBanks of the mode information block
    uint32_t videoMemoryKb = 1024;
    bool mouse = true;
    uint32_t heapBytes = 460'000;
    uint8_t cdLetter = 3;  // drive number of the CD-ROM drive, 0 = A:, so 3 = D:
    // DOS time of day when the machine is switched on (virtual clock only; a real clock
    // starts from the host's local time).
    uint32_t bootSecondsOfDay = 10 * 3600;
    // DOS date when the machine is switched on; a year of 0 takes the host's local date.
    uint16_t bootYear = 0;
    uint8_t bootMonth = 0;
    uint8_t bootDay = 0;
    // The disk of the machine's directory: the bytes the program may still write to it (a
    // write beyond them is cut short and fails, as on a full disk), and the machine time in
    // ms from which it takes no writes at all (files open for writing neither, as on a disk
    // that turned read-only). Both unlimited by default; tests use them to fail files.
    uint64_t diskFreeBytes = UINT64_MAX;
    uint64_t diskLockedAtMs = UINT64_MAX;
};

// Applies one KEY=VALUE setting. Returns an empty string on success, else a message that
// names what is wrong.
std::string ApplySetting(Profile& profile, std::string_view setting);

// The settings ApplySetting knows, with a word on each, for the usage text.
std::string_view SettingsHelp();

}  // namespace pc
