#include "host/cd_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "pc/cd/cue_source.h"
#include "pc/cd/image_source.h"
#include "pc/cd/linux_drive.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"

namespace host {

std::unique_ptr<pc::CdSource> OpenCdPath(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) {
        return pc::LinuxDrive::Open(path, error);
    }
    // A cue sheet, or the .bin beside one: a raw image read through its sheet.
    if (const std::string sheet = pc::CueSource::SheetFor(path);
        S_ISREG(info.st_mode) && !sheet.empty()) {
        return pc::CueSource::Open(sheet, error);
    }
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        // The image source names a directory for what it is.
        return pc::ImageSource::Open(path, error);
    }
    error = "cannot open '" + path + "': neither a disc image nor an optical drive";
    return nullptr;
}

namespace {

// A profile that is no preset must be a regular file of a sensible size: the drive reads it
// whole. Returns an empty string, or why not.
std::string CheckProfileFile(const std::string& name) {
    pc::SimProfile preset;
    struct stat info {};
    if (pc::FindSimPreset(name, preset) || ::stat(name.c_str(), &info) != 0) {
        return {};  // a preset, or a name the profile loader reports itself
    }
    if (!S_ISREG(info.st_mode)) {
        return "the drive profile '" + name + "' is not a regular file";
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxProfileBytes) {
        return "the drive profile '" + name + "' is larger than " +
               std::to_string(kMaxProfileBytes) + " bytes";
    }
    return {};
}

// Opens the --trace-cd file, written beside its name and renamed into place at the end, and
// hands it to the drive that writes it. A file that cannot be opened is a usage error.
template <typename Drive>
void AttachTrace(CdOpenResult& result, Drive& drive, const std::string& path) {
    std::string error;
    result.trace = OutputFile::Open(path, error);
    if (result.trace == nullptr) {
        result.source.reset();
        result.profileError = "cannot write the CD trace '" + path + "': " + error;
        return;
    }
    result.setTrace = [&drive](std::FILE* file) { drive.SetTrace(file); };
    drive.SetTrace(result.trace->Stream());
}

// The simulated drive in front of the --cd image, or of its own synthetic disc.
CdOpenResult OpenSimulated(const Options& options) {
    CdOpenResult result;
    result.profileError = CheckProfileFile(options.simProfile);
    if (!result.profileError.empty()) {
        return result;
    }
    std::unique_ptr<pc::ImageSource> image;
    if (options.cd == CdChoice::Path) {
        // In front of a raw image, the drive reads the cue sheet's data track.
        image = pc::CueSource::SheetFor(options.cdPath).empty()
                    ? pc::ImageSource::Open(options.cdPath, result.error)
                    : pc::ImageSource::OpenDataTrack(options.cdPath, result.error);
        if (image == nullptr) {
            return result;
        }
    }
    std::string error;
    result.source = pc::MakeSimulatedDrive(options.simProfile, std::move(image), error);
    if (result.source == nullptr) {
        result.profileError = error;
        return result;
    }
    if (!options.traceCdPath.empty()) {
        AttachTrace(result, *static_cast<pc::SimulatedDrive*>(result.source.get()),
                    options.traceCdPath);
    }
    return result;
}

}  // namespace

std::string FinishTrace(CdOpenResult& cd, const std::string& path) {
    if (cd.trace == nullptr) {
        return {};
    }
    if (cd.setTrace) {
        cd.setTrace(nullptr);
    }
    const std::string error = cd.trace->Commit();
    cd.trace.reset();
    return error.empty() ? error : "cannot write the CD trace '" + path + "': " + error;
}

CdOpenResult OpenCd(const Options& options) {
    if (!options.simProfile.empty()) {
        return OpenSimulated(options);
    }
    CdOpenResult result;
    switch (options.cd) {
        case CdChoice::None:
            break;
        case CdChoice::Path:
            result.source = OpenCdPath(options.cdPath, result.error);
            if (result.source != nullptr && !options.traceCdPath.empty()) {
                auto* drive = dynamic_cast<pc::LinuxDrive*>(result.source.get());
                if (drive == nullptr) {
                    result.source.reset();
                    result.profileError =
                        "'--trace-cd' traces a simulated or an optical drive, not an image file";
                } else {
                    AttachTrace(result, *drive, options.traceCdPath);
                }
            }
            break;
        case CdChoice::Default:
            for (const char* drive : kDefaultDrives) {
                struct stat info {};
                if (::stat(drive, &info) != 0) {
                    continue;
                }
                std::string error;
                result.source = OpenCdPath(drive, error);
                if (result.source == nullptr) {
                    result.warning = error + "; running without a CD-ROM drive";
                }
                break;
            }
            break;
    }
    return result;
}

}  // namespace host
