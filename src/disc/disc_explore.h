#pragma once
// The explore pass of the EXPLORE mode: the disc's identity in a window of its own, the
// declared sector size checked, and the end of the readable data measured by single-sector
// probes, for discs whose descriptors cannot be trusted.

#include <cstdint>

#include "disc/disc_info.h"

// No CD of up to 80 minutes holds data beyond this sector: a driver that reads past it
// reports success for sectors that do not exist. It is the last sector of an 80-minute CD
// (359,999) and a margin of 15,001 sectors.
constexpr uint32_t kExploreCeiling = 375000;

// The ceiling for the disc's own medium: kExploreCeiling on a CD of up to 80 minutes (and on a
// disc whose medium is not known). On a longer CD, a DVD and a BD the search's probes go up
// to one first step (40,000 sectors) past the medium's last sector before they turn back,
// where a full disc's data may still be found: the ceiling is that last sector, the step and
// the margin.
uint32_t ExploreCeiling(const pc::Medium& medium);

// Shows the window, checks SectorBytes (an abnormal size becomes 2048), measures the last
// readable sector into DiscSectors and DiscKb, classifies the zone beyond the declared end,
// logs it all and sets ChunkSectors for the passes that follow. A driver that reads past the
// ceiling ends the program through the FATAL box.
void DiscExplore(DiscInfoRecord& info);
