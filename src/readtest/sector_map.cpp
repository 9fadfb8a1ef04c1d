#include "readtest/sector_map.h"

#include <algorithm>
#include <iterator>

namespace readtest {

std::optional<SectorState> StateOfChar(char c) {
    for (const SectorState state : kSectorStates) {
        if (static_cast<char>(state) == c) {
            return state;
        }
    }
    return std::nullopt;
}

const char* StateName(SectorState state) {
    switch (state) {
        case SectorState::Finished:
            return "finished";
        case SectorState::NonTried:
            return "nonTried";
        case SectorState::NonTrimmed:
            return "nonTrimmed";
        case SectorState::NonScraped:
            return "nonScraped";
        case SectorState::Bad:
            return "bad";
    }
    return "nonTried";
}

SectorMap::SectorMap(uint64_t sectors) : sectors_(sectors) {
    if (sectors_ > 0) {
        runs_[0] = SectorState::NonTried;
    }
    counts_[IndexOf(SectorState::NonTried)] = sectors_;
}

size_t SectorMap::IndexOf(SectorState state) {
    for (size_t i = 0; i < std::size(kSectorStates); ++i) {
        if (kSectorStates[i] == state) {
            return i;
        }
    }
    return 0;
}

void SectorMap::Tally(uint64_t first, uint64_t end, bool add) {
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) {
        it = std::prev(it);
    }
    for (; it != runs_.end() && it->first < end; ++it) {
        const auto next = std::next(it);
        const uint64_t runEnd = next == runs_.end() ? sectors_ : next->first;
        const uint64_t from = std::max(it->first, first);
        const uint64_t to = std::min(runEnd, end);
        if (to > from) {
            uint64_t& count = counts_[IndexOf(it->second)];
            count = add ? count + (to - from) : count - (to - from);
        }
    }
}

void SectorMap::Grow(uint64_t sectors) {
    if (sectors <= sectors_) {
        return;
    }
    const uint64_t old = sectors_;
    sectors_ = sectors;
    counts_[IndexOf(SectorState::NonTried)] += sectors - old;
    if (runs_.empty() || runs_.rbegin()->second != SectorState::NonTried) {
        runs_[old] = SectorState::NonTried;
    }
}

SectorState SectorMap::At(uint64_t sector) const {
    auto it = runs_.upper_bound(sector);
    return it == runs_.begin() ? SectorState::NonTried : std::prev(it)->second;
}

void SectorMap::Set(uint64_t first, uint64_t count, SectorState state) {
    if (first >= sectors_ || count == 0) {
        return;
    }
    const uint64_t end = count > sectors_ - first ? sectors_ : first + count;
    // The state that goes on after the area, kept before the runs inside it are removed.
    const SectorState after = At(end);
    Tally(first, end, false);
    counts_[IndexOf(state)] += end - first;
    auto from = runs_.lower_bound(first);
    auto to = runs_.lower_bound(end);
    runs_.erase(from, to);
    runs_[first] = state;
    if (end < sectors_) {
        runs_[end] = after;
    }
    // Join with the run before and the run after when they hold the same state.
    auto it = runs_.find(first);
    if (it != runs_.begin() && std::prev(it)->second == state) {
        it = runs_.erase(it);
        it = std::prev(it);
    }
    auto next = std::next(it);
    if (next != runs_.end() && next->second == state) {
        runs_.erase(next);
    }
}

std::optional<Area> SectorMap::FindFrom(uint64_t sector, SectorState state) const {
    if (sector >= sectors_) {
        return std::nullopt;
    }
    auto it = runs_.upper_bound(sector);
    if (it != runs_.begin()) {
        it = std::prev(it);
    }
    for (; it != runs_.end(); ++it) {
        const auto next = std::next(it);
        const uint64_t end = next == runs_.end() ? sectors_ : next->first;
        if (it->second == state && end > sector) {
            const uint64_t start = it->first < sector ? sector : it->first;
            return Area{start, end - start, state};
        }
    }
    return std::nullopt;
}

std::optional<Area> SectorMap::FindBefore(uint64_t end, SectorState state) const {
    if (end > sectors_) {
        end = sectors_;
    }
    auto it = runs_.lower_bound(end);
    while (it != runs_.begin()) {
        it = std::prev(it);
        const auto next = std::next(it);
        const uint64_t runEnd = next == runs_.end() ? sectors_ : next->first;
        if (it->second == state) {
            const uint64_t stop = runEnd < end ? runEnd : end;
            return Area{it->first, stop - it->first, state};
        }
    }
    return std::nullopt;
}

std::vector<Area> SectorMap::Areas() const {
    std::vector<Area> areas;
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        const auto next = std::next(it);
        const uint64_t end = next == runs_.end() ? sectors_ : next->first;
        areas.push_back(Area{it->first, end - it->first, it->second});
    }
    return areas;
}

uint64_t SectorMap::Count(SectorState state) const {
    return counts_[IndexOf(state)];
}

uint64_t SectorMap::AreaCount(SectorState state) const {
    uint64_t total = 0;
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        total += it->second == state ? 1 : 0;
    }
    return total;
}

}  // namespace readtest
