#pragma once
// A set of sectors kept as disjoint runs, so that a whole disc read in order is one entry:
// the sectors a drive delivered, each counted once however often it was read.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace host {

class SectorSet {
  public:
    // Adds count sectors from first; runs that overlap or touch become one.
    void Add(uint32_t first, uint32_t count) {
        if (count == 0) {
            return;
        }
        uint64_t from = first;
        uint64_t end = from + count;
        auto it = runs_.upper_bound(from);
        if (it != runs_.begin() && std::prev(it)->second >= from) {
            --it;
        }
        while (it != runs_.end() && it->first <= end) {
            from = std::min(from, it->first);
            end = std::max(end, it->second);
            it = runs_.erase(it);
        }
        runs_.emplace(from, end);
    }
    // The sectors of the set below limit.
    uint64_t CountBelow(uint64_t limit) const {
        uint64_t sectors = 0;
        for (const auto& [from, end] : runs_) {
            if (from >= limit) {
                break;
            }
            sectors += std::min(end, limit) - from;
        }
        return sectors;
    }
    uint64_t Count() const { return CountBelow(UINT64_MAX); }

  private:
    // The first sector of each run, and the sector after its last.
    std::map<uint64_t, uint64_t> runs_;
};

}  // namespace host
