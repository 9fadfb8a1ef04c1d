#pragma once
// Chooses and opens the machine's CD-ROM source from the command line: an image file, a real
// optical drive, the host's own drive when nothing was said, or none.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/options.h"
#include "host/output_file.h"
#include "pc/cd/cd_source.h"

namespace pc {
class SimulatedDrive;
}

namespace host {

// The largest simulated-drive profile file the host reads.
constexpr uint64_t kMaxProfileBytes = 1024 * 1024;

// Where the host looks for its own optical drive, in this order.
constexpr const char* kDefaultDrives[] = {"/dev/cdrom", "/dev/sr0"};

struct CdOpenResult {
    std::unique_ptr<pc::CdSource> source;  // null: no CD-ROM drive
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

CdOpenResult OpenCd(const Options& options);

}  // namespace host
