#include "host/list_drives.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ListDrives, OnlyOpticalDrivesInTheOrderOfTheirNumber) {
    const std::vector<std::string> entries = {"sr10", "sda", "sr2",  "sr0",   "sr", "srx",
                                              "sr01", "sg0", "sr1a", "cdrom", "sr1"};
    EXPECT_EQ(OpticalDriveNames(entries), (std::vector<std::string>{"sr0", "sr1", "sr2", "sr10"}));
}

constexpr uid_t kMe = 1000;
constexpr gid_t kMyGroup = 1000;
constexpr uid_t kRoot = 0;
constexpr gid_t kCdrom = 24;
constexpr gid_t kDisk = 6;

TEST(ListDrives, ReadAccessFollowsTheBitsOfOwnerGroupAndOthers) {
    const Credentials me{kMe, kMyGroup, {kMyGroup, kDisk}};
    const Credentials root{kRoot, 0, {}};
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        Credentials who;
        ReadAccess access;
    };
    const Case cases[] = {
        {"the usual drive, not a member", 0660, kRoot, kCdrom, me, ReadAccess::GroupOnly},
        {"a member by a supplementary group", 0660, kRoot, kDisk, me, ReadAccess::Granted},
        {"a member by the primary group", 0640, kRoot, kMyGroup, me, ReadAccess::Granted},
        {"root reads a node of no bits", 0000, kMe, kCdrom, root, ReadAccess::Granted},
        {"readable by everyone", 0664, kRoot, kCdrom, me, ReadAccess::Granted},
        {"its owner's alone", 0600, kRoot, kCdrom, me, ReadAccess::Denied},
        {"owned by me, group bits do not count", 0060, kMe, kMyGroup, me, ReadAccess::Denied},
        {"owned by me", 0400, kMe, kCdrom, me, ReadAccess::Granted},
        {"a member, only others may read", 0604, kRoot, kDisk, me, ReadAccess::Denied},
        {"the group may only write", 0620, kRoot, kCdrom, me, ReadAccess::Denied},
        {"root's group is no advice", 0660, kRoot, 0, me, ReadAccess::Denied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAccessOf(c.mode, c.owner, c.group, c.who), c.access) << c.name;
    }
}

TEST(ListDrives, AccessProblemNamesTheGroupToJoin) {
    const Credentials me{kMe, kMyGroup, {}};
    // A group of the system by its name, and one it does not know by its number.
    const struct group* known = nullptr;
    ::setgrent();
    while ((known = ::getgrent()) != nullptr && known->gr_gid == 0) {
    }
    const std::string knownName = known != nullptr ? known->gr_name : "";
    const gid_t knownGid = known != nullptr ? known->gr_gid : 0;
    ::endgrent();
    constexpr gid_t kNoSuchGroup = 54'321;
    ASSERT_EQ(::getgrgid(kNoSuchGroup), nullptr);

    EXPECT_EQ(AccessProblem(EACCES, 0660, kRoot, kNoSuchGroup, me),
              "no access: join the group '54321'");
    if (!knownName.empty()) {
        EXPECT_EQ(AccessProblem(EACCES, 0660, kRoot, knownGid, me),
                  "no access: join the group '" + knownName + "'");
    }
    EXPECT_EQ(AccessProblem(EACCES, 0600, kRoot, kNoSuchGroup, me),
              std::string("no access: ") + std::strerror(EACCES));
    // The bits allow it, yet the system refused (an ACL, a security module): its own word.
    EXPECT_EQ(AccessProblem(EPERM, 0664, kRoot, kNoSuchGroup, me),
              std::string("no access: ") + std::strerror(EPERM));
    EXPECT_EQ(AccessProblem(EBUSY, 0660, kRoot, kNoSuchGroup, me),
              std::string("cannot open: ") + std::strerror(EBUSY));
}

TEST(ListDrives, LinesHaveSevenFieldsWithTheDrivesTextEscaped) {
    DriveListing dvd;
    dvd.path = "/dev/sr0";
    dvd.vendor = "HL\tDT\x1b]0;x\x07";
    dvd.model = "DVDRAM GH24NSD1";
    dvd.revision = "LG00";
    dvd.state = MediumState::Present;
    dvd.medium = pc::Medium{pc::MediumKind::DvdDual, pc::TrackPath::Opposite, 2'084'960, 4'169'920};
    DriveListing bd = dvd;
    bd.medium = pc::Medium{pc::MediumKind::BdSingle, pc::TrackPath::None, 0, 12'219'392};
    bd.vendor = "ACME";
    DriveListing empty;
    empty.path = "/dev/sr1";
    empty.vendor = "ACME";
    empty.state = MediumState::None;
    DriveListing loading = empty;
    loading.state = MediumState::Loading;
    DriveListing denied;
    denied.path = "/dev/sr2";
    denied.problem = "no access: join the group 'cdrom'";
    struct Case {
        DriveListing drive;
        std::string line;
    };
    const Case cases[] = {
        {dvd, "/dev/sr0\tHL\\x09DT\\x1b]0;x\\x07\tDVDRAM GH24NSD1\tLG00\tdvd-dl\t4169920\tok\n"},
        {bd, "/dev/sr0\tACME\tDVDRAM GH24NSD1\tLG00\tbd\t12219392\tok\n"},
        {empty, "/dev/sr1\tACME\t-\t-\tnone\t0\tok\n"},
        {loading, "/dev/sr1\tACME\t-\t-\tloading\t-\tok\n"},
        {denied, "/dev/sr2\t-\t-\t-\t-\t-\tno access: join the group 'cdrom'\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLine(c.drive), c.line);
    }
}

// The text a FILE received, read back when it is closed.
class Captured {
  public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::FILE* file() { return file_; }
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text += static_cast<char>(c);
        }
        return text;
    }

  private:
    std::FILE* file_;
};

