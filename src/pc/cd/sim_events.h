#pragma once
// Events scheduled on a simulated drive: what happens to it in the middle of a test. Each
// event falls due at a machine time or at the n-th request (read or read-VTOC, counted from
// 1) and takes effect as that request arrives, before the drive serves it:
//
//   eject   the disc is pulled: every request fails at once as without a medium
//           (CdError::NotReady);
//   insert  a disc is put back, the same one or another synthetic disc; the spindle has
//           stopped, so the next read waits for its spin-up;
//   hang    the drive stops answering: every request costs timeoutMs and fails
//           (CdError::NotReady);
//   answer  it answers again;
//   badZone sectors that read before become unreadable (an error zone added at that time).
//
// The drive serves requests exactly as before apart from these; the trace shows each refused
// request with its result and time.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pc/cd/cd_error.h"

namespace pc {

enum class SimEventKind : uint8_t { Eject, Insert, Hang, Answer, BadZone };

struct SimEvent {
    SimEventKind kind = SimEventKind::Eject;
    // Exactly one of the two is set: atRequest > 0, or atMs.
    uint64_t atRequest = 0;
    uint64_t atMs = 0;
    // hang: what each request costs while the drive does not answer.
    uint32_t timeoutMs = 5000;
    // insert: 0 puts the same disc back; else another synthetic disc of that many sectors
    // with this title.
    uint32_t discSectors = 0;
    std::string discTitle;
    // badZone: the zone, as an error zone's.
    uint32_t firstSector = 0;
    uint32_t sectorCount = 1;
    uint8_t code = static_cast<uint8_t>(CdError::NotReady);
};

// Reads the profile's "events" list; sectors (of a disc put in, of a zone) go up to
// maxSectors, the longest disc of the profile's medium. On error returns false, with key
// naming the entry ("events[2].atMs") and message what is wrong.
bool ParseSimEvents(const nlohmann::json& list, uint32_t maxSectors, std::vector<SimEvent>& events,
                    std::string& key, std::string& message);

}  // namespace pc
