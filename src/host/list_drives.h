#pragma once
// trevik --list-drives: every optical drive of the machine (/dev/srN, in the order of N), one
// line each, with what it says it is, what it holds and whether this user may open it. Only
// read-only commands are sent (INQUIRY, TEST UNIT READY, READ CAPACITY, GET CONFIGURATION
// through LinuxDrive), each bounded by the drive's command timeout, and a drive that cannot be
// opened or does not answer gets its line with the reason.
//
// A line is seven fields separated by tabs:
//   DEVICE  VENDOR  MODEL  REVISION  MEDIUM  SECTORS  ACCESS
// Text from the drive is escaped for the terminal (a tab in it shows as \x09, so the fields
// stay apart); "-" stands for what is not known. MEDIUM is none, cd, dvd, dvd-dl, bd, bd-dl,
// loading (the disc is spinning up) or "-"; SECTORS the medium's 2,048-byte sectors, 0 for
// none. ACCESS is "ok", or why the drive cannot be used.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pc/cd/linux_drive.h"
#include "pc/cd/medium.h"

namespace host {

// What --list-drives prints on standard error when the machine has no optical drive.
constexpr std::string_view kNoDriveLine = "no optical drive found";

// The optical drives' names among a folder's entries: "sr" and a number without leading
// zeros, in the order of the number.
std::vector<std::string> OpticalDriveNames(std::span<const std::string> entries);

// Who asks: the effective user and group, and the supplementary groups.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
Credentials CurrentCredentials();

// Whether a node of this mode and owner may be opened for reading, by its permission bits
// alone: granted, granted to its group (which the user is not in, and which is not root's),
// or denied to the user either way.
enum class ReadAccess : uint8_t { Granted, GroupOnly, Denied };
ReadAccess ReadAccessOf(mode_t mode, uid_t owner, gid_t group, const Credentials& who);

// The ACCESS field of a node that open() refused with error: the group to join when its
// group may read it, else the system's word for error.
std::string AccessProblem(int error, mode_t mode, uid_t owner, gid_t group, const Credentials& who);

enum class MediumState : uint8_t { Unknown, None, Loading, Present };

// What one device told.
struct DriveListing {
    std::string path;
    // As the drive gave them (unescaped); empty when not known.
    std::string vendor;
    std::string model;
    std::string revision;
    MediumState state = MediumState::Unknown;
    pc::Medium medium;  // when Present
    // Empty when the drive was opened and answered; else why not.
    std::string problem;
};

// What an opened drive holds: TEST UNIT READY, and the medium it knows from its capacity and
// profile.
DriveListing DescribeDrive(pc::LinuxDrive& drive);

// Opens path read-only and describes the drive in it.
DriveListing ProbeDrive(const std::string& path);

// The line of one drive, with its newline.
std::string DriveLine(const DriveListing& drive);

using DriveProber = std::function<DriveListing(const std::string& path)>;

// Lists the drives of devDir with prober onto out; the line for none goes to err. Returns the
// exit status: 0, also without a drive, and also for drives that cannot be used.
int ListDrives(const std::string& devDir, const DriveProber& prober, std::FILE* out,
               std::FILE* err);

}  // namespace host
