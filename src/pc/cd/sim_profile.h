#pragma once
// The settings of a simulated CD-ROM drive: its spindle, seek mechanics, interface and buffer,
// the disc it holds when no image is given, and the faults and driver quirks it shows. A
// profile starts from one of the built-in presets ("1x" ... "52x", "demo") and may be
// overridden from a JSON file; the file's keys are described in docs/simulated-drive.md.
// A profile of a drive nobody could build (faster than a spindle turns, slower than single
// speed) is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/cd/cd_error.h"
#include "pc/cd/medium.h"
#include "pc/cd/sim_events.h"

namespace pc {

enum class SpindleMode : uint8_t {
    Clv,   // constant linear velocity: a flat rate, the rpm follows the radius
    Cav,   // constant angular velocity: a fixed rpm, the rate grows with the radius
    Pcav,  // CAV until the rate reaches the cap, CLV at the cap beyond
};

// What the drive does with a request of more than largeReadSectors sectors (some drivers
// mishandle them): read it, deliver only the first largeReadSectors and report success, fail
// it, or report success and deliver nothing.
enum class LargeReadFault : uint8_t { Normal, Short, Fail, Nothing };

// How the driver answers the read-VTOC request.
enum class VtocFault : uint8_t {
    Normal,
    IndexPlusOne,  // index i answers i + 1 and the buffer starts with 1, 0, 20
    Nonsense,      // codes that are neither i + 1 nor the terminator's
    Nothing,       // success, but the buffer is left untouched
    Unsupported,   // the request fails with the carry set
};

struct SimErrorZone {
    uint32_t firstSector = 0;
    uint32_t sectorCount = 1;
    uint8_t code = static_cast<uint8_t>(CdError::NotReady);
    uint32_t retryMs = 0;  // 0: the drive's own retries (SimProfile::errorRetries)
};

// Marginal sectors: each read that touches them costs a retry time drawn from the drive's own
// generator, and may make the drive hold a lower speed for a while.
struct SimSlowZone {
    uint32_t firstSector = 0;
    uint32_t sectorCount = 1;
    uint32_t minRetryMs = 50;
    uint32_t maxRetryMs = 300;
    double holdSpeed = 0;  // 0: the drive keeps its speed; else the N x of its spindle mode
    uint32_t holdMs = 0;
};

struct SimDate {
    uint16_t year = 1997;
    uint8_t month = 5;
    uint8_t day = 14;
};

// The disc the drive holds: its medium (a CD unless the profile says otherwise), with the
// layer break and track path of a dual-layer one, and the synthetic disc the drive reads
// when it is not given an image.
struct SimDisc {
    MediumKind medium = MediumKind::Cd;
    TrackPath trackPath = TrackPath::None;  // dual layer: Parallel or Opposite
    // The first sector of the second layer; 0: half the disc, rounded up to a whole
    // error-correction block.
    uint32_t layerBreak = 0;
    uint32_t sectors = 333'000;  // readable sectors of the medium
    // Sectors readable beyond the size the descriptor declares.
    uint32_t postGapSectors = 150;
    uint16_t sectorBytes = 2048;  // the declared logical block size
    std::string title = "TREVIK_SIMULATED_DISC";
    std::string preparer = "TREVIK SYNTHETIC DISC BUILDER";
    std::string fileId = "README.TXT;1";
    SimDate rootDate;
    bool bootRecord = false;
    bool joliet = false;  // a supplementary descriptor with the UCS-2 escape sequences

    uint32_t DeclaredSectors() const {
        return postGapSectors < sectors ? sectors - postGapSectors : 0;
    }
};

// One disc of a drive's tray: its own size and identity (the synthetic disc's title and the
// rest), and its own bad and slow zones. The drive holds the first one at the start; each
// eject takes the disc out and the next one goes in after SimProfile::trayLoadMs.
struct SimTrayDisc {
    SimDisc disc;
    std::vector<SimErrorZone> errorZones;
    std::vector<SimSlowZone> slowZones;
};

struct SimFaults {
    bool noDisc = false;
    bool fakeRead = false;           // reads past the end of the medium succeed
    uint16_t unstableHeadReads = 0;  // reads that fail after a read past the end
    LargeReadFault largeRead = LargeReadFault::Normal;
    uint16_t largeReadSectors = 16;  // requests above this are the large ones
    bool fallenRead = false;         // the first 16 sectors of the disc fail
    VtocFault vtoc = VtocFault::Normal;
};

// The longest unit serial number a profile may give its drive.
constexpr size_t kSimSerialMax = 64;

struct SimProfile {
    std::string name = "24x";
    uint32_t seed = 1;

    SpindleMode mode = SpindleMode::Cav;
    double speed = 24;    // N x: the flat CLV rate, or the rate at the outer edge for CAV
    double capSpeed = 0;  // P-CAV only: the rate above which the drive runs CLV
    double accelRpmPerSecond = 5000;
    uint32_t spinUpMs = 2500;
    uint32_t idleSeconds = 120;
    // An old-style read channel decodes only at the spindle's target speed: after a seek that
    // changes the speed (a CLV drive moving inwards) the drive waits for the whole change
    // before it reads. Otherwise it reads while the spindle speeds up, at the lower rate.
    bool readsOnlyAtSpeed = false;

