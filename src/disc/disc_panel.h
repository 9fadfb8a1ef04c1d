#pragma once
// The disc information panel shown at the start of a FAST, SMART or FULL test, with its log
// lines.

#include <cstdint>

#include "disc/disc_info.h"

// Month names indexed by RecMonth (1..12), 6-byte entries.
extern const char MonthNames[13][6];

// The share of a full disc of the disc's own medium in whole percent: on a CD DiscKb / 6,750,
// a hundredth of 675,000 KB; on a DVD or a BD a hundredth of its capacity.
uint64_t RoomUsedPercent(const DiscInfoRecord& info);

// The disc's identity as both disc windows show it: title, maker, comments and recording date
// at x 210, y 90 to 150, each with its stand-in text when missing, and the log lines of the
// title, maker and date. The caller has switched TextOpaque off and set DrawColor 208.
void ShowDiscIdentity(const DiscInfoRecord& info);

void DiscInfoPanel(const DiscInfoRecord& info);
