#pragma once
// The read test: every sector of a disc read in order, each request timed, the bad sectors
// found exactly, and a damaged disc read in bounded time. It reads a CD source directly and
// keeps the state of every sector in a sector map, in the phases of the rescue tools:
//
//  1. copy: the sectors not tried, in requests of the stated size, in order. A request that
//     fails leaves its sectors not trimmed; after skipAfterBadSectors such sectors in a row the
//     read skips ahead, first by firstSkipSectors, doubling with every skip in a row up to a
//     hundredth of the disc, and leaves what it skipped not tried. A request that reads ends
//     the row and the skips.
//  2. copy again, without skipping, over what the first pass left not tried.
//  3. trim: each area not trimmed is read one unit at a time (a sector, or an error-correction
//     block on a DVD or BD) from its start until a unit fails, then from its end backwards
//     until one fails; what lies between is not scraped.
//  4. scrape: every unit not scraped, one at a time.
//  5. retry: each bad unit again, up to the stated number of times.
//
// A map read back from an earlier run goes on where it stopped: every phase takes only the
// sectors in its own state. The time of a request is what it spends on the clock: on a
// simulated drive the drive's own time, on a real drive the time of its pass-through calls
// (which the drive spends on a virtual clock), on an image none.

#include <cstdint>
#include <vector>

#include "pc/cd/cd_source.h"
#include "pc/clock.h"
#include "readtest/map_file.h"
#include "readtest/sector_map.h"

namespace readtest {

enum class ReadPhase : uint8_t { Copy, CopySkipped, Trim, Scrape, Retry };

// The report's name of a phase: "copy", "copySkipped", "trim", "scrape", "retry".
const char* PhaseName(ReadPhase phase);
// The map's status character of a phase.
char PhaseStatus(ReadPhase phase);

constexpr uint32_t kDefaultRequestKb = 64;
// The largest request: 1 MB.
constexpr uint32_t kMaxRequestKb = 1024;
constexpr uint32_t kDefaultRetries = 1;

struct ReadOptions {
    // Sectors per request, a whole number of units.
    uint32_t requestSectors = 32;
    // The sectors that a read error spoils together, read as one in the later phases.
    uint32_t unitSectors = 1;
    uint32_t retries = kDefaultRetries;
    // The whole run's bound on the clock; 0 for none.
    uint64_t maxTimeNs = 0;
    uint32_t skipAfterBadSectors = 64;
    uint32_t firstSkipSectors = 128;
};

// The options of a read of medium: requests of requestKb rounded up to whole
// error-correction blocks, skips after two failed requests in a row, first by four requests.
ReadOptions OptionsFor(const pc::Medium& medium, uint32_t requestKb, uint32_t retries,
                       uint64_t maxTimeNs);

struct ReadRequest {
    ReadPhase phase = ReadPhase::Copy;
    uint32_t pass = 1;
    uint64_t sector = 0;
    uint32_t count = 0;
    uint64_t startNs = 0;  // on the run's clock
    uint64_t timeNs = 0;
    uint8_t result = 0;  // 0, or the source's error
    // The sectors read (count x 2,048 bytes) when the request read them all; null otherwise.
    const uint8_t* data = nullptr;
    // The request followed the one before it on the disc: its time holds no seek of the
    // read's own making.
    bool sequential = false;
};

// What the run tells its host, as it goes.
class ReadEvents {
  public:
    virtual ~ReadEvents() = default;
    // A phase begins with at most this many requests to make.
    virtual void PhaseBegins(ReadPhase, uint32_t /*pass*/, uint64_t /*requests*/,
                             uint64_t /*nowNs*/) {}
    // A request is done and the map holds its result.
    virtual void RequestDone(const ReadRequest&, const SectorMap&) {}
    virtual void PhaseEnds(ReadPhase, uint64_t /*nowNs*/) {}
    // Asked before every request: true ends the run there.
    virtual bool StopRequested() { return false; }
};

enum class ReadEnd : uint8_t { Finished, MaxTime, Stopped };

struct ReadSummary {
    ReadEnd end = ReadEnd::Finished;
    uint64_t requests = 0;
    uint64_t startNs = 0;
    uint64_t endNs = 0;
};

class ReadTest {
  public:
    // Neither the source, the clock, the map nor the events are owned; events may be null.
    ReadTest(pc::CdSource& source, pc::Clock& clock, SectorMap& map, ReadOptions options,
             ReadEvents* events);

    ReadSummary Run();
    // Where the run stands, for the map file.
    const MapPosition& Position() const { return position_; }

  private:
    enum class Outcome : uint8_t { Read, Failed, Stopped };
    // One request: its sectors go to onRead or onFailure in the map, and the host hears of it.
    Outcome Request(ReadPhase phase, uint64_t sector, uint32_t count, SectorState onRead,
                    SectorState onFailure);
    void Begin(ReadPhase phase, uint64_t requests);
    void End(ReadPhase phase);
    bool CopyPass(ReadPhase phase);
    bool Trim();
    bool Scrape();
    bool Retry();
    // The sectors of the unit that begins at sector, up to end.
    uint32_t UnitAt(uint64_t sector, uint64_t end) const;
    // Units (or requests of request sectors) in the areas of state.
    uint64_t Requests(SectorState state, uint64_t sectorsPerRequest) const;

    pc::CdSource& source_;
    pc::Clock& clock_;
    SectorMap& map_;
    ReadOptions options_;
    ReadEvents* events_;
    std::vector<uint8_t> buffer_;
    MapPosition position_;
    ReadSummary summary_;
    uint32_t pass_ = 1;
    uint64_t nextSector_ = UINT64_MAX;  // where the last request ended
};

}  // namespace readtest
