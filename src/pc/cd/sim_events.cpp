#include "pc/cd/sim_events.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"

namespace pc {

namespace {

using Json = nlohmann::json;

constexpr uint64_t kMaxAtRequest = 100'000'000;
constexpr uint64_t kMaxAtMs = 86'400'000ull * 30;  // a month of machine time

struct EventReader {
    const Json& entry;
    std::string prefix;
    std::string& key;
    std::string& message;

    bool Fail(const std::string& name, const std::string& what) {
        key = prefix + (name.empty() ? "" : "." + name);
        message = what;
        return false;
    }

    template <typename T>
    bool Unsigned(const char* name, T& out, uint64_t min, uint64_t max) {
        if (!entry.contains(name)) {
            return true;
        }
        const Json& v = entry[name];
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<uint64_t>() < min ||
            v.get<uint64_t>() > max) {
            return Fail(name, "expected a whole number from " + std::to_string(min) + " to " +
                                  std::to_string(max));
        }
        out = static_cast<T>(v.get<uint64_t>());
        return true;
    }
};

struct KindName {
    const char* name;
    SimEventKind kind;
    std::vector<const char*> keys;  // beside "event", "atMs" and "atRequest"
};

const std::vector<KindName>& Kinds() {
    static const std::vector<KindName> kinds = {
        {"eject", SimEventKind::Eject, {}},
        {"insert", SimEventKind::Insert, {"sectors", "title"}},
        {"hang", SimEventKind::Hang, {"timeoutMs"}},
        {"answer", SimEventKind::Answer, {}},
        {"badZone", SimEventKind::BadZone, {"first", "count", "code"}},
    };
    return kinds;
}

bool ParseOne(const Json& entry, const std::string& prefix, uint32_t maxSectors, SimEvent& event,
              std::string& key, std::string& message) {
    EventReader r{entry, prefix, key, message};
    if (!entry.is_object()) {
        return r.Fail("", "expected an object");
    }
    const KindName* kind = nullptr;
    std::string names;
    for (const KindName& k : Kinds()) {
        if (entry.contains("event") && entry["event"].is_string() &&
            entry["event"].get<std::string>() == k.name) {
            kind = &k;
        }
        names += std::string(names.empty() ? "" : ", ") + "\"" + k.name + "\"";
    }
    if (kind == nullptr) {
        return r.Fail("event", "expected one of " + names);
    }
    event.kind = kind->kind;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        bool known = it.key() == "event" || it.key() == "atMs" || it.key() == "atRequest";
        for (const char* name : kind->keys) {
            known = known || it.key() == name;
        }
        if (!known) {
            return r.Fail(it.key(), "unknown key");
        }
    }
    if (entry.contains("atMs") == entry.contains("atRequest")) {
        return r.Fail("", "expected one of \"atMs\" and \"atRequest\"");
    }
    if (!r.Unsigned("atMs", event.atMs, 0, kMaxAtMs) ||
        !r.Unsigned("atRequest", event.atRequest, 1, kMaxAtRequest) ||
        !r.Unsigned("timeoutMs", event.timeoutMs, 1, 600'000) ||
        !r.Unsigned("sectors", event.discSectors, 20, maxSectors) ||
        !r.Unsigned("first", event.firstSector, 0, maxSectors) ||
        !r.Unsigned("count", event.sectorCount, 1, maxSectors) ||
        !r.Unsigned("code", event.code, 1, 255)) {
        return false;
    }
    if (entry.contains("title")) {
        if (!entry["title"].is_string() || entry["title"].get<std::string>().size() > 32) {
            return r.Fail("title", "expected a text of at most 32 characters");
        }
        event.discTitle = entry["title"].get<std::string>();
    }
    if (event.kind == SimEventKind::Insert && entry.contains("title") && event.discSectors == 0) {
        return r.Fail("sectors", "another disc needs its size");
    }
    if (event.kind == SimEventKind::BadZone && !entry.contains("first")) {
        return r.Fail("first", "missing");
    }
    return true;
}

}  // namespace

bool ParseSimEvents(const Json& list, uint32_t maxSectors, std::vector<SimEvent>& events,
                    std::string& key, std::string& message) {
    if (!list.is_array()) {
        key = "events";
        message = "expected a list of events";
        return false;
    }
    std::vector<SimEvent> parsed;
    for (size_t i = 0; i < list.size(); ++i) {
        SimEvent event;
        if (!ParseOne(list[i], "events[" + std::to_string(i) + "]", maxSectors, event, key,
                      message)) {
            return false;
        }
        parsed.push_back(event);
    }
    events = std::move(parsed);
    return true;
}

