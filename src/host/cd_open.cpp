#include "host/cd_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "pc/cd/cue_source.h"
#include "pc/cd/image_source.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"

namespace host {

namespace {

// A source opened from a path, with what the path turned out to be.
struct PathSource {
    std::unique_ptr<pc::CdSource> source;
    SourceKind kind = SourceKind::None;
    pc::LinuxDrive* drive = nullptr;  // the source, when it is an optical drive
};

// Opens path, whose cue sheet (for a raw image) is cueSheet, as an image file or an optical
// drive; what it is comes from the one look at it here.
PathSource OpenPath(const std::string& path, const std::string& cueSheet, std::string& error) {
    PathSource result;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return result;
    }
    if (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode)) {
        std::unique_ptr<pc::LinuxDrive> drive = pc::LinuxDrive::Open(path, error);
        result.drive = drive.get();
        result.source = std::move(drive);
        result.kind = SourceKind::Device;
    } else if (S_ISREG(info.st_mode) && !cueSheet.empty()) {
        // A cue sheet, or the .bin beside one: a raw image read through its sheet.
        result.source = pc::CueSource::Open(cueSheet, error);
        result.kind = SourceKind::Image;
    } else if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        // The image source names a directory for what it is.
        result.source = pc::ImageSource::Open(path, error);
        result.kind = SourceKind::Image;
    } else {
        error = "cannot open '" + path + "': neither a disc image nor an optical drive";
    }
    if (result.source == nullptr) {
        result.kind = SourceKind::None;
        result.drive = nullptr;
    }
    return result;
}

// A profile that is no preset must be a regular file of a sensible size: the drive reads it
// whole. Returns an empty string, or why not.
std::string CheckProfileFile(const CdDecision& decision) {
    const std::string& name = decision.profile;
    struct stat info {};
    if (!decision.profileIsFile || ::stat(name.c_str(), &info) != 0) {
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
        result.kind = SourceKind::None;
        result.identity.reset();
        result.simulated = nullptr;
        result.profileError = "cannot write the CD trace '" + path + "': " + error;
        return;
    }
    result.setTrace = [&drive](std::FILE* file) { drive.SetTrace(file); };
    drive.SetTrace(result.trace->Stream());
}

// The simulated drive in front of the --cd image, or of its own synthetic disc.
void OpenSimulated(const Options& options, CdOpenResult& result) {
    const CdDecision& decision = result.decision;
    result.profileError = CheckProfileFile(decision);
    if (!result.profileError.empty()) {
        return;
    }
    std::unique_ptr<pc::ImageSource> image;
    if (decision.named) {
        // In front of a raw image, the drive reads the cue sheet's data track.
        image = decision.cueSheet.empty()
                    ? pc::ImageSource::Open(decision.path, result.error)
                    : pc::ImageSource::OpenDataTrack(decision.path, result.error);
        if (image == nullptr) {
            return;
        }
    }
    std::string error;
    result.source = pc::MakeSimulatedDrive(decision.profile, std::move(image), error);
    if (result.source == nullptr) {
        result.profileError = error;
        return;
    }
    // The factory makes nothing but simulated drives; it hands them out as plain sources.
    auto* drive = static_cast<pc::SimulatedDrive*>(result.source.get());
    result.kind = SourceKind::Simulated;
    result.simulated = drive;
    result.serial = drive->profile().serial;
    if (!options.traceCdPath.empty()) {
        AttachTrace(result, *drive, options.traceCdPath);
    }
}

}  // namespace

const char* SourceKindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::None:
            return "none";
        case SourceKind::Image:
            return "image";
        case SourceKind::Device:
            return "device";
        case SourceKind::Simulated:
            return "simulated";
    }
    return "none";
}

CdDecision DecideCd(const Options& options) {
    CdDecision decision;
    decision.profile = options.simProfile;
    pc::SimProfile preset;
    decision.profileIsFile =
        !options.simProfile.empty() && !pc::FindSimPreset(options.simProfile, preset);
    switch (options.cd) {
        case CdChoice::None:
            break;
        case CdChoice::Path:
            decision.path = options.cdPath;
            decision.named = true;
            decision.cueSheet = pc::CueSource::SheetFor(options.cdPath);
            break;
        case CdChoice::Default:
            // A simulated drive without --cd reads its own synthetic disc.
            if (!options.simProfile.empty()) {
                break;
            }
            for (const char* drive : kDefaultDrives) {
                struct stat info {};
                if (::stat(drive, &info) == 0) {
                    decision.path = drive;
                    decision.cueSheet = pc::CueSource::SheetFor(drive);
                    break;
                }
            }
            break;
    }
    return decision;
}

std::unique_ptr<pc::CdSource> OpenCdPath(const std::string& path, std::string& error) {
    return OpenPath(path, pc::CueSource::SheetFor(path), error).source;
}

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

CdOpenResult OpenCd(const Options& options, const CdDecision& decision) {
    CdOpenResult result;
    result.decision = decision;
    if (!decision.profile.empty()) {
        OpenSimulated(options, result);
        return result;
    }
    if (decision.path.empty()) {
        return result;
    }
    std::string error;
    PathSource opened = OpenPath(decision.path, decision.cueSheet, error);
    result.source = std::move(opened.source);
    result.kind = opened.kind;
    if (opened.drive != nullptr) {
        result.identity = opened.drive->Identity();
        result.serial = opened.drive->Serial();
    }
    if (!decision.named) {
        if (result.source == nullptr) {
            result.warning = error + "; running without a CD-ROM drive";
        }
        return result;
    }
    result.error = error;
    if (result.source != nullptr && !options.traceCdPath.empty()) {
        if (opened.drive == nullptr) {
            result.source.reset();
            result.kind = SourceKind::None;
            result.profileError =
                "'--trace-cd' traces a simulated or an optical drive, not an image file";
        } else {
            AttachTrace(result, *opened.drive, options.traceCdPath);
        }
    }
    return result;
}

std::string FileSystemSource(const CdOpenResult& cd) {
    if (cd.simulated != nullptr) {
        for (const pc::SimulatedDrive::EventRecord& taken : cd.simulated->EventsTaken()) {
            const pc::SimEvent& event = cd.simulated->profile().events.at(taken.index);
            if (event.kind == pc::SimEventKind::Insert && event.discSectors != 0) {
                return {};
            }
        }
    }
    return cd.decision.path;
}

}  // namespace host
