#pragma once
// A physical model of a CD-ROM drive in front of an image or of a synthetic disc. Every
// request spends machine time on the caller's clock as the drive would: the command, the
// seek (the lens for short jumps, else the sled; or the wait while the head follows the
// spiral), the spindle's speed change, the rotational latency of a disc whose angle is
// tracked over time, the transfer at the rate of the sector's radius, bursts from the one
// buffer memory that read-ahead keeps filling, spin-up after idle, and the retries of bad and
// marginal sectors (with a slow-down after errors, where the profile asks for it). Faults and
// driver quirks from the profile change what the program sees exactly as a faulty drive or driver
// would.
//
// Everything is deterministic: the only pseudo-random figures (retries of marginal sectors)
// come from the drive's own generator, seeded from the profile.
//
// Trace: SetTrace(file) (not owned) writes one CSV row per request (kTraceHeader):
//   time_ms,request,sector,count,result,duration_ms,command_ms,seek_ms,spindle_ms,
//   latency_ms,transfer_ms,buffer_ms,retry_ms
// time_ms is the machine time at which the request arrived; duration_ms is the request's
// time to the microsecond, and the parts, rounded along their running sum, add up to it. spindle_ms
// is the spin-up, the braking of a spindle above its target speed, and the transfer time lost while
// it is below; transfer_ms is the transfer at the target speed (or the shorter one of a spindle
// a hair above it). No part is negative.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/cd_source.h"
#include "pc/cd/image_source.h"
#include "pc/cd/sim_geometry.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/synthetic_disc.h"
#include "pc/clock.h"

namespace pc {

enum class SimRequestKind : uint8_t { Read, ReadVtoc };

// The parts of one request's time, in nanoseconds.
struct SimTiming {
    uint64_t startNs = 0;
    uint64_t commandNs = 0;
    uint64_t seekNs = 0;
    uint64_t spindleNs = 0;
    uint64_t latencyNs = 0;
    uint64_t transferNs = 0;
    uint64_t bufferNs = 0;
    uint64_t retryNs = 0;
    uint8_t result = 0;
    uint32_t delivered = 0;  // sectors that reached the buffer

