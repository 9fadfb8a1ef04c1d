#include "pc/cd/simulated_drive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "pc/cd/sim_geometry.h"
#include "pc/clock.h"

namespace pc {

namespace {

constexpr double kNsPerSecondF = 1e9;
// The first sectors a fallen-read driver cannot read.
constexpr uint32_t kFallenSectors = 16;
// What the driver answers to a function it does not support.
constexpr uint16_t kInvalidFunction = 1;
// The read-VTOC answer in AX for a descriptor that was read.
enum class VtocCode : uint16_t { Other = 0, Primary = 1, Terminator = 255 };
// The read-VTOC quirk's buffer starts with these bytes.
constexpr uint8_t kIndexPlusOneHead[] = {1, 0, 20};
// Nonsense read-VTOC codes: far from any index + 1 and from the terminator's 255.
constexpr uint16_t kNonsenseVtocBase = 0x80;
// How far above its target speed the read channel still follows the spindle.
constexpr double kBrakeTolerance = 0.02;
// The turn count reached from a sector number can fall a hair short of the sector boundary.
constexpr double kSectorEpsilon = 1e-6;
// How far the disc's angle may have passed the head's track at the end of a read, from the
// rounding of its times to the nanosecond: far less than a sector (at least 0.04 turns).
constexpr double kSyncTurns = 1e-4;

uint64_t SplitMix(uint64_t& state) {
    state += 0x9E37'79B9'7F4A'7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
}

double Frac(double x) {
    return x - std::floor(x);
}

uint64_t MsToNs(double ms) {
    return static_cast<uint64_t>(std::llround(ms * kNsPerMs));
}

double NsToMs(uint64_t ns) {
    return static_cast<double>(ns) / kNsPerMs;
}

}  // namespace

SimulatedDrive::SimulatedDrive(SimProfile profile, std::unique_ptr<ImageSource> image)
    : profile_(std::move(profile)), image_(std::move(image)) {
    if (image_ == nullptr && !profile_.tray.empty()) {
        profile_.disc = profile_.tray.front().disc;
        profile_.errorZones = profile_.tray.front().errorZones;
        profile_.slowZones = profile_.tray.front().slowZones;
    }
    if (image_ != nullptr) {
        mediumSectors_ = image_->SizeSectors();
    } else {
        disc_ = std::make_unique<SyntheticDisc>(profile_.disc);
        mediumSectors_ = disc_->SizeSectors();
    }
    SetUpDisc();
    state_.rng = profile_.seed;
}

void SimulatedDrive::SetUpDisc() {
    const MediumFacts& facts = SimMediumFacts(profile_);
    eccBlock_ = facts.eccBlockSectors;
    layerBreak_ = 0;
    if (facts.kind == MediumKind::Cd) {
        geometry_ = sim::Geometry::ForSectors(mediumSectors_);
        return;
    }
    if (facts.layers == 2 && mediumSectors_ > eccBlock_) {
        // The profile's break when it lies on this disc, else half the disc rounded up to a
        // whole block.
        const uint32_t half = static_cast<uint32_t>(BlockEnd((uint64_t{mediumSectors_} + 1) / 2));
        const uint32_t given = profile_.disc.layerBreak;
        layerBreak_ = given > 0 && given < mediumSectors_ && uint64_t{given} * 2 >= mediumSectors_
                          ? given
                          : std::min(half, mediumSectors_ - 1);
    }
    constexpr double kMmPerM = 1000;
    constexpr double kUmPerM = 1e6;
    geometry_ = sim::Geometry::ForMedium(
        facts.trackPitchUm / kUmPerM, facts.velocityMps, facts.innerRadiusMm / kMmPerM,
        facts.outerRadiusMm / kMmPerM,
        static_cast<double>(facts.rate1xBytesPerSecond) / kSectorBytes, mediumSectors_, layerBreak_,
        profile_.disc.trackPath == TrackPath::Opposite);
}

Medium SimulatedDrive::DiscMedium() const {
    Medium medium;
    medium.kind = profile_.disc.medium;
    medium.trackPath = layerBreak_ > 0 ? profile_.disc.trackPath : TrackPath::None;
    medium.layerBreakSector = layerBreak_;
    medium.sectors = mediumSectors_;
    return medium;
}

SimulatedDrive::~SimulatedDrive() = default;

std::string SimulatedDrive::Name() const {
    const std::string medium = image_ != nullptr ? image_->Name() : "synthetic disc";
    return "simulated " + profile_.name + " drive (" + medium + ")";
}

void SimulatedDrive::SetTrace(std::FILE* file) {
    trace_ = file;
    if (trace_ != nullptr) {
        std::fputs(kTraceHeader, trace_);
    }
}

void SimulatedDrive::Trace(SimRequestKind kind, uint32_t sector, uint32_t count,
                           const SimTiming& t) {
    if (trace_ == nullptr) {
        return;
    }
    // The parts are printed in whole microseconds rounded along their running sum, so they
    // add up to the printed duration exactly and each stays within a microsecond of its time.
    // No part is negative, so none is printed negative either.
    const uint64_t parts[] = {t.commandNs,  t.seekNs,   t.spindleNs, t.latencyNs,
                              t.transferNs, t.bufferNs, t.retryNs};
    double printed[std::size(parts)] = {};
    uint64_t sumNs = 0;
    uint64_t sumUs = 0;
    for (size_t i = 0; i < std::size(parts); ++i) {
        sumNs += parts[i];
        const uint64_t roundedUs = (sumNs + 500) / 1000;
        printed[i] = static_cast<double>(roundedUs - sumUs) / 1000.0;
        sumUs = roundedUs;
    }
    std::fprintf(trace_, "%.3f,%s,%u,%u,%u,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n",
                 NsToMs(t.startNs), kind == SimRequestKind::Read ? "read" : "vtoc", sector, count,
                 unsigned{t.result}, static_cast<double>(sumUs) / 1000.0, printed[0], printed[1],
                 printed[2], printed[3], printed[4], printed[5], printed[6]);
    std::fflush(trace_);
}

uint32_t SimulatedDrive::EndOfMedium() const {
    return profile_.faults.fakeRead ? std::numeric_limits<uint32_t>::max() : mediumSectors_;
}

double SimulatedDrive::TargetRpm(const State& s, double radiusM, uint64_t t) const {
    double speed = profile_.speed;
    if (t < s.holdUntilNs && s.holdSpeed > 0) {
        speed = std::min(speed, s.holdSpeed);
    }
    // A CLV drive holds the rate of its speed on whatever disc it reads; a CAV spindle turns
    // at the rpm that gives its speed at the outer edge, so a longer disc (shorter sectors)
    // turns slower and the rate never passes the speed.
    const double cavRpm = geometry_.RpmForSpeed(speed, sim::kOuterRadiusM);
    switch (profile_.mode) {
        case SpindleMode::Clv:
            return geometry_.RpmForSpeed(speed, radiusM);
        case SpindleMode::Cav:
            return cavRpm;
        case SpindleMode::Pcav:
            return std::min(cavRpm,
                            geometry_.RpmForSpeed(std::min(speed, profile_.capSpeed), radiusM));
    }
    return geometry_.RpmForSpeed(speed, radiusM);
}

void SimulatedDrive::Retarget(State& s, double radiusM, uint64_t t) const {
    s.targetRpm = TargetRpm(s, radiusM, t);
}

void SimulatedDrive::AdvanceTo(State& s, uint64_t t) const {
    if (!s.spinning || t <= s.refNs) {
        s.refNs = std::max(s.refNs, t);
        return;
    }
    const double dt = static_cast<double>(t - s.refNs) / kNsPerSecondF;
    const double diff = s.targetRpm - s.rpm;
    const double sign = diff >= 0 ? 1.0 : -1.0;
    const double a = profile_.accelRpmPerSecond;
    const double tau = std::abs(diff) / a;
    double revolutions = 0;
    if (dt <= tau) {
        revolutions = (s.rpm * dt + sign * a * dt * dt / 2) / 60;
        s.rpm += sign * a * dt;
    } else {
        revolutions = (s.rpm * tau + sign * a * tau * tau / 2) / 60 + s.targetRpm * (dt - tau) / 60;
        s.rpm = s.targetRpm;
    }
    s.phase = Frac(s.phase + revolutions);
    if (s.streaming) {
        const double limitTurns = geometry_.TurnsAt(s.streamLimit);
        s.streamTurns += revolutions;
        if (s.streamTurns >= limitTurns) {
            s.streamTurns = limitTurns;
            s.streaming = false;
            s.headTurns = limitTurns;
            s.bufFill = s.streamLimit;
        } else {
            const double reached =
                std::floor(geometry_.SectorAtTurns(s.streamTurns) + kSectorEpsilon);
            s.bufFill = std::max(s.bufFill, static_cast<uint32_t>(std::max(0.0, reached)));
        }
        KeepBufferSize(s);
    }
    s.refNs = t;
}

uint32_t SimulatedDrive::ReadAheadSectors() const {
    return std::min(profile_.ReadAheadSectors(), BufferSectors());
}

uint64_t SimulatedDrive::NsForRevolutions(const State& s, double revolutions) const {
    if (revolutions <= 0) {
        return 0;
    }
    const double diff = s.targetRpm - s.rpm;
    const double sign = diff >= 0 ? 1.0 : -1.0;
    const double a = profile_.accelRpmPerSecond;
    const double tau = std::abs(diff) / a;
    const double rampRevolutions = (s.rpm * tau + sign * a * tau * tau / 2) / 60;
    double seconds = 0;
    if (tau > 0 && revolutions <= rampRevolutions) {
        // Solve rpm * x + sign * a * x^2 / 2 = 60 * revolutions for the first x.
        const double disc = s.rpm * s.rpm + sign * 2 * a * 60 * revolutions;
        seconds = sign > 0 ? (-s.rpm + std::sqrt(disc)) / a
                           : (s.rpm - std::sqrt(std::max(0.0, disc))) / a;
    } else {
        seconds = tau + (revolutions - rampRevolutions) * 60 / s.targetRpm;
    }
    return static_cast<uint64_t>(std::llround(seconds * kNsPerSecondF));
}

void SimulatedDrive::KeepBufferSize(State& s) const {
    // One memory: what read-ahead brings in pushes out the oldest sectors.
    const uint32_t size = BufferSectors();
    if (s.bufFill > s.bufFirst && s.bufFill - s.bufFirst > size) {
        s.bufFirst = s.bufFill - size;
    }
}

uint64_t SimulatedDrive::SeekNs(double fromTurns, double toTurns) const {
    // Turns across the disc (RadialTurnsOn), not along the spiral.
    const double tracks = std::abs(toTurns - fromTurns);
    if (tracks <= profile_.seekLensTracks + 0.5) {
        // The lens alone: a jump counts the tracks it crosses, at least one (a sector behind
        // the head on its own turn is reached by jumping back one).
        const double crossed = std::max(1.0, std::round(tracks));
        return MsToNs(profile_.seekTrackMs * std::sqrt(crossed));
    }
    const double distance = std::min(1.0, tracks * geometry_.pitchM / sim::kStrokeM);
    return MsToNs(profile_.seekBaseMs +
                  profile_.seekStrokeMs * std::pow(distance, profile_.seekExponent));
}

const SimErrorZone* SimulatedDrive::FirstError(uint32_t from, uint32_t to, uint32_t& sector) const {
    const SimErrorZone* found = nullptr;
    for (const SimErrorZone& zone : profile_.errorZones) {
        // A bad sector spoils its whole error-correction block.
        const uint32_t zoneFirst = BlockStart(zone.firstSector);
        const uint64_t zoneEnd = BlockEnd(uint64_t{zone.firstSector} + zone.sectorCount);
        if (zoneFirst < to && zoneEnd > from) {
            const uint32_t first = std::max(from, zoneFirst);
            if (found == nullptr || first < sector) {
                found = &zone;
                sector = first;
            }
        }
    }
    return found;
}

uint32_t SimulatedDrive::NextHardSector(uint32_t from) const {
    // Read-ahead stops in front of the sectors that need retries: the drive does not retry
    // for data nobody asked for.
    // It stops at the layer break too: the focus jump waits for a request there.
    uint32_t next = EndOfMedium();
    if (layerBreak_ > from) {
        next = std::min(next, layerBreak_);
    }
    for (const SimErrorZone& zone : profile_.errorZones) {
        if (BlockEnd(uint64_t{zone.firstSector} + zone.sectorCount) > from) {
            next = std::min(next, std::max(from, BlockStart(zone.firstSector)));
        }
    }
    for (const SimSlowZone& zone : profile_.slowZones) {
        if (BlockEnd(uint64_t{zone.firstSector} + zone.sectorCount) > from) {
            next = std::min(next, std::max(from, BlockStart(zone.firstSector)));
        }
    }
    return next;
}

// The phases of a read from the disc are inline: DiscRead alone calls each of them, once, and
// so the split costs the drive's model nothing per request.
inline uint64_t SimulatedDrive::Spend(DiscPass& p, uint64_t ns) const {
    p.t += ns;
    AdvanceTo(p.s, p.t);
    return ns;
}

inline void SimulatedDrive::Position(DiscPass& p) const {
    State& s = p.s;
    const double follow = profile_.followRevolutions;
    p.target = geometry_.TurnsAt(p.from);
    p.startTurns = p.target;
    p.revolutions = 0;
    bool seek = true;
    double headNow = s.headTurns;
    if (s.streaming) {
        headNow = s.streamTurns;
        const double ahead = p.target - s.streamTurns;
        // Read-ahead may be partway into the sector asked for (the burst of this request has
        // taken every sector it finished), or a hair past its start: reading just goes on.
        const bool held = s.bufferValid && p.from >= s.bufFirst;
        if ((held || ahead >= 0) && ahead <= follow) {
            seek = false;
            p.revolutions = std::max(0.0, ahead);
            p.startTurns = std::max(p.target, s.streamTurns);
        }
    } else {
        // A drive that does not read holds its track, jumping back once a revolution, so the
        // head sits somewhere within the turn that follows the last sector it read.
        headNow = s.headTurns + Frac(s.phase - s.headTurns);
        const double ahead = p.target - s.headTurns;
        if (ahead >= -kSectorEpsilon && ahead <= follow) {
            seek = false;
            p.revolutions = p.target - headNow;
            if (p.revolutions < 0) {
                p.revolutions += 1;
            }
        }
    }
    // A read on the other layer of a dual-layer disc is always a seek: the focus jumps to
    // that layer and locks on its track before the head follows anything.
    const bool otherLayer = geometry_.SecondLayer(p.from) != s.headSecondLayer;
    if (otherLayer) {
        seek = true;
        p.startTurns = p.target;
    }
    s.streaming = false;
    // The spindle's target is that of where the head starts to read: a read that goes on
    // from the stream goes on at the stream's radius.
    Retarget(s, geometry_.RadiusAtTurnsOn(p.startTurns, geometry_.SecondLayer(p.from)), p.t);
    if (seek) {
        const uint64_t layerNs = otherLayer ? MsToNs(profile_.layerChangeMs) : 0;
        const double fromRadial = geometry_.RadialTurnsOn(headNow, s.headSecondLayer);
        const double toRadial = geometry_.RadialTurnsOn(p.target, geometry_.SecondLayer(p.from));
        p.timing.seekNs += Spend(p, SeekNs(fromRadial, toRadial) + layerNs);
        s.headSecondLayer = geometry_.SecondLayer(p.from);
        p.revolutions = Frac(Frac(p.target) - s.phase);
    }
}

inline void SimulatedDrive::SettleSpindle(DiscPass& p) const {
    State& s = p.s;
    // A channel that decodes only at speed waits for a spindle well below its target to get
    // there; the head holds its track meanwhile and waits for the sector to come round.
    if (profile_.readsOnlyAtSpeed && s.rpm < s.targetRpm * (1 - kBrakeTolerance)) {
        p.timing.spindleNs += Spend(p, SpindleChangeNs(s.rpm, s.targetRpm));
        p.revolutions = Frac(Frac(p.target) - s.phase);
        p.startTurns = p.target;
    }
    // A spindle well above its target speed turns the data past the head faster than the
    // channel decodes it: the drive brakes before it reads.
    if (s.rpm > s.targetRpm * (1 + kBrakeTolerance)) {
        const auto brakeNs = static_cast<uint64_t>(
            std::llround((s.rpm - s.targetRpm) / profile_.accelRpmPerSecond * kNsPerSecondF));
        p.timing.spindleNs += Spend(p, brakeNs);
        // The head holds its track meanwhile and waits for the sector to come round.
        p.revolutions = Frac(Frac(p.target) - s.phase);
        p.startTurns = p.target;
    }
}

inline void SimulatedDrive::Latency(DiscPass& p) const {
    p.timing.latencyNs += Spend(p, NsForRevolutions(p.s, p.revolutions));
}

inline void SimulatedDrive::Transfer(DiscPass& p) const {
    State& s = p.s;
    uint32_t bad = p.to;
    p.zone = FirstError(p.from, p.to, bad);
    p.stop = p.zone != nullptr ? bad : p.to;
    const double transferRevolutions = std::max(0.0, geometry_.TurnsAt(p.stop) - p.startTurns);
    const uint64_t actualNs = NsForRevolutions(s, transferRevolutions);
    const auto nominalNs =
        static_cast<uint64_t>(std::llround(transferRevolutions * 60 / s.targetRpm * kNsPerSecondF));
    // A spindle below its target speed costs the transfer time it loses; one a hair above it
    // (within the brake tolerance) just reads a little faster.
    const uint64_t transferNs = std::min(actualNs, nominalNs);
    Spend(p, actualNs);
    p.timing.transferNs += transferNs;
    p.timing.spindleNs += actualNs - transferNs;
    s.headTurns = geometry_.TurnsAt(p.stop);
}

inline void SimulatedDrive::Retries(DiscPass& p) const {
    State& s = p.s;
    // Marginal sectors read, but only after retries; a zone may make the drive hold a lower
    // speed for a while, as drives do after trouble.
    for (const SimSlowZone& slow : profile_.slowZones) {
        // A marginal sector is retried with its whole error-correction block.
        const uint64_t slowEnd = BlockEnd(uint64_t{slow.firstSector} + slow.sectorCount);
        if (BlockStart(slow.firstSector) < p.stop && slowEnd > p.from) {
            const uint32_t span = slow.maxRetryMs - slow.minRetryMs;
            const uint32_t retryMs =
                slow.minRetryMs +
                (span == 0 ? 0 : static_cast<uint32_t>(SplitMix(s.rng) % (span + 1)));
            p.timing.retryNs += Spend(p, MsToNs(retryMs));
            if (slow.holdSpeed > 0) {
                s.holdSpeed = slow.holdSpeed;
                s.holdUntilNs = p.t + MsToNs(slow.holdMs);
                Retarget(s, geometry_.RadiusAt(p.stop), p.t);
            }
        }
    }
    if (p.zone == nullptr) {
        return;
    }
    if (profile_.slowDownAfterErrors) {
        // The drive spins down before it tries again, and stays down for a while.
        s.holdSpeed = profile_.slowDownSpeed;
        s.holdUntilNs = std::numeric_limits<uint64_t>::max();
        Retarget(s, geometry_.RadiusAt(p.stop), p.t);
        p.timing.spindleNs += Spend(p, SpindleChangeNs(s.rpm, s.targetRpm));
    }
    // Each try waits one revolution for the sector to come round again, unless the zone has a
    // retry time of its own.
    const uint64_t retryNs =
        p.zone->retryMs > 0 ? MsToNs(p.zone->retryMs) : NsForRevolutions(s, profile_.errorRetries);
    p.timing.retryNs += Spend(p, retryNs);
    if (profile_.slowDownAfterErrors) {
        s.holdUntilNs = p.t + MsToNs(profile_.slowDownMs);
    }
    p.timing.result = p.zone->code;
}

inline void SimulatedDrive::FillBuffer(DiscPass& p) const {
    State& s = p.s;
    // The sectors read join what the buffer holds when they continue it, else replace it.
    const bool continues = s.bufferValid && p.from >= s.bufFirst && p.from <= s.bufFill;
    if (!continues) {
        s.bufFirst = p.from;
    }
    s.bufferValid = true;
    s.bufFill = p.stop;
    KeepBufferSize(s);
    p.timing.delivered += p.stop - p.from;
}

void SimulatedDrive::DiscRead(State& s, uint32_t from, uint32_t to, uint64_t& t,
                              SimTiming& timing) const {
    AdvanceTo(s, t);
    DiscPass p{s, t, timing};
    p.from = from;
    p.to = to;
    Position(p);
    SettleSpindle(p);
    Latency(p);
    Transfer(p);
    Retries(p);
    FillBuffer(p);
}

SimTiming SimulatedDrive::Serve(State& s, uint32_t lba, uint32_t count, uint64_t t0) const {
    SimTiming timing;
    timing.startNs = t0;
    timing.commandNs = uint64_t{profile_.commandUs} * kNsPerUs;
    uint64_t t = t0 + timing.commandNs;
    const SimFaults& faults = profile_.faults;
    const auto notReady = static_cast<uint8_t>(CdError::NotReady);

    const auto finish = [&](uint8_t result) {
        timing.result = result;
        s.lastActivityNs = std::max(s.lastActivityNs, t);
        return timing;
    };
    const bool large = count > faults.largeReadSectors;
    if (faults.noDisc || (faults.largeRead == LargeReadFault::Fail && large) ||
        (faults.fallenRead && lba < kFallenSectors)) {
        return finish(notReady);
    }
    if (s.unstableLeft > 0) {
        // The head has lost the track and hunts for it: the read fails after a seek's time.
        --s.unstableLeft;
        timing.seekNs = MsToNs(profile_.seekBaseMs + profile_.seekStrokeMs);
        t += timing.seekNs;
        return finish(notReady);
    }
    if (faults.largeRead == LargeReadFault::Short && large) {
        count = faults.largeReadSectors;
    }
    if (count == 0) {
        return finish(0);
    }
    const uint32_t end = EndOfMedium();
    if (lba >= end) {
        s.unstableLeft = faults.unstableHeadReads;
        return finish(notReady);
    }
    const uint32_t readEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{lba} + count, end));
    const bool pastEnd = uint64_t{lba} + count > end;

    // The spindle stops after the idle time; the next read waits for it to come up again.
    if (s.spinning && t > s.lastActivityNs + uint64_t{profile_.idleSeconds} * kNsPerSecond) {
        AdvanceTo(s, s.lastActivityNs + uint64_t{profile_.idleSeconds} * kNsPerSecond);
        s.spinning = false;
        s.streaming = false;
    }
    if (!s.spinning) {
        const uint64_t spinUpNs = uint64_t{profile_.spinUpMs} * kNsPerMs;
        timing.spindleNs += spinUpNs;
        t += spinUpNs;
        s.spinning = true;
        s.streaming = false;
        // The drive spins up to the speed it needs where it is going.
        s.rpm = TargetRpm(s, geometry_.RadiusAt(lba), t);
        s.targetRpm = s.rpm;
        s.phase = 0;
        s.refNs = t;
    }
    AdvanceTo(s, t);
    // A CLV spindle follows the head's radius as reading moves outwards.
    Retarget(
        s, geometry_.RadiusAtTurnsOn(s.streaming ? s.streamTurns : s.headTurns, s.headSecondLayer),
        t);

    // What the buffer holds goes to the host at the burst rate. Read-ahead streams on
    // meanwhile, so the sectors it brings in during one burst go out in the next, until the
    // host has caught up with the stream.
    uint32_t cursor = lba;
    while (cursor < readEnd && s.bufferValid && cursor >= s.bufFirst && cursor < s.bufFill) {
        const uint32_t hitEnd = std::min(readEnd, s.bufFill);
        const uint64_t bytes = uint64_t{hitEnd - cursor} * kSectorBytes;
        const uint64_t burstNs =
            bytes * kNsPerSecond / (uint64_t{profile_.burstKbPerSecond} * 1024);
        timing.bufferNs += burstNs;
        timing.delivered += hitEnd - cursor;
        t += burstNs;
        AdvanceTo(s, t);
        cursor = hitEnd;
    }
    if (cursor < readEnd) {
        // A read across the layer break reads up to it, then changes layer and reads on.
        const bool acrossBreak = cursor < layerBreak_ && readEnd > layerBreak_;
        DiscRead(s, cursor, acrossBreak ? layerBreak_ : readEnd, t, timing);
        if (acrossBreak && timing.result == 0) {
            DiscRead(s, layerBreak_, readEnd, t, timing);
        }
    }
    const uint32_t deliveredEnd = lba + timing.delivered;
    if (profile_.dropsDelivered && s.bufferValid) {
        // What the host has is gone from the buffer; read-ahead beyond it stays.
        s.bufFirst = std::min(std::max(s.bufFirst, deliveredEnd), s.bufFill);
    }
    KeepBufferSize(s);
    if (timing.result == 0 && !pastEnd) {
        const uint32_t wanted = deliveredEnd + ReadAheadSectors();
        const uint32_t limit = std::min(
            {std::max(s.streaming ? s.streamLimit : 0u, wanted), NextHardSector(s.bufFill)});
        if (limit > s.bufFill) {
            if (!s.streaming) {
                // Read-ahead picks up where the head holds its track, once the next sector
                // comes round; at once where a read has just ended there. The stream stays
                // on the disc's angle, so the times rounded to the nanosecond never add up
                // to a lost revolution.
                const double past = Frac(s.phase - s.headTurns);
                s.streaming = true;
                s.streamTurns = s.headTurns + past - (past > kSyncTurns ? 1.0 : 0.0);
            }
            s.streamLimit = limit;
        }
    }
    if (pastEnd && timing.result == 0) {
        s.unstableLeft = faults.unstableHeadReads;
        timing.result = notReady;
    }
    return finish(timing.result);
}

