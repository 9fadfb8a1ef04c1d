#pragma once
// The disc information panel shown at the start of a FAST, SMART or FULL test, with its log
// lines.

#include <cstdint>

#include "disc/disc_info.h"

// Month names indexed by RecMonth (1..12), 6-byte entries.
extern const char MonthNames[13][6];

// DiscKb / 6,750: the share of a full 675,000 KB disc in whole percent.
uint32_t RoomUsedPercent(const DiscInfoRecord& info);

// The disc's identity as both disc windows show it: title, maker, comments and recording date
// at x 210, y 90 to 150, each with its stand-in text when missing, and the log lines of the
// title, maker and date. The caller has switched TextOpaque off and set DrawColor 208.
void ShowDiscIdentity(const DiscInfoRecord& info);

void DiscInfoPanel(const DiscInfoRecord& info);