TEST(ListDrives, ListsEveryDriveOfTheFolderInOrder) {
    testing_support::TempDir dev;
    for (const char* name : {"sr1", "sda", "sr0", "sr10", "sg0"}) {
        std::ofstream(dev / name);
    }
    std::vector<std::string> asked;
    const auto prober = [&asked](const std::string& path) {
        asked.push_back(path);
        DriveListing listing;
        listing.path = path;
        listing.state = MediumState::None;
        return listing;
    };
    Captured out;
    Captured err;
    EXPECT_EQ(ListDrives(dev.path().string(), prober, out.file(), err.file()), 0);
    const std::string d = dev.path().string();
    EXPECT_EQ(asked, (std::vector<std::string>{d + "/sr0", d + "/sr1", d + "/sr10"}));
    EXPECT_EQ(out.Text(), d + "/sr0\t-\t-\t-\tnone\t0\tok\n" + d + "/sr1\t-\t-\t-\tnone\t0\tok\n" +
                              d + "/sr10\t-\t-\t-\tnone\t0\tok\n");
    EXPECT_EQ(err.Text(), "");
}

TEST(ListDrives, NoDriveIsSaidOnStandardErrorAndIsNoFailure) {
    testing_support::TempDir dev;
    std::ofstream(dev / "sda");
    const auto never = [](const std::string& path) {
        ADD_FAILURE() << "asked " << path;
        return DriveListing{};
    };
    Captured out;
    Captured err;
    EXPECT_EQ(ListDrives(dev.path().string(), never, out.file(), err.file()), 0);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(), "trevik: no optical drive found\n");

    Captured missingOut;
    Captured missingErr;
    EXPECT_EQ(ListDrives((dev / "none").string(), never, missingOut.file(), missingErr.file()), 66);
    EXPECT_EQ(missingErr.Text().rfind("trevik: cannot read the folder '", 0), 0u);
}

// A drive that answers INQUIRY, READ CAPACITY and GET CONFIGURATION as told, and TEST UNIT
// READY from a script of answers (the last one repeats).
enum class Unit : uint8_t { Ready, NoMedium, BecomingReady, Changed, TimedOut, HardwareError };

struct ScriptedDrive {
    std::string inquiryText = "ACME    CD-ROM X1       1.0a";
    std::deque<Unit> unit = {Unit::Ready};
    uint32_t sectors = 0;  // 0: READ CAPACITY finds no medium
    uint16_t profile = 0x0008;
    std::vector<uint8_t> opcodes;
};

Bytes Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    Bytes sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

class ScriptedTransport final : public pc::ScsiTransport {
  public:
    explicit ScriptedTransport(ScriptedDrive& drive) : drive_(drive) {}