void SimulatedDrive::Deliver(uint32_t lba, uint32_t count, uint8_t* buffer, Clock& clock) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sector = lba + i;
        uint8_t* out = buffer + static_cast<size_t>(i) * kSectorBytes;
        if (image_ != nullptr && sector < mediumSectors_) {
            // The image was opened before the drive; a read of it that fails leaves the
            // pattern, as a drive whose data came back garbled would.
            if (image_->Read(sector, 1, out, clock) != 0) {
                FillSectorPattern(sector, out);
            }
        } else if (disc_ != nullptr) {
            disc_->ReadSector(sector, out);
        } else {
            FillSectorPattern(sector, out);
        }
    }
}

uint8_t SimulatedDrive::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) {
    if (RefusedByEvents(SimRequestKind::Read, lba, count, clock)) {
        return last_.result;
    }
    last_ = Serve(state_, lba, count, clock.NowNs());
    // A driver that mishandles large requests may report success and leave the buffer alone.
    const bool nothing = profile_.faults.largeRead == LargeReadFault::Nothing &&
                         count > profile_.faults.largeReadSectors;
    Deliver(lba, nothing ? 0 : last_.delivered, buffer, clock);
    Trace(SimRequestKind::Read, lba, count, last_);
    clock.Wait(last_.TotalNs());
    return last_.result;
}

