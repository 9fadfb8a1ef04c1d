#pragma once
// Chooses and opens the machine's CD-ROM source from the command line: an image file, a real
// optical drive, the host's own drive when nothing was said, a simulated drive, or none. The
// choice is made once (CdDecision); the opened source carries it with what opening found (its
// kind, the drive's identity), and every part of the host asks it.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/options.h"
#include "host/output_file.h"
#include "host/progress_line.h"
#include "pc/cd/cd_source.h"
#include "pc/cd/linux_drive.h"

namespace pc {
class SimulatedDrive;
}

namespace host {

// The largest simulated-drive profile file the host reads.
constexpr uint64_t kMaxProfileBytes = 1024 * 1024;

// Where the host looks for its own optical drive, in this order.
constexpr const char* kDefaultDrives[] = {"/dev/cdrom", "/dev/sr0"};

// A CD's sectors and its 1x of 150 KB/s, in which the progress shows a CD's rate.
constexpr MediumRate kCdMedium{pc::kSectorBytes,
                               pc::FactsOf(pc::MediumKind::Cd).rate1xBytesPerSecond};

// The sectors and the 1x of the medium a source holds.
constexpr MediumRate RateOf(const pc::Medium& medium) {
    return MediumRate{pc::kSectorBytes, pc::FactsOf(medium.kind).rate1xBytesPerSecond};
}

enum class SourceKind : uint8_t {
    None,       // no CD-ROM drive
    Image,      // an image file or a cue sheet
    Device,     // a real optical drive
    Simulated,  // a simulated drive, in front of an image or of its own synthetic disc
};

// The report's name of a kind: "none", "image", "device", "simulated".
const char* SourceKindName(SourceKind kind);

// What the command line asks for as the CD source, decided before anything is opened or
// written: the output check reads it, and OpenCd opens it.
struct CdDecision {
    // The image or the optical drive: --cd PATH, or the first of the host's own drives that
    // exists; empty for none and for a simulated drive's own synthetic disc.
    std::string path;
    // path was named by --cd, not found among the host's drives.
    bool named = false;
    // The cue sheet that path is or sits beside, for a raw image; empty otherwise.
    std::string cueSheet;
    // The simulated drive's preset name or profile file; empty for none.
    std::string profile;
    // profile names a file, not a built-in preset.
    bool profileIsFile = false;
};

CdDecision DecideCd(const Options& options);

struct CdOpenResult {
    std::unique_ptr<pc::CdSource> source;  // null: no CD-ROM drive
    CdDecision decision;
    // What was opened; None when nothing was.
    SourceKind kind = SourceKind::None;
    // A real drive's answer to INQUIRY; none for other sources.
    std::optional<pc::scsi::InquiryData> identity;
    // The drive's unit serial number, where it reports one (INQUIRY's page 80h); else empty.
    std::string serial;
    // The simulated drive, for what it did during the run; null for other sources. It lives
    // as long as the source, wherever that goes.
    const pc::SimulatedDrive* simulated = nullptr;
    // What the medium's rate is measured in: the source's medium when it was opened.
    MediumRate medium = kCdMedium;
    // A --cd that cannot be opened: the message (naming the path) for an exit with
    // kExitNoInput.
    std::string error;
    // A simulated-drive profile or trace file that is no good: the message (naming the key
    // and the file) for an exit with kExitUsage.
    std::string profileError;
    // The host's own drive exists but cannot be opened: the run goes on without a drive.
    std::string warning;
    // The --trace-cd file and the drive that writes it. The file must outlive the drive's
    // last request; FinishTrace closes it.
    std::unique_ptr<OutputFile> trace;
    std::function<void(std::FILE*)> setTrace;  // the drive's own SetTrace
};

// Stops the trace of an opened CD and writes its file out. Returns an empty string, or the
// message (naming the file) of a write that failed.
std::string FinishTrace(CdOpenResult& cd, const std::string& path);

// Opens path as an image file (a regular file) or an optical drive (a device).
std::unique_ptr<pc::CdSource> OpenCdPath(const std::string& path, std::string& error);

// Opens the source decided, with the --trace-cd file of options.
CdOpenResult OpenCd(const Options& options, const CdDecision& decision);

// The image or drive whose file system names the files of the zones, read after the run:
// the decision's path, unless the simulated drive took a disc of its own in the meantime;
// empty for none.
std::string FileSystemSource(const CdOpenResult& cd);

}  // namespace host
