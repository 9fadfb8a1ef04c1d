#pragma once
// State the main program owns for the whole run: the transfer buffer every test read goes
// into, the mode chosen in the menu, and the key the last pass ended with.

#include <cstdint>

#include "gfx/image.h"

constexpr uint32_t kTransferBufferBytes = 68048;
inline uint8_t* TransferBuffer = nullptr;

enum : uint8_t {
    kModeFast = 0,
    kModeSmart = 1,
    kModeFull = 2,
    kModeExplore = 3,
    kModeHardware = 4,
    kModeExit = 5,
    kModeEscape = 255,
};
inline uint8_t TestMode = 0;

// Six slots of 16 bytes: 13-character names padded with blanks, ended with NULs.
constexpr uint8_t kModeNameSlot = 16;
inline const char ModeNames[6][kModeNameSlot] = {
    "FAST MODE    ", "SMART MODE   ", "FULL MODE    ",
    "EXPLORE MODE ", "HARDWARE TEST", "EXIT TEST    ",
};

inline uint16_t LastKey = 0;

// Background buffers of the four disc icons that run along the screen edge on the warning and
// closing screens; the first is also the background store of the scan's spinning icon.
constexpr uint8_t kCornerIcons = 4;
inline ImageBuffer CornerBackground[kCornerIcons];

constexpr const char* kTitlePictureName = "trevik30.vfx";
constexpr const char* kFilterFileName = "filter_1.ovl";
constexpr const char* kVersionText = "v3.00a";
constexpr const char* kBuildDateText = "Apr 13 1997";