VtocReply SimulatedDrive::ReadVtoc(uint8_t index, uint8_t* buffer, Clock& clock) {
    const uint32_t sector = kFirstDescriptorSector + index;
    if (RefusedByEvents(SimRequestKind::ReadVtoc, sector, 1, clock)) {
        return VtocReply{true, last_.result};
    }
    const VtocFault fault = profile_.faults.vtoc;
    if (fault == VtocFault::Unsupported) {
        last_ = SimTiming{};
        last_.startNs = clock.NowNs();
        last_.commandNs = uint64_t{profile_.commandUs} * kNsPerUs;
        last_.result = static_cast<uint8_t>(kInvalidFunction);
        Trace(SimRequestKind::ReadVtoc, sector, 1, last_);
        clock.Wait(last_.TotalNs());
        return VtocReply{true, kInvalidFunction};
    }
    last_ = Serve(state_, sector, 1, clock.NowNs());
    Trace(SimRequestKind::ReadVtoc, sector, 1, last_);
    clock.Wait(last_.TotalNs());
    if (last_.result != 0) {
        return VtocReply{true, last_.result};
    }
    uint8_t descriptor[kSectorBytes];
    Deliver(sector, 1, descriptor, clock);
    VtocCode vtocCode = VtocCode::Other;
    if (descriptor[0] == static_cast<uint8_t>(VolumeDescriptorType::Primary)) {
        vtocCode = VtocCode::Primary;
    } else if (descriptor[0] == static_cast<uint8_t>(VolumeDescriptorType::Terminator)) {
        vtocCode = VtocCode::Terminator;
    }
    const auto code = static_cast<uint16_t>(vtocCode);
    switch (fault) {
        case VtocFault::IndexPlusOne:
            std::memcpy(buffer, descriptor, kSectorBytes);
            std::memcpy(buffer, kIndexPlusOneHead, sizeof kIndexPlusOneHead);
            return VtocReply{false, static_cast<uint16_t>(index + 1)};
        case VtocFault::Nonsense:
            std::memcpy(buffer, descriptor, kSectorBytes);
            return VtocReply{false, static_cast<uint16_t>(kNonsenseVtocBase + index)};
        case VtocFault::Nothing:
            return VtocReply{false, code};
        case VtocFault::Normal:
        case VtocFault::Unsupported:
            break;
    }
    std::memcpy(buffer, descriptor, kSectorBytes);
    return VtocReply{false, code};
}