    // Jumps of up to seekLensTracks tracks move the lens alone: seekTrackMs * sqrt(tracks).
    // 64 tracks of a CD are 0.1 mm: more than a 1 MB read-ahead carries the head at the inner
    // edge, so a jump back behind what read-ahead brought in never waits for the sled.
    double seekTrackMs = 0.5;
    uint32_t seekLensTracks = 64;
    // Longer ones move the sled: a + b * (distance / 33 mm) ^ exponent, exponent 0.5 (a sled
    // limited by its acceleration) to 1 (limited by its top speed).
    double seekBaseMs = 15;        // a: start, stop and settle of the sled
    double seekStrokeMs = 135;     // b: added for the full stroke of 33 mm
    double seekExponent = 0.6;     // seek = a + b * (distance / 33 mm) ^ exponent
    double followRevolutions = 3;  // forward distances the head reaches along the spiral
    // A dual-layer disc: the focus jump to the other layer and the re-lock on its track, on
    // top of the seek to the radius where the read goes on.
    double layerChangeMs = 100;

    uint32_t commandUs = 600;  // per request, before anything moves
    uint32_t burstKbPerSecond = 11'100;

    // One memory: what was read and what read-ahead brings in share bufferKb, the oldest
    // sectors going first; read-ahead goes at most readAheadKb beyond the last request.
    uint32_t bufferKb = 128;
    uint32_t readAheadKb = 64;
    // A buffer that frees each sector once the host has it: only read-ahead of sectors not yet
    // asked for stays, so a sector read again (overlapping reads, the same block twice) comes
    // from the disc.
    bool dropsDelivered = false;

    // An unreadable sector costs errorRetries tries of one revolution each at the speed the
    // drive reads it (zones may fix their own time instead). With slowDownAfterErrors the
    // drive first drops to slowDownSpeed (the N x of its spindle mode) and holds it for
    // slowDownMs after the error.
    uint32_t errorRetries = 8;
    bool slowDownAfterErrors = false;
    double slowDownSpeed = 0;
    uint32_t slowDownMs = 0;

    SimDisc disc;
    std::vector<SimErrorZone> errorZones;
    std::vector<SimSlowZone> slowZones;
    SimFaults faults;
    std::vector<SimEvent> events;  // in the order of the file
    // The discs that follow each other in the drive; empty for a drive of one disc.
    std::vector<SimTrayDisc> tray;
    // From the eject to the next disc's being ready: the tray closes, the disc spins up and is
    // identified. Requests meanwhile find the drive not ready; the first one after answers the
    // media change (a unit attention), which the driver passes on as not ready too.
    uint32_t trayLoadMs = 6000;
    // The unit serial number the drive reports (a real drive's INQUIRY page 80h); empty for
    // none, as a drive without that page.
    std::string serial;

    uint32_t BufferSectors() const { return bufferKb / 2; }
    // Read-ahead never needs more than the buffer holds.
    uint32_t ReadAheadSectors() const {
        return (readAheadKb < bufferKb ? readAheadKb : bufferKb) / 2;
    }
};

// Limits of the drives that were built: no spindle turned faster than kMaxSimRpm, no CLV drive
// read faster than kMaxSimClvSpeed, and none slower than single speed.
constexpr double kMaxSimRpm = 10'500;
constexpr double kMaxSimClvSpeed = 16;
constexpr double kMinSimSpeed = 1;

// The built-in presets: the CD drives "1x", "2x", "4x", "8x", "12x", "16x", "24x", "32x",
// "40x", "48x", "52x" and "demo"; the DVD drives "dvd-4x" (CLV), "dvd-16x" (CAV, a
// single-layer disc) and "dvd-16x-dl" (the same drive with a dual-layer disc of opposite
// track path); the BD drive "bd-12x" (CAV, a 25 GB disc).
bool FindSimPreset(const std::string& name, SimProfile& profile);
// The CD presets, and apart from them the DVD and BD ones.
const std::vector<std::string>& SimPresetNames();
const std::vector<std::string>& SimMediaPresetNames();

// The medium of a profile's disc (its kind from the medium and the layers).
inline const MediumFacts& SimMediumFacts(const SimProfile& profile) {
    return FactsOf(profile.disc.medium);
}

// The highest rpm the profile's spindle reaches anywhere on a disc (CLV at the inner edge of
// a 74-minute CD or of the data zone of a DVD or BD, CAV everywhere).
double SimMaxRpm(const SimProfile& profile);

// presetOrFile is a preset name or the path of a JSON profile. On failure returns false and
// sets error to a message that names the file and the key.
bool LoadSimProfile(const std::string& presetOrFile, SimProfile& profile, std::string& error);
// The same for JSON text already in memory; source names it in messages.
bool ParseSimProfile(const std::string& text, const std::string& source, SimProfile& profile,
                     std::string& error);

}  // namespace pc
