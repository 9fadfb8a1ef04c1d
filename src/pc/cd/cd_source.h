#pragma once
// Where the emulated CD-ROM drive gets its sectors: an image file, a simulated drive, or a
// real optical drive of the host. Every source answers in the driver's terms: 0 for a read
// that delivered every sector, else the error code MSCDEX passes on (CdError::NotReady for
// any sector that could not be read).

#include <cstdint>
#include <string>

#include "pc/cd/cd_error.h"
#include "pc/cd/medium.h"

namespace pc {

class Clock;

constexpr uint32_t kSectorBytes = 2048;
// The ISO 9660 volume descriptor set starts at this sector.
constexpr uint32_t kFirstDescriptorSector = 16;

// The header row of a drive's --trace-cd file, the same for a simulated and a real drive.
inline constexpr const char* kTraceHeader =
    "time_ms,request,sector,count,result,duration_ms,command_ms,seek_ms,spindle_ms,"
    "latency_ms,transfer_ms,buffer_ms,retry_ms\n";

// What the driver answers to a read-VTOC request: the carry, and AX.
struct VtocReply {
    bool carry = false;
    uint16_t ax = 0;
};

class CdSource {
  public:
    virtual ~CdSource() = default;

    // Reads count consecutive sectors from lba into buffer (count x 2,048 bytes). Sectors
    // that read are delivered even when a later one fails. Spends on clock the time the
    // medium takes.
    virtual uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) = 0;

    // The driver's read-VTOC request for descriptor index: the descriptor of sector
    // 16 + index goes to buffer and AX follows the published convention (1 primary, 255 set
    // terminator, 0 any other descriptor); a sector that cannot be read sets the carry.
    virtual VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, Clock& clock);

    // A short name for traces and messages.
    virtual std::string Name() const = 0;

    // What the source holds. A source that cannot tell says a CD of unknown size (0 sectors).
    virtual Medium DiscMedium() const { return Medium{}; }
    // Takes the disc out (opens the tray) so that the next one can be put in; only a run that
    // was asked to go from one disc to the next calls it, and it never writes to the medium.
    // Answers 0, or CdError::NotReady for a source that cannot give its disc out (an image).
    virtual uint8_t Eject(Clock& clock) {
        static_cast<void>(clock);
        return static_cast<uint8_t>(CdError::NotReady);
    }
};

}  // namespace pc
