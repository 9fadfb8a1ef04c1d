#include "host/list_drives.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "host/diagnostic.h"
#include "host/exit_status.h"
#include "host/terminal_text.h"

namespace host {

namespace {

constexpr std::string_view kDrivePrefix = "sr";
constexpr char kUnknown[] = "-";
constexpr mode_t kOwnerRead = S_IRUSR;
constexpr mode_t kGroupRead = S_IRGRP;
constexpr mode_t kOtherRead = S_IROTH;

// The number of a drive's name, or -1 for a name that is not one.
int64_t DriveNumber(std::string_view name) {
    if (!name.starts_with(kDrivePrefix) || name.size() == kDrivePrefix.size()) {
        return -1;
    }
    const std::string_view digits = name.substr(kDrivePrefix.size());
    // The kernel names them sr0, sr1, ...: no leading zeros, and never so many digits.
    if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) {
        return -1;
    }
    int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string Field(const std::string& text) {
    return text.empty() ? std::string(kUnknown) : TerminalText(text);
}

// The medium's name in the listing: the report's name of its kind, "-dl" for two layers.
std::string MediumName(const pc::Medium& medium) {
    const pc::MediumFacts& facts = medium.Facts();
    return std::string(facts.name) + (facts.layers > 1 ? "-dl" : "");
}

// A line of a sysfs attribute without its newline and the blanks that pad it.
std::string SysfsText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// The drive's reason from LinuxDrive's message, without the "cannot open 'PATH': " that the
// line says by itself.
std::string ReasonOf(const std::string& path, const std::string& message) {
    const std::string prefix = "cannot open '" + path + "': ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

std::vector<std::string> OpticalDriveNames(std::span<const std::string> entries) {
    std::vector<std::pair<int64_t, std::string>> drives;
    for (const std::string& entry : entries) {
        if (const int64_t number = DriveNumber(entry); number >= 0) {
            drives.emplace_back(number, entry);
        }
    }
    std::sort(drives.begin(), drives.end());
    std::vector<std::string> names;
    for (auto& [number, name] : drives) {
        names.push_back(std::move(name));
    }
    return names;
}

Credentials CurrentCredentials() {
    Credentials who;
    who.uid = ::geteuid();
    who.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        who.groups.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, who.groups.data());
        who.groups.resize(static_cast<size_t>(std::max(got, 0)));
    }
    return who;
}

ReadAccess ReadAccessOf(mode_t mode, uid_t owner, gid_t group, const Credentials& who) {
    // Root reads any node; the owner's bits are the owner's alone, as are the group's for a
    // member, whatever the bits after them say.
    if (who.uid == 0) {
        return ReadAccess::Granted;
    }
    if (who.uid == owner) {
        return (mode & kOwnerRead) != 0 ? ReadAccess::Granted : ReadAccess::Denied;
    }
    const bool member = who.gid == group ||
                        std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end();
    if (member) {
        return (mode & kGroupRead) != 0 ? ReadAccess::Granted : ReadAccess::Denied;
    }
    if ((mode & kOtherRead) != 0) {
        return ReadAccess::Granted;
    }
    // Joining root's group is no advice to give.
    return (mode & kGroupRead) != 0 && group != 0 ? ReadAccess::GroupOnly : ReadAccess::Denied;
}

std::string AccessProblem(int error, mode_t mode, uid_t owner, gid_t group,
                          const Credentials& who) {
    if ((error == EACCES || error == EPERM) &&
        ReadAccessOf(mode, owner, group, who) == ReadAccess::GroupOnly) {
        const struct group* entry = ::getgrgid(group);
        const std::string name = entry != nullptr ? entry->gr_name : std::to_string(group);
        return "no access: join the group '" + name + "'";
    }
    return std::string(error == EACCES || error == EPERM ? "no access: " : "cannot open: ") +
           std::strerror(error);
}

DriveListing DescribeDrive(pc::LinuxDrive& drive) {
    DriveListing listing;
    listing.path = drive.Name();
    listing.vendor = drive.Identity().vendor;
    listing.model = drive.Identity().product;
    listing.revision = drive.Identity().revision;
    using UnitState = pc::LinuxDrive::UnitState;
    switch (drive.TestUnit()) {
        case UnitState::Ready:
            if (drive.SizeSectors() > 0) {
                listing.state = MediumState::Present;
                listing.medium = drive.DiscMedium();
            } else {
                listing.problem = "the medium has no size (READ CAPACITY)";
            }
            break;
        case UnitState::NoMedium:
            listing.state = MediumState::None;
            break;
        case UnitState::BecomingReady:
            listing.state = MediumState::Loading;
            break;
        case UnitState::NoAnswer:
            listing.problem = "no answer to TEST UNIT READY";
            break;
        case UnitState::NotReady:
            listing.problem = "not ready";
            break;
    }
    return listing;
}

DriveListing ProbeDrive(const std::string& path) {
    DriveListing listing;
    listing.path = path;
    // Opened once on its own first, so that a refusal is known by its errno: LinuxDrive says it
    // in words.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            listing.problem = std::string("cannot open: ") + std::strerror(error);
        } else {
            listing.problem =
                AccessProblem(error, st.st_mode, st.st_uid, st.st_gid, CurrentCredentials());
        }
        // The kernel tells anyone what the drive said to its own INQUIRY.
        const std::filesystem::path device = std::filesystem::path("/sys/class/block") /
                                             std::filesystem::path(path).filename() / "device";
        listing.vendor = SysfsText(device / "vendor");
        listing.model = SysfsText(device / "model");
        listing.revision = SysfsText(device / "rev");
        return listing;
    }
    ::close(fd);
    std::string error;
    const std::unique_ptr<pc::LinuxDrive> drive = pc::LinuxDrive::Open(path, error);
    if (drive == nullptr) {
        listing.problem = ReasonOf(path, error);
        return listing;
    }
    return DescribeDrive(*drive);
}

std::string DriveLine(const DriveListing& drive) {
    std::string medium = kUnknown;
    std::string sectors = kUnknown;
    switch (drive.state) {
        case MediumState::Unknown:
            break;
        case MediumState::None:
            medium = "none";
            sectors = "0";
            break;
        case MediumState::Loading:
            medium = "loading";
            break;
        case MediumState::Present:
            medium = MediumName(drive.medium);
            sectors = std::to_string(drive.medium.sectors);
            break;
    }
    const std::string access = drive.problem.empty() ? "ok" : TerminalText(drive.problem);
    return TerminalText(drive.path) + '\t' + Field(drive.vendor) + '\t' + Field(drive.model) +
           '\t' + Field(drive.revision) + '\t' + medium + '\t' + sectors + '\t' + access + '\n';
}

int ListDrives(const std::string& devDir, const DriveProber& prober, std::FILE* out,
               std::FILE* err) {
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(devDir, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path().filename().string());
    }
    if (error) {
        Diagnostic(err, "cannot read the folder '" + devDir + "': " + error.message());
        return kExitNoInput;
    }
    const std::vector<std::string> names = OpticalDriveNames(entries);
    if (names.empty()) {
        Diagnostic(err, kNoDriveLine, DiagnosticText::AsIs);
        return 0;
    }
    for (const std::string& name : names) {
        const std::string line = DriveLine(prober((std::filesystem::path(devDir) / name).string()));
        std::fputs(line.c_str(), out);
        std::fflush(out);
    }
    return 0;
}

}  // namespace host
