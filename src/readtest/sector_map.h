#pragma once
// The state of every sector of a disc during a read test, in the states of the rescue map
// format (map_file.h): finished, not tried, not trimmed, not scraped, bad. Kept as runs of
// one state, so the memory follows the number of areas, never the size of the disc.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

namespace readtest {

// The characters are the map file's own.
enum class SectorState : char {
    Finished = '+',
    NonTried = '?',
    NonTrimmed = '*',
    NonScraped = '/',
    Bad = '-',
};

// Every state, in the order the totals of the map's tools show them.
inline constexpr SectorState kSectorStates[] = {SectorState::NonTried, SectorState::Finished,
                                                SectorState::NonTrimmed, SectorState::NonScraped,
                                                SectorState::Bad};

// The state a map file's character names; nothing for any other character.
std::optional<SectorState> StateOfChar(char c);
// The report's name of a state: "finished", "nonTried", "nonTrimmed", "nonScraped", "bad".
const char* StateName(SectorState state);

// Sectors first to first + count - 1, all in one state.
struct Area {
    uint64_t first = 0;
    uint64_t count = 0;
    SectorState state = SectorState::NonTried;
    uint64_t End() const { return first + count; }
    bool operator==(const Area&) const = default;
};

class SectorMap {
  public:
    // A disc of sectors sectors, none tried yet.
    explicit SectorMap(uint64_t sectors = 0);

    uint64_t Sectors() const { return sectors_; }
    // Makes the disc sectors long when that is larger: the new sectors are not tried.
    void Grow(uint64_t sectors);
    // Sets sectors first to first + count - 1 (clipped to the disc) to state; neighbouring
    // runs of the same state join.
    void Set(uint64_t first, uint64_t count, SectorState state);
    SectorState At(uint64_t sector) const;
    // The first area of state that ends after sector, starting no earlier than sector.
    std::optional<Area> FindFrom(uint64_t sector, SectorState state) const;
    // The last area of state that starts before end, ending no later than end.
    std::optional<Area> FindBefore(uint64_t end, SectorState state) const;
    // Every run, in order; together they cover the disc.
    std::vector<Area> Areas() const;
    // The sectors, and the runs, in state.
    uint64_t Count(SectorState state) const;
    uint64_t AreaCount(SectorState state) const;

  private:
    // Adds (or takes away) the sectors from first to end - 1 to the counts of their states.
    void Tally(uint64_t first, uint64_t end, bool add);
    static size_t IndexOf(SectorState state);

    // The start of each run and its state; a run ends where the next begins, or at the end.
    std::map<uint64_t, SectorState> runs_;
    uint64_t sectors_ = 0;
    // The sectors in each state, in the order of kSectorStates: kept as the runs change, so a
    // count costs nothing on a disc of many areas.
    uint64_t counts_[std::size(kSectorStates)] = {};
};

}  // namespace readtest
