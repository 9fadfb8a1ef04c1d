#pragma once
// The read test's map areas as the report lists them: bounded, so that a map of very many
// small areas (a scratched disc read to its end) makes no report of millions of entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/run_report.h"

namespace report {

// The areas the report lists at most.
constexpr size_t kMaxReadAreas = 4'096;

// areas (over a disc of sectors, in order, each after the one before) as they are when there
// are at most `most`; else the disc cut into `most` equal stretches, each given the state of
// most of its sectors (on a tie the one met first), neighbouring stretches of one state joined.
// The bad areas are listed whole in the report's badAreas either way.
std::vector<ReadArea> BoundedAreas(std::vector<ReadArea> areas, uint64_t sectors,
                                   size_t most = kMaxReadAreas);

}  // namespace report