double SimulatedDrive::MeanReadNs(const std::vector<SimRead>& series, uint64_t startNs) const {
    if (series.empty()) {
        return 0;
    }
    State copy = state_;
    uint64_t t = std::max(startNs, copy.lastActivityNs);
    double total = 0;
    for (const SimRead& read : series) {
        const SimTiming timing = Serve(copy, read.sector, read.count, t);
        t += timing.TotalNs();
        total += static_cast<double>(timing.TotalNs());
    }
    return total / static_cast<double>(series.size());
}

double SimulatedDrive::RateSectorsPerSecond(uint32_t sector) const {
    return RateAt(sector, state_.lastActivityNs);
}

SimTiming SimulatedDrive::PredictRead(uint32_t sector, uint16_t count, uint64_t atNs) const {
    State copy = state_;
    return Serve(copy, sector, count, std::max(atNs, copy.lastActivityNs));
}

uint64_t SimulatedDrive::SeekTimeNs(uint32_t fromSector, uint32_t toSector) const {
    const bool fromSecond = geometry_.SecondLayer(fromSector);
    const bool toSecond = geometry_.SecondLayer(toSector);
    const bool otherLayer = fromSecond != toSecond;
    return SeekNs(geometry_.RadialTurnsOn(geometry_.TurnsAt(fromSector), fromSecond),
                  geometry_.RadialTurnsOn(geometry_.TurnsAt(toSector), toSecond)) +
           (otherLayer ? MsToNs(profile_.layerChangeMs) : 0);
}

