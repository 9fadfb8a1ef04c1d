#pragma once
// A physical model of a CD-ROM drive in front of an image or of a synthetic disc. Every
// request spends machine time on the caller's clock as the drive would: the command, the
// seek (or the wait while the head follows the spiral), the spindle's speed change, the
// rotational latency of a disc whose angle is tracked over time, the transfer at the rate of
// the sector's radius, bursts from the buffer that read-ahead keeps filling, spin-up after
// idle, and the retries of bad and marginal sectors. Faults and driver quirks from the
// profile change what the program sees exactly as a faulty drive or driver would.
//
// Everything is deterministic: the only pseudo-random figures (retries of marginal sectors)
// come from the drive's own generator, seeded from the profile.
//
// Trace: SetTrace(file) (not owned) or OpenTrace(path) (owned) write one CSV row per request:
//   time_ms,request,sector,count,result,duration_ms,command_ms,seek_ms,spindle_ms,
//   latency_ms,transfer_ms,buffer_ms,retry_ms
// time_ms is the machine time at which the request arrived; duration_ms is the sum of the
// parts. spindle_ms is the spin-up, the braking of a spindle above its target speed, and the
// transfer time lost while it is below; transfer_ms is the transfer at the target speed.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/cd_source.h"
#include "pc/cd/image_source.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/synthetic_disc.h"

namespace pc {

enum class SimRequestKind : uint8_t { Read, ReadVtoc };

// The parts of one request's time, in nanoseconds.
struct SimTiming {
    uint64_t startNs = 0;
    uint64_t commandNs = 0;
    uint64_t seekNs = 0;
    int64_t spindleNs = 0;
    uint64_t latencyNs = 0;
    uint64_t transferNs = 0;
    uint64_t bufferNs = 0;
    uint64_t retryNs = 0;
    uint8_t result = 0;
    uint32_t delivered = 0;  // sectors that reached the buffer

    uint64_t TotalNs() const {
        const int64_t sum =
            static_cast<int64_t>(commandNs + seekNs + latencyNs + transferNs + bufferNs + retryNs) +
            spindleNs;
        return sum > 0 ? static_cast<uint64_t>(sum) : 0;
    }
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

    // The trace file is not owned; the header row is written at once. Null stops the trace.
    void SetTrace(std::FILE* file);
    // Opens (truncates) path and owns the file; on failure returns false and sets error.
    bool OpenTrace(const std::string& path, std::string& error);

    const SimProfile& profile() const { return profile_; }
    const SimTiming& LastTiming() const { return last_; }
    uint32_t MediumSectors() const { return mediumSectors_; }

    // Ground truth, none of which changes the drive's state.
    // The mean time of the reads of series issued back to back from machine time startNs
    // (or from the end of the last request, if that is later), as a perfect clock would
    // measure them from where the drive stands now.
    double MeanReadNs(const std::vector<SimRead>& series, uint64_t startNs) const;
    // The sustained rate at a sector with the spindle at its target speed, in sectors per
    // second (75 per second is single speed).
    double RateSectorsPerSecond(uint32_t sector) const;
    uint32_t BufferSectors() const { return profile_.BufferSectors(); }
    uint32_t BufferKb() const { return profile_.bufferKb; }

  private:
    // The drive's changing state: spindle, head, buffer and read-ahead, and the generator.
    struct State {
        bool spinning = false;
        double rpm = 0;
        double targetRpm = 0;
        double phase = 0;  // the disc's angle at refNs, in revolutions 0..1
        uint64_t refNs = 0;
        double headTurns = 0;  // the track the head holds while the drive does not read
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

    SimTiming Serve(State& s, uint32_t lba, uint32_t count, uint64_t t0) const;
    void DiscRead(State& s, uint32_t from, uint32_t to, uint64_t& t, SimTiming& timing) const;
    void AdvanceTo(State& s, uint64_t t) const;
    uint64_t NsForRevolutions(const State& s, double revolutions) const;
    double TargetRpm(const State& s, double radiusM, uint64_t t) const;
    void Retarget(State& s, double radiusM, uint64_t t) const;
    uint64_t SeekNs(double fromRadiusM, double toRadiusM) const;
    const SimErrorZone* FirstError(uint32_t from, uint32_t to, uint32_t& sector) const;
    uint32_t NextHardSector(uint32_t from) const;
    uint32_t EndOfMedium() const;
    void Deliver(uint32_t lba, uint32_t count, uint8_t* buffer, Clock& clock);
    void Trace(SimRequestKind kind, uint32_t sector, uint32_t count, const SimTiming& timing);

    SimProfile profile_;
    std::unique_ptr<ImageSource> image_;
    std::unique_ptr<SyntheticDisc> disc_;
    uint32_t mediumSectors_ = 0;
    State state_;
    SimTiming last_;
    std::FILE* trace_ = nullptr;
    bool ownsTrace_ = false;
};

// presetOrFile: a preset name ("1x" ... "52x", "demo") or a path to a JSON profile. image:
// null for a synthetic disc, else the image the drive reads. On error returns null and sets
// error to a message naming the key and the file.
std::unique_ptr<CdSource> MakeSimulatedDrive(const std::string& presetOrFile,
                                             std::unique_ptr<ImageSource> image,
                                             std::string& error);

}  // namespace pc
