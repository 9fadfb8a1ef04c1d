#pragma once
// The explore pass of the EXPLORE mode: the disc's identity in a window of its own, the
// declared sector size checked, and the end of the readable data measured by single-sector
// probes, for discs whose descriptors cannot be trusted.

#include <cstdint>

#include "disc/disc_info.h"

// No disc holds data beyond this sector: a driver that reads past it reports success for
// sectors that do not exist.
constexpr uint32_t kExploreCeiling = 375000;

// Shows the window, checks SectorBytes (an abnormal size becomes 2048), measures the last
// readable sector into DiscSectors and DiscKb, classifies the zone beyond the declared end,
// logs it all and sets ChunkSectors for the passes that follow. A driver that reads past the
// ceiling ends the program through the FATAL box.
void DiscExplore(DiscInfoRecord& info);