double SimulatedDrive::RpmAt(uint32_t sector, uint64_t atNs) const {
    return TargetRpm(state_, geometry_.RadiusAt(sector), atNs);
}

double SimulatedDrive::RateAt(uint32_t sector, uint64_t atNs) const {
    const double radius = geometry_.RadiusAt(sector);
    return TargetRpm(state_, radius, atNs) / 60 * geometry_.SectorsPerRevolution(radius);
}

uint64_t SimulatedDrive::MeanLatencyNs(uint32_t sector, uint64_t atNs) const {
    return static_cast<uint64_t>(std::llround(30.0 / RpmAt(sector, atNs) * kNsPerSecondF));
}

uint64_t SimulatedDrive::SpindleChangeNs(double fromRpm, double toRpm) const {
    return static_cast<uint64_t>(
        std::llround(std::abs(toRpm - fromRpm) / profile_.accelRpmPerSecond * kNsPerSecondF));
}

uint64_t SimulatedDrive::SpindleChangeNsBetween(double fromRadiusM, double toRadiusM,
                                                uint64_t atNs) const {
    return SpindleChangeNs(TargetRpm(state_, fromRadiusM, atNs),
                           TargetRpm(state_, toRadiusM, atNs));
}

double SimulatedDrive::RadiusAt(uint32_t sector) const {
    return geometry_.RadiusAt(sector);
}

