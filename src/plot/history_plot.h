#pragma once
// One disc's runs over time in one picture: a row per run, its date on the left, and the run's
// bad and slow areas (the read test) or error and unstable zones (the surface tests) as bars
// along the disc's sectors. Red for sectors that could not be read, shaded for slow ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/plot.h"

namespace plot {

enum class HistoryKind : uint8_t { Bad, Error, Slow, Unstable };

struct HistoryArea {
    HistoryKind kind = HistoryKind::Bad;
    uint64_t first = 0;
    uint64_t sectors = 0;
};

// One run: its label (its date and mode), and its areas.
struct HistoryRow {
    std::string label;
    std::vector<HistoryArea> areas;
};

// The picture's size for a number of rows: the default width, and the height of rows that
// are each as tall as a row may be (at most a few thousand pixels in all).
Size HistorySize(size_t rows);

// The rows, oldest first, over the sectors 0 to discSectors (at least past the last area), as
// a file of format, headed by title.
Drawn DrawHistory(const std::string& title, uint64_t discSectors,
                  const std::vector<HistoryRow>& rows, Format format, Size size = {});

}  // namespace plot
