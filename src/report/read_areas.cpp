#include "report/read_areas.h"

#include <algorithm>
#include <string>
#include <utility>

namespace report {

std::vector<ReadArea> BoundedAreas(std::vector<ReadArea> areas, uint64_t sectors, size_t most) {
    if (areas.size() <= most || most == 0) {
        return areas;
    }
    std::vector<ReadArea> list;
    size_t next = 0;
    std::vector<std::pair<std::string, uint64_t>> counts;
    for (size_t i = 0; i < most; ++i) {
        // Stretch i is [sectors*i/most, sectors*(i+1)/most), taken apart so that no disc's
        // count wraps: the rest's product stays below most squared.
        const auto edge = [&](size_t k) { return sectors / most * k + sectors % most * k / most; };
        const uint64_t from = edge(i);
        const uint64_t to = edge(i + 1);
        if (from == to) {
            continue;
        }
        while (next < areas.size() && areas[next].first + areas[next].sectors <= from) {
            ++next;
        }
        counts.clear();
        for (size_t k = next; k < areas.size() && areas[k].first < to; ++k) {
            const uint64_t begin = std::max(areas[k].first, from);
            const uint64_t end = std::min(areas[k].first + areas[k].sectors, to);
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [&](const auto& c) { return c.first == areas[k].state; });
            if (it == counts.end()) {
                counts.emplace_back(areas[k].state, end - begin);
            } else {
                it->second += end - begin;
            }
        }
        if (counts.empty()) {
            continue;
        }
        // max_element keeps the first of equals: the state met first wins a tie.
        const std::string& state =
            std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        if (!list.empty() && list.back().state == state &&
            list.back().first + list.back().sectors == from) {
            list.back().sectors += to - from;
        } else {
            list.push_back({from, to - from, state});
        }
    }
    return list;
}

}  // namespace report
