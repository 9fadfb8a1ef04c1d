#include "readtest/read_test.h"

#include <algorithm>

namespace readtest {

const char* PhaseName(ReadPhase phase) {
    switch (phase) {
        case ReadPhase::Copy:
            return "copy";
        case ReadPhase::CopySkipped:
            return "copySkipped";
        case ReadPhase::Trim:
            return "trim";
        case ReadPhase::Scrape:
            return "scrape";
        case ReadPhase::Retry:
            return "retry";
    }
    return "copy";
}

char PhaseStatus(ReadPhase phase) {
    switch (phase) {
        case ReadPhase::Copy:
        case ReadPhase::CopySkipped:
            return '?';
        case ReadPhase::Trim:
            return '*';
        case ReadPhase::Scrape:
            return '/';
        case ReadPhase::Retry:
            return '-';
    }
    return '?';
}

ReadOptions OptionsFor(const pc::Medium& medium, uint32_t requestKb, uint32_t retries,
                       uint64_t maxTimeNs) {
    ReadOptions options;
    options.unitSectors = std::max<uint32_t>(medium.Facts().eccBlockSectors, 1);
    const uint32_t sectors = std::max<uint32_t>(requestKb * 1024 / pc::kSectorBytes, 1);
    options.requestSectors =
        (sectors + options.unitSectors - 1) / options.unitSectors * options.unitSectors;
    options.retries = retries;
    options.maxTimeNs = maxTimeNs;
    options.skipAfterBadSectors = 2 * options.requestSectors;
    options.firstSkipSectors = 4 * options.requestSectors;
    return options;
}

ReadTest::ReadTest(pc::CdSource& source, pc::Clock& clock, SectorMap& map, ReadOptions options,
                   ReadEvents* events)
    : source_(source),
      clock_(clock),
      map_(map),
      options_(options),
      events_(events),
      buffer_(static_cast<size_t>(std::max(options.requestSectors, options.unitSectors)) *
              pc::kSectorBytes) {}

uint32_t ReadTest::UnitAt(uint64_t sector, uint64_t end) const {
    const uint64_t unit = options_.unitSectors;
    const uint64_t unitEnd = (sector / unit + 1) * unit;
    return static_cast<uint32_t>(std::min(unitEnd, end) - sector);  // at most one unit
}

uint64_t ReadTest::Requests(SectorState state, uint64_t sectorsPerRequest) const {
    uint64_t requests = 0;
    for (const Area& area : map_.Areas()) {
        if (area.state == state) {
            requests += (area.count + sectorsPerRequest - 1) / sectorsPerRequest;
        }
    }
    return requests;
}

void ReadTest::Begin(ReadPhase phase, uint64_t requests) {
    position_.status = PhaseStatus(phase);
    position_.pass = pass_;
    if (events_ != nullptr) {
        events_->PhaseBegins(phase, pass_, requests, clock_.NowNs());
    }
}

void ReadTest::End(ReadPhase phase) {
    if (events_ != nullptr) {
        events_->PhaseEnds(phase, clock_.NowNs());
    }
}

ReadTest::Outcome ReadTest::Request(ReadPhase phase, uint64_t sector, uint32_t count,
                                    SectorState onRead, SectorState onFailure) {
    if (options_.maxTimeNs != 0 && clock_.NowNs() - summary_.startNs >= options_.maxTimeNs) {
        summary_.end = ReadEnd::MaxTime;
        return Outcome::Stopped;
    }
    if (events_ != nullptr && events_->StopRequested()) {
        summary_.end = ReadEnd::Stopped;
        return Outcome::Stopped;
    }
    position_.currentPos = sector * kMapSectorBytes;
    ReadRequest request;
    request.phase = phase;
    request.pass = pass_;
    request.sector = sector;
    request.count = count;
    request.sequential = sector == nextSector_;
    request.startNs = clock_.NowNs();
    // The map never holds sectors beyond the 32-bit sector numbers of the sources
    // (ParseMap), and a request at most 1 MB.
    request.result = source_.Read(static_cast<uint32_t>(sector), static_cast<uint16_t>(count),
                                  buffer_.data(), clock_);
    request.timeNs = clock_.NowNs() - request.startNs;
    request.data = request.result == 0 ? buffer_.data() : nullptr;
    nextSector_ = sector + count;
    ++summary_.requests;
    map_.Set(sector, count, request.result == 0 ? onRead : onFailure);
    if (events_ != nullptr) {
        events_->RequestDone(request, map_);
    }
    return request.result == 0 ? Outcome::Read : Outcome::Failed;
}

bool ReadTest::CopyPass(ReadPhase phase) {
    const bool skipping = phase == ReadPhase::Copy;
    Begin(phase, Requests(SectorState::NonTried, options_.requestSectors));
    const uint64_t unit = options_.unitSectors;
    const uint64_t maxSkip =
        std::max<uint64_t>(options_.firstSkipSectors, map_.Sectors() / 100 / unit * unit);
    uint64_t badInRow = 0;
    uint64_t skip = options_.firstSkipSectors;
    uint64_t pos = 0;
    while (const std::optional<Area> area = map_.FindFrom(pos, SectorState::NonTried)) {
        pos = area->first;
        while (pos < area->End()) {
            const uint32_t count = static_cast<uint32_t>(
                std::min<uint64_t>(options_.requestSectors, area->End() - pos));
            const Outcome outcome =
                Request(phase, pos, count, SectorState::Finished, SectorState::NonTrimmed);
            if (outcome == Outcome::Stopped) {
                return false;
            }
            pos += count;
            if (outcome == Outcome::Read) {
                badInRow = 0;
                skip = options_.firstSkipSectors;
                continue;
            }
            badInRow += count;
            if (skipping && badInRow >= options_.skipAfterBadSectors) {
                pos += std::min(skip, area->End() - pos);
                skip = std::min(skip * 2, maxSkip);
                badInRow = 0;
            }
        }
    }
    End(phase);
    return true;
}

bool ReadTest::Trim() {
    Begin(ReadPhase::Trim, 2 * map_.AreaCount(SectorState::NonTrimmed));
    uint64_t pos = 0;
    while (const std::optional<Area> area = map_.FindFrom(pos, SectorState::NonTrimmed)) {
        uint64_t first = area->first;
        uint64_t end = area->End();
        while (first < end) {
            const uint32_t count = UnitAt(first, end);
            const Outcome outcome =
                Request(ReadPhase::Trim, first, count, SectorState::Finished, SectorState::Bad);
            if (outcome == Outcome::Stopped) {
                return false;
            }
            first += count;
            if (outcome == Outcome::Failed) {
                break;
            }
        }
        while (end > first) {
            // The unit that holds the last sector before end.
            const uint64_t unit = options_.unitSectors;
            const uint64_t start = std::max(first, (end - 1) / unit * unit);
            const Outcome outcome =
                Request(ReadPhase::Trim, start, static_cast<uint32_t>(end - start),  // one unit
                        SectorState::Finished, SectorState::Bad);
            if (outcome == Outcome::Stopped) {
                return false;
            }
            end = start;
            if (outcome == Outcome::Failed) {
                break;
            }
        }
        if (end > first) {
            map_.Set(first, end - first, SectorState::NonScraped);
        }
        pos = area->End();
    }
    End(ReadPhase::Trim);
    return true;
}

bool ReadTest::Scrape() {
    Begin(ReadPhase::Scrape, Requests(SectorState::NonScraped, options_.unitSectors));
    uint64_t pos = 0;
    while (const std::optional<Area> area = map_.FindFrom(pos, SectorState::NonScraped)) {
        for (uint64_t sector = area->first; sector < area->End();) {
            const uint32_t count = UnitAt(sector, area->End());
            if (Request(ReadPhase::Scrape, sector, count, SectorState::Finished,
                        SectorState::Bad) == Outcome::Stopped) {
                return false;
            }
            sector += count;
        }
        pos = area->End();
    }
    End(ReadPhase::Scrape);
    return true;
}

bool ReadTest::Retry() {
    for (uint32_t retry = 1; retry <= options_.retries; ++retry) {
        pass_ = retry;
        Begin(ReadPhase::Retry, Requests(SectorState::Bad, options_.unitSectors));
        uint64_t pos = 0;
        while (const std::optional<Area> area = map_.FindFrom(pos, SectorState::Bad)) {
            for (uint64_t sector = area->first; sector < area->End();) {
                const uint32_t count = UnitAt(sector, area->End());
                if (Request(ReadPhase::Retry, sector, count, SectorState::Finished,
                            SectorState::Bad) == Outcome::Stopped) {
                    return false;
                }
                sector += count;
            }
            pos = area->End();
        }
        End(ReadPhase::Retry);
    }
    return true;
}

ReadSummary ReadTest::Run() {
    summary_ = ReadSummary{};
    summary_.startNs = clock_.NowNs();
    pass_ = 1;
    bool going = CopyPass(ReadPhase::Copy);
    pass_ = 2;
    going = going && CopyPass(ReadPhase::CopySkipped);
    pass_ = 1;
    going = going && Trim() && Scrape() && Retry();
    if (going) {
        position_.status = '+';
        position_.pass = 1;
    }
    summary_.endNs = clock_.NowNs();
    return summary_;
}

}  // namespace readtest
