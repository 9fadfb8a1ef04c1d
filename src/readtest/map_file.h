#pragma once
// The rescue map file: the read test's record of every sector's state, in the documented
// format that the rescue tools read and write (and so can go on with):
//
//   # comment lines
//   # current_pos  current_status  current_pass
//   0x00120000     ?               1
//   #      pos        size  status
//   0x00000000  0x00120000  +
//   0x00120000  0x00010000  ?
//
// Positions and sizes are in bytes (hexadecimal); the areas follow one another from 0 and
// each has the status character of its sectors (sector_map.h). The current status is the
// phase the run was in: '?' copying, '*' trimming, '/' scraping, '-' retrying, '+' finished
// ('F' and 'G', of the tools' fill and generate modes, are read and never written).

#include <cstdint>
#include <string>
#include <string_view>

#include "readtest/sector_map.h"

namespace readtest {

// The bytes of a sector of the map: the disc's 2,048-byte sectors.
constexpr uint64_t kMapSectorBytes = 2048;
// The largest map file read: far beyond any disc's areas, and bounded for a hostile file.
constexpr uint64_t kMaxMapFileBytes = 64ull * 1024 * 1024;

// Where the run stands: the byte of its current request, the phase's status character and
// the phase's pass (1 and 2 for the two copying passes, the retry's number).
struct MapPosition {
    uint64_t currentPos = 0;
    char status = '?';
    uint32_t pass = 1;
};

// The map file of map as text; comment is one line of its header (without the "# ").
std::string FormatMap(const SectorMap& map, const MapPosition& position, std::string_view comment);

struct MapRead {
    SectorMap map;
    MapPosition position;
    // Empty when the text was a whole map; otherwise what is wrong and on which line.
    std::string error;
};

// Reads a map file of a disc of sectors sectors. Its areas must follow one another from
// byte 0 in whole sectors; a map that ends earlier leaves the rest of the disc not tried, and
// one that goes on beyond it (an earlier run found a larger disc in its descriptor) makes
// the disc that large, up to the 2^32 sectors a sector number reaches. Comment lines and blank
// lines are passed over.
MapRead ParseMap(std::string_view text, uint64_t sectors);

// Writes text to path: beside its name first, then renamed into place, so that a crash
// leaves the last whole map. Returns an empty string, or the reason of the failure.
std::string SaveMapFile(const std::string& path, std::string_view text);

}  // namespace readtest