SimBufferRange SimulatedDrive::BufferedAt(uint64_t atNs) const {
    State copy = state_;
    AdvanceTo(copy, std::max(atNs, copy.refNs));
    if (!copy.bufferValid || copy.bufFill <= copy.bufFirst) {
        return SimBufferRange{};
    }
    return SimBufferRange{copy.bufFirst, copy.bufFill};
}

namespace {

// The longest CD: 99 minutes.
constexpr uint64_t kLongestCdSectors = uint64_t{99} * 60 * 75;

// The most sectors a disc of the medium holds.
uint64_t MostSectors(MediumKind kind) {
    return kind == MediumKind::Cd ? kLongestCdSectors : FactsOf(kind).capacitySectors;
}

const char* DescribeMedium(MediumKind kind) {
    switch (kind) {
        case MediumKind::Cd:
            return "a CD";
        case MediumKind::DvdSingle:
            return "a DVD of one layer";
        case MediumKind::DvdDual:
            return "a DVD of two layers";
        case MediumKind::BdSingle:
            return "a BD of one layer";
        case MediumKind::BdDual:
            return "a BD of two layers";
    }
    return "a CD";
}

// Empty when the profile's disc holds an image of this many sectors, else why not and the
// presets whose disc does. A drive reads the image on its own medium; an image larger than
// any disc of that medium (a DVD in a CD drive) is no disc the drive could read.
std::string ImageDoesNotFit(const SimProfile& profile, const ImageSource& image) {
    const uint64_t sectors = image.SizeSectors();
    const uint64_t most = MostSectors(profile.disc.medium);
    if (sectors <= most) {
        return {};
    }
    std::string holders;
    for (const std::string& name : SimMediaPresetNames()) {
        SimProfile preset;
        if (FindSimPreset(name, preset) && MostSectors(preset.disc.medium) >= sectors) {
            holders += holders.empty() ? name : ", " + name;
        }
    }
    return "the simulated drive " + profile.name + " holds " + DescribeMedium(profile.disc.medium) +
           " of at most " + std::to_string(most) + " sectors; '" + image.Name() + "' has " +
           std::to_string(sectors) + " (the size of " + DescribeMedium(MediumForSectors(sectors)) +
           "): " +
           (holders.empty() ? "no preset's disc holds it; a profile's disc.medium and "
                              "disc.layers can"
                            : "use a drive whose disc holds it (" + holders + ")");
}

}  // namespace

std::unique_ptr<CdSource> MakeSimulatedDrive(const std::string& presetOrFile,
                                             std::unique_ptr<ImageSource> image,
                                             std::string& error) {
    SimProfile profile;
    if (!LoadSimProfile(presetOrFile, profile, error)) {
        return nullptr;
    }
    if (image != nullptr && !profile.tray.empty()) {
        error = presetOrFile +
                ": key 'tray': a tray holds synthetic discs of its own: it takes no "
                "image";
        return nullptr;
    }
    if (image != nullptr) {
        error = ImageDoesNotFit(profile, *image);
        if (!error.empty()) {
            return nullptr;
        }
    }
    return std::make_unique<SimulatedDrive>(std::move(profile), std::move(image));
}

}  // namespace pc
