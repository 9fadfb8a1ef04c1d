#include "host/cd_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "pc/cd/image_source.h"
#include "pc/cd/linux_drive.h"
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
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        // The image source names a directory for what it is.
        return pc::ImageSource::Open(path, error);
    }
    error = "cannot open '" + path + "': neither a disc image nor an optical drive";
    return nullptr;
}

namespace {

// The simulated drive in front of the --cd image, or of its own synthetic disc.
CdOpenResult OpenSimulated(const Options& options) {
    CdOpenResult result;
    std::unique_ptr<pc::ImageSource> image;
    if (options.cd == CdChoice::Path) {
        image = pc::ImageSource::Open(options.cdPath, result.error);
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
        auto* drive = static_cast<pc::SimulatedDrive*>(result.source.get());
        if (!drive->OpenTrace(options.traceCdPath, error)) {
            result.source.reset();
            result.profileError = error;
        }
    }
    return result;
}

}  // namespace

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
                std::string error =
                    "'--trace-cd' traces a simulated or an optical drive, not an image file";
                if (drive == nullptr || !drive->OpenTrace(options.traceCdPath, error)) {
                    result.source.reset();
                    result.profileError = error;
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