    uint64_t TotalNs() const {
        return commandNs + seekNs + spindleNs + latencyNs + transferNs + bufferNs + retryNs;
    }
};

// Sectors first to end - 1; empty when first == end.
struct SimBufferRange {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t Sectors() const { return end - first; }
};

struct SimRead {
    uint32_t sector = 0;
    uint16_t count = 1;
};

class SimulatedDrive final : public CdSource {
  public:
    // image: null for the synthetic disc of the profile, else the image the drive reads (the
    // medium ends where the image ends).
    SimulatedDrive(SimProfile profile, std::unique_ptr<ImageSource> image);
    ~SimulatedDrive() override;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) override;
    VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, Clock& clock) override;
    std::string Name() const override;
    // The profile's medium, with the sectors of the disc the drive holds.
    Medium DiscMedium() const override;
    // Opens the tray: the disc goes out at once and every request finds no medium. With a
    // tray of discs (SimProfile::tray) the next one is ready trayLoadMs later, after which the
    // first request answers the media change; after the last one the drive stays empty.
    uint8_t Eject(Clock& clock) override;

    // The trace file is not owned; the header row is written at once. Null stops the trace.
    void SetTrace(std::FILE* file);

    const SimProfile& profile() const { return profile_; }
    const SimTiming& LastTiming() const { return last_; }
    uint32_t MediumSectors() const { return mediumSectors_; }

    // Ground truth: what a perfect measurement of the drive would give. None of these
    // changes the drive's state; atNs is a machine time (a time before the end of the last
    // request counts as that end, where the drive state is known).

    // The read of count sectors at sector issued at atNs, with the parts of its time as the
    // trace would give them.
    SimTiming PredictRead(uint32_t sector, uint16_t count, uint64_t atNs) const;
    // The mean time of the reads of series issued back to back from machine time startNs
    // (or from the end of the last request, if that is later), as a perfect clock would
    // measure them from where the drive stands now.
    double MeanReadNs(const std::vector<SimRead>& series, uint64_t startNs) const;
    // The seek from the track of one sector to that of another: the lens alone up to
    // seekLensTracks tracks, else the sled; from one layer to the other, the layer change
    // on top.
    uint64_t SeekTimeNs(uint32_t fromSector, uint32_t toSector) const;
    // The spindle's target rpm, the sustained rate (sectors per second; 75 is single speed)
    // and the mean rotational latency (half a revolution) at a sector at atNs, with the speed
    // the drive holds at that time after slow or unreadable sectors.
    double RpmAt(uint32_t sector, uint64_t atNs) const;
    double RateAt(uint32_t sector, uint64_t atNs) const;
    uint64_t MeanLatencyNs(uint32_t sector, uint64_t atNs) const;
    // The same rate at the time the last request ended.
    double RateSectorsPerSecond(uint32_t sector) const;
    // The time the spindle takes to change from the target rpm at one radius to that at
    // another, at atNs.
    uint64_t SpindleChangeNsBetween(double fromRadiusM, double toRadiusM, uint64_t atNs) const;
    // Where a sector lies, in metres from the centre, and the spiral of the disc.
    double RadiusAt(uint32_t sector) const;
    const sim::Geometry& geometry() const { return geometry_; }
    // The first sector of a dual-layer disc's second layer (0 for one layer), and the
    // sectors that a read error spoils together.
    uint32_t LayerBreak() const { return layerBreak_; }
    uint32_t EccBlockSectors() const { return eccBlock_; }
    // The buffer: its size, how far read-ahead goes beyond the last request, and the sectors
    // it holds at atNs (read-ahead goes on filling it while the drive is idle).
    uint32_t BufferSectors() const { return profile_.BufferSectors(); }
    uint32_t BufferKb() const { return profile_.bufferKb; }
    uint32_t ReadAheadSectors() const;
    SimBufferRange BufferedAt(uint64_t atNs) const;
    uint64_t SpinUpNs() const { return uint64_t{profile_.spinUpMs} * kNsPerMs; }

    // The scheduled events (sim_events.h): the requests that arrived, whether a disc is in
    // the drive and whether the drive answers now, and when each event took effect.
    struct EventRecord {
        size_t index = 0;  // in the profile's list
        uint64_t request = 0;
        uint64_t atNs = 0;
    };
    uint64_t Requests() const { return requests_; }
    bool MediumPresent() const { return !profile_.faults.noDisc && !ejected_; }
    bool Answering() const { return hangMs_ == 0; }
    const std::vector<EventRecord>& EventsTaken() const { return eventsTaken_; }
    // The tray's disc in the drive or on its way in (its index in SimProfile::tray), and the
    // ejects so far. profile() describes the disc now in the drive, its zones included.
    size_t TrayIndex() const { return trayIndex_; }
    uint32_t Ejects() const { return ejects_; }

  private:
    // The drive's changing state: spindle, head, buffer and read-ahead, and the generator.
    struct State {
        bool spinning = false;
        double rpm = 0;
        double targetRpm = 0;
        double phase = 0;  // the disc's angle at refNs, in revolutions 0..1
        uint64_t refNs = 0;
        double headTurns = 0;          // the track the head holds while the drive does not read
        bool headSecondLayer = false;  // the layer the head is focused on
        bool streaming = false;
        double streamTurns = 0;  // where read-ahead has got to
        uint32_t streamLimit = 0;
        bool bufferValid = false;
        uint32_t bufFirst = 0;
        uint32_t bufFill = 0;
        uint64_t lastActivityNs = 0;
        uint64_t holdUntilNs = 0;
        double holdSpeed = 0;
        uint16_t unstableLeft = 0;
        uint64_t rng = 0;
    };

    // One read from the disc on its way through its phases: the drive's state, the time the
    // read has reached, the trace's split of that time, the sectors asked for and what each
    // phase leaves for the next.
    struct DiscPass {
        State& s;
        uint64_t& t;
        SimTiming& timing;
        uint32_t from = 0;
        uint32_t to = 0;
        double target = 0;       // the turn of the first sector
        double startTurns = 0;   // where the head starts to read
        double revolutions = 0;  // how far the disc turns before the first sector is there
        uint32_t stop = 0;       // the first sector not read: to, or the first unreadable one
        const SimErrorZone* zone = nullptr;  // the zone of that unreadable sector
    };

    SimTiming Serve(State& s, uint32_t lba, uint32_t count, uint64_t t0) const;
    void DiscRead(State& s, uint32_t from, uint32_t to, uint64_t& t, SimTiming& timing) const;
    // Spends ns of the read's time on the drive, whose disc turns on meanwhile, and answers
    // ns for the phase that spent it.
    uint64_t Spend(DiscPass& p, uint64_t ns) const;
    // The phases of DiscRead, in their order.
    void Position(DiscPass& p) const;
    void SettleSpindle(DiscPass& p) const;
    void Latency(DiscPass& p) const;
    void Transfer(DiscPass& p) const;
    void Retries(DiscPass& p) const;
    void FillBuffer(DiscPass& p) const;
    void AdvanceTo(State& s, uint64_t t) const;
    uint64_t NsForRevolutions(const State& s, double revolutions) const;
    double TargetRpm(const State& s, double radiusM, uint64_t t) const;
    void Retarget(State& s, double radiusM, uint64_t t) const;
    uint64_t SeekNs(double fromTurns, double toTurns) const;
    uint64_t SpindleChangeNs(double fromRpm, double toRpm) const;
    void KeepBufferSize(State& s) const;
    const SimErrorZone* FirstError(uint32_t from, uint32_t to, uint32_t& sector) const;
    uint32_t NextHardSector(uint32_t from) const;
    uint32_t EndOfMedium() const;
    // The geometry of the disc now in the drive, with its layer break.
    void SetUpDisc();
    // The blocks an error zone spoils: its first sector down and its end up to whole blocks.
    uint32_t BlockStart(uint32_t sector) const { return sector / eccBlock_ * eccBlock_; }
    uint64_t BlockEnd(uint64_t end) const { return (end + eccBlock_ - 1) / eccBlock_ * eccBlock_; }
    void Deliver(uint32_t lba, uint32_t count, uint8_t* buffer, Clock& clock);
    void Trace(SimRequestKind kind, uint32_t sector, uint32_t count, const SimTiming& timing);
    // At the start of every request (sim_events.cpp): counts it, applies the events due, and
    // answers true when the drive refuses it (no disc, not answering), with last_ traced and
    // its time spent on clock.
    bool RefusedByEvents(SimRequestKind kind, uint32_t sector, uint32_t count, Clock& clock);
    void ApplyEvent(const SimEvent& event);
    // Puts the tray's disc index into the drive, standing still with an empty buffer.
    void LoadTrayDisc(size_t index);

    SimProfile profile_;
    std::unique_ptr<ImageSource> image_;
    std::unique_ptr<SyntheticDisc> disc_;
    uint32_t mediumSectors_ = 0;
    sim::Geometry geometry_;
    uint32_t layerBreak_ = 0;
    uint32_t eccBlock_ = 1;
    State state_;
    SimTiming last_;
    std::FILE* trace_ = nullptr;
    uint64_t requests_ = 0;
    std::vector<bool> eventDone_;
    std::vector<EventRecord> eventsTaken_;
    std::unique_ptr<ImageSource> parkedImage_;  // the image while another disc is in
    bool ejected_ = false;
    uint32_t hangMs_ = 0;  // 0 while the drive answers
    size_t trayIndex_ = 0;
    bool trayLoading_ = false;  // the next disc goes in at trayReadyNs_
    uint64_t trayReadyNs_ = 0;
    bool unitAttention_ = false;  // a disc came in: the next request is told so
    uint32_t ejects_ = 0;
};

// The time the tray takes to open and give the disc out.
constexpr uint32_t kSimEjectMs = 1500;

// presetOrFile: a preset name ("1x" ... "52x", "demo") or a path to a JSON profile. image:
// null for a synthetic disc, else the image the drive reads. On error returns null and sets
// error to a message naming the key and the file; an image larger than any disc of the
// profile's medium (a DVD's size in front of a CD drive) is refused with a message that names
// the presets whose disc holds it.
std::unique_ptr<CdSource> MakeSimulatedDrive(const std::string& presetOrFile,
                                             std::unique_ptr<ImageSource> image,
                                             std::string& error);

}  // namespace pc