    int Send(const pc::scsi::Command& command, uint8_t* data, uint32_t bytes, uint32_t timeoutMs,
             pc::scsi::Completion& done) override {
        static_cast<void>(timeoutMs);
        const std::span<const uint8_t> cdb = command.Bytes();
        drive_.opcodes.push_back(cdb[0]);
        EXPECT_TRUE(pc::scsi::IsReadOnlyOpcode(cdb[0])) << int{cdb[0]};
        done = {};
        switch (command.Op()) {
            case pc::scsi::Opcode::Inquiry: {
                if ((cdb[1] & 0x01) != 0) {  // no serial number page
                    return Check(done, Sense(0x05, 0x24, 0x00));
                }
                Bytes answer(36, 0);
                answer[0] = pc::scsi::kCdDvdDeviceType;
                std::copy(drive_.inquiryText.begin(), drive_.inquiryText.end(), answer.begin() + 8);
                std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
                return 0;
            }
            case pc::scsi::Opcode::TestUnitReady: {
                const Unit unit = drive_.unit.front();
                if (drive_.unit.size() > 1) {
                    drive_.unit.pop_front();
                }
                switch (unit) {
                    case Unit::Ready:
                        return 0;
                    case Unit::NoMedium:
                        return Check(done, Sense(0x02, 0x3A, 0x00));
                    case Unit::BecomingReady:
                        return Check(done, Sense(0x02, 0x04, 0x01));
                    case Unit::Changed:
                        return Check(done, Sense(0x06, 0x28, 0x00));
                    case Unit::TimedOut:
                        done.hostStatus = pc::scsi::kHostTimedOut;
                        return 0;
                    case Unit::HardwareError:
                        return Check(done, Sense(0x04, 0x44, 0x00));
                }
                return 0;
            }
            case pc::scsi::Opcode::ReadCapacity10: {
                if (drive_.sectors == 0) {
                    return Check(done, Sense(0x02, 0x3A, 0x00));
                }
                const uint32_t last = drive_.sectors - 1;
                const Bytes answer = {static_cast<uint8_t>(last >> 24),
                                      static_cast<uint8_t>(last >> 16),
                                      static_cast<uint8_t>(last >> 8),
                                      static_cast<uint8_t>(last),
                                      0,
                                      0,
                                      0x08,
                                      0};
                std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
                return 0;
            }
            case pc::scsi::Opcode::GetConfiguration: {
                Bytes answer(8, 0);
                answer[3] = 4;  // the data length: the header's bytes after it
                answer[6] = static_cast<uint8_t>(drive_.profile >> 8);
                answer[7] = static_cast<uint8_t>(drive_.profile);
                std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
                return 0;
            }
            default:
                // READ DISC STRUCTURE: not a DVD's answer.
                return Check(done, Sense(0x05, 0x30, 0x02));
        }
    }
    void SleepMs(uint32_t ms) override { static_cast<void>(ms); }

  private:
    int Check(pc::scsi::Completion& done, const Bytes& sense) {
        sense_ = sense;
        done.status = static_cast<uint8_t>(pc::scsi::Status::CheckCondition);
        done.driverStatus = pc::scsi::kDriverSenseFlag;
        done.sense = sense_;
        return 0;
    }
    ScriptedDrive& drive_;
    Bytes sense_;
};

TEST(ListDrives, DescribesWhatTheDriveHolds) {
    struct Case {
        const char* name;
        std::deque<Unit> unit;
        uint32_t sectors;
        uint16_t profile;
        std::string line;
    };
    constexpr char kDrive[] = "fake\tACME\tCD-ROM X1\t1.0a\t";
    const Case cases[] = {
        {"a CD", {Unit::Ready}, 1500, 0x0008, "cd\t1500\tok"},
        {"a BD-ROM", {Unit::Ready}, 11'000'000, 0x0040, "bd\t11000000\tok"},
        {"an empty tray", {Unit::NoMedium}, 0, 0x0000, "none\t0\tok"},
        {"a disc spinning up", {Unit::BecomingReady}, 0, 0x0000, "loading\t-\tok"},
        {"no answer in time", {Unit::TimedOut}, 1500, 0x0008, "-\t-\tno answer to TEST UNIT READY"},
        {"a fault", {Unit::HardwareError}, 1500, 0x0008, "-\t-\tnot ready"},
    };
    for (const Case& c : cases) {
        ScriptedDrive fake;
        fake.unit = c.unit;
        fake.sectors = c.sectors;
        fake.profile = c.profile;
        std::string error;
        auto drive =
            pc::LinuxDrive::OpenTransport(std::make_unique<ScriptedTransport>(fake), "fake", error);
        ASSERT_NE(drive, nullptr) << c.name << ": " << error;
        EXPECT_EQ(DriveLine(DescribeDrive(*drive)), kDrive + c.line + "\n") << c.name;
    }
}

// The disc came in after the drive was opened: its unit attention is asked past, and its size
// read.
TEST(ListDrives, ADiscThatCameInAfterTheOpenIsAskedItsSize) {
    ScriptedDrive fake;
    fake.sectors = 0;
    fake.unit = {Unit::Changed, Unit::Ready};
    std::string error;
    auto drive =
        pc::LinuxDrive::OpenTransport(std::make_unique<ScriptedTransport>(fake), "fake", error);
    ASSERT_NE(drive, nullptr) << error;
    ASSERT_EQ(drive->SizeSectors(), 0u);
    fake.sectors = 2000;
    EXPECT_EQ(DriveLine(DescribeDrive(*drive)), "fake\tACME\tCD-ROM X1\t1.0a\tcd\t2000\tok\n");
}

TEST(ListDrives, ANodeThatIsNoDriveIsListedWithTheReason) {
    testing_support::TempDir dev;
    std::ofstream(dev / "sr0") << "not a drive";
    const DriveListing listing = ProbeDrive((dev / "sr0").string());
    EXPECT_EQ(listing.problem, "not a device (an optical drive is a block or SCSI generic device)");
    EXPECT_EQ(listing.state, MediumState::Unknown);
}

}  // namespace
}  // namespace host