bool SimulatedDrive::RefusedByEvents(SimRequestKind kind, uint32_t sector, uint32_t count,
                                     Clock& clock) {
    ++requests_;
    const std::vector<SimEvent>& events = profile_.events;
    eventDone_.resize(events.size(), false);
    const uint64_t now = clock.NowNs();
    if (trayLoading_ && now >= trayReadyNs_) {
        trayLoading_ = false;
        LoadTrayDisc(trayIndex_);
        ejected_ = false;
        unitAttention_ = true;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const SimEvent& event = events[i];
        const bool due =
            event.atRequest != 0 ? requests_ >= event.atRequest : now >= event.atMs * kNsPerMs;
        if (!eventDone_[i] && due) {
            eventDone_[i] = true;
            eventsTaken_.push_back(EventRecord{i, requests_, now});
            ApplyEvent(event);
        }
    }
    // The first request after a new disc came in is told of the change and not served, as a
    // drive's unit attention.
    const bool attention = unitAttention_ && hangMs_ == 0 && !ejected_;
    unitAttention_ = unitAttention_ && !attention;
    if (hangMs_ == 0 && !ejected_ && !attention) {
        return false;
    }
    // A drive that does not answer keeps the driver waiting for its time-out; without a disc
    // the drive answers at once.
    last_ = SimTiming{};
    last_.startNs = now;
    last_.commandNs =
        hangMs_ != 0 ? uint64_t{hangMs_} * kNsPerMs : uint64_t{profile_.commandUs} * kNsPerUs;
    last_.result = static_cast<uint8_t>(CdError::NotReady);
    Trace(kind, sector, count, last_);
    clock.Wait(last_.TotalNs());
    return true;
}

uint8_t SimulatedDrive::Eject(Clock& clock) {
    clock.Wait(uint64_t{kSimEjectMs} * kNsPerMs);
    ejected_ = true;
    unitAttention_ = false;
    ++ejects_;
    if (trayIndex_ + 1 < profile_.tray.size()) {
        ++trayIndex_;
        trayLoading_ = true;
        trayReadyNs_ = clock.NowNs() + uint64_t{profile_.trayLoadMs} * kNsPerMs;
    }
    return 0;
}

void SimulatedDrive::LoadTrayDisc(size_t index) {
    const SimTrayDisc& next = profile_.tray[index];
    profile_.disc = next.disc;
    profile_.errorZones = next.errorZones;
    profile_.slowZones = next.slowZones;
    disc_ = std::make_unique<SyntheticDisc>(profile_.disc);
    mediumSectors_ = disc_->SizeSectors();
    SetUpDisc();
    const uint64_t rng = state_.rng;
    const uint64_t lastActivity = state_.lastActivityNs;
    state_ = State{};
    state_.rng = rng;
    state_.lastActivityNs = lastActivity;
}

void SimulatedDrive::ApplyEvent(const SimEvent& event) {
    switch (event.kind) {
        case SimEventKind::Eject:
            ejected_ = true;
            break;
        case SimEventKind::Insert: {
            ejected_ = false;
            if (event.discSectors != 0) {
                SimDisc other = profile_.disc;
                other.sectors = event.discSectors;
                other.postGapSectors = std::min(other.postGapSectors, event.discSectors - 1);
                if (!event.discTitle.empty()) {
                    other.title = event.discTitle;
                }
                if (image_ != nullptr) {
                    parkedImage_ = std::move(image_);
                }
                disc_ = std::make_unique<SyntheticDisc>(other);
            } else if (parkedImage_ != nullptr) {
                image_ = std::move(parkedImage_);
                disc_.reset();
            } else if (image_ == nullptr) {
                disc_ = std::make_unique<SyntheticDisc>(profile_.disc);
            }
            mediumSectors_ = image_ != nullptr ? image_->SizeSectors() : disc_->SizeSectors();
            SetUpDisc();
            // The new disc stands still and the buffer holds nothing of it.
            const uint64_t rng = state_.rng;
            const uint64_t lastActivity = state_.lastActivityNs;
            state_ = State{};
            state_.rng = rng;
            state_.lastActivityNs = lastActivity;
            break;
        }
        case SimEventKind::Hang:
            hangMs_ = event.timeoutMs;
            break;
        case SimEventKind::Answer:
            hangMs_ = 0;
            break;
        case SimEventKind::BadZone:
            profile_.errorZones.push_back(
                SimErrorZone{event.firstSector, event.sectorCount, event.code, 0});
            break;
    }
}

}  // namespace pc
