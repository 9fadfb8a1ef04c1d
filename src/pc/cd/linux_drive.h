#pragma once
// A real optical drive of the host. Sectors are fetched with SCSI READ(10) commands through
// the kernel's SG_IO pass-through with force unit access set, so that neither the page cache
// nor the drive's own read cache stands between the tester and the medium: a slow or a bad
// zone shows as it is. A block device that takes no SCSI commands (a loop device holding an
// image, say) is read with pread on an O_DIRECT descriptor instead, which still keeps the page
// cache out.
//
// The drive also says what it holds: its current profile (CD, DVD or BD) from GET CONFIGURATION
// and, for a DVD, its layers and track path from READ DISC STRUCTURE. A drive that answers
// neither is taken to hold the medium that its capacity needs.
//
// The SCSI parts (command blocks, the answers to INQUIRY, READ CAPACITY, GET CONFIGURATION and
// READ DISC STRUCTURE, sense data and how a command ended) are plain functions over bytes, so
// that they can be checked without a drive.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc/cd/cd_source.h"

namespace pc {

namespace scsi {

enum class Opcode : uint8_t {
    TestUnitReady = 0x00,
    Inquiry = 0x12,
    ReadCapacity10 = 0x25,
    Read10 = 0x28,
    GetConfiguration = 0x46,
    ReadDiscStructure = 0xAD,
    ReadCd = 0xBE,
};

// Every command this back end can send. None of them writes, to the drive or to the medium;
// the pass-through refuses any other opcode, and a Command can only be made by the functions
// below, each of which builds one of these.
constexpr Opcode kReadOnlyOpcodes[] = {
    Opcode::TestUnitReady,    Opcode::Inquiry,           Opcode::ReadCapacity10, Opcode::Read10,
    Opcode::GetConfiguration, Opcode::ReadDiscStructure, Opcode::ReadCd};
constexpr bool IsReadOnlyOpcode(uint8_t opcode) {
    for (const Opcode allowed : kReadOnlyOpcodes) {
        if (static_cast<uint8_t>(allowed) == opcode) {
            return true;
        }
    }
    return false;
}

// START STOP UNIT with LoEj set and Start clear: the drive opens its tray or gives its disc
// out. It writes nothing to the medium, and it is the one command this back end sends outside
// the read-only list: it has a type of its own, not a Command, goes its own way through the
// transport (ScsiTransport::SendEject), and is sent only by LinuxDrive::Eject of a drive whose
// owner allowed it (AllowEject), for a run that was asked to go from one disc to the next.
constexpr uint8_t kStartStopUnitOpcode = 0x1B;
struct EjectCommand {
    // Byte 1 bit 0 (Immed) clear: the command ends when the tray is open. Byte 4: LoEj (bit 1)
    // set, Start (bit 0) clear.
    static constexpr std::array<uint8_t, 6> kBytes{kStartStopUnitOpcode, 0, 0, 0, 0x02, 0};
};

class Command;
Command MakeTestUnitReady();
Command MakeInquiry(uint8_t allocationBytes);
// INQUIRY of the vital product data page 80h, the unit serial number (EVPD set).
Command MakeUnitSerialInquiry();
Command MakeReadCapacity10();
Command MakeRead10(uint32_t lba, uint16_t sectors);
Command MakeReadCd(uint32_t lba, uint16_t sectors);
// The feature header alone, which names the current profile.
Command MakeGetConfiguration();
// A DVD's physical format information (format 0) of layer 0.
Command MakeReadDiscStructure();

// A command descriptor block of 6, 10 or 12 bytes.
class Command {
  public:
    static constexpr size_t kMaxBytes = 12;
    std::span<const uint8_t> Bytes() const { return {bytes_.data(), length_}; }
    Opcode Op() const { return static_cast<Opcode>(bytes_[0]); }

  private:
    template <size_t N>
    explicit Command(const std::array<uint8_t, N>& bytes) : length_(N) {
        static_assert(N <= kMaxBytes);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }
    friend Command MakeTestUnitReady();
    friend Command MakeInquiry(uint8_t allocationBytes);
    friend Command MakeUnitSerialInquiry();
    friend Command MakeReadCapacity10();
    friend Command MakeRead10(uint32_t lba, uint16_t sectors);
    friend Command MakeReadCd(uint32_t lba, uint16_t sectors);
    friend Command MakeGetConfiguration();
    friend Command MakeReadDiscStructure();

    std::array<uint8_t, kMaxBytes> bytes_{};
    uint8_t length_ = 0;
};

// READ(10) byte 1: force unit access, the drive must fetch the data from the medium.
constexpr uint8_t kRead10Fua = 0x08;
// One READ(10) carries at most this many sectors (64 KB), the largest request of the tester.
constexpr uint16_t kMaxSectorsPerCommand = 32;
// The standard INQUIRY answer, up to the product revision.
constexpr uint8_t kInquiryBytes = 36;
constexpr size_t kReadCapacityBytes = 8;
// GET CONFIGURATION's feature header: the data length, two reserved bytes, the current profile.
constexpr uint16_t kConfigurationHeaderBytes = 8;
// READ DISC STRUCTURE's header and the 2,048 bytes of a DVD's physical format information.
constexpr uint16_t kDvdStructureBytes = 4 + 2048;
// Room for any sense data a drive sends back in practice (fixed format is 18 bytes).
constexpr size_t kSenseBufferBytes = 64;
// Every command gives up after this long; a drive that spins up a disc needs a few seconds.
constexpr uint32_t kCommandTimeoutMs = 20'000;
// A drive that says it is becoming ready is asked again every kReadyPollMs, for at most
// kBecomingReadyLimitMs, before the command is tried once more.
constexpr uint32_t kReadyPollMs = 250;
constexpr uint32_t kBecomingReadyLimitMs = 15'000;
// READ CD answers with the user data of one sector; Mode 2 formless is the largest (2,336).
constexpr uint32_t kRawSectorBytes = 2352;

// The peripheral device type of a CD/DVD drive (MMC) in byte 0 of the INQUIRY answer.
constexpr uint8_t kCdDvdDeviceType = 5;

// The SCSI status byte of a completed command.
enum class Status : uint8_t {
    Good = 0x00,
    CheckCondition = 0x02,
    Busy = 0x08,
};

enum class SenseKey : uint8_t {
    NoSense = 0x0,
    RecoveredError = 0x1,
    NotReady = 0x2,
    MediumError = 0x3,
    HardwareError = 0x4,
    IllegalRequest = 0x5,
    UnitAttention = 0x6,
    AbortedCommand = 0xB,
};

// The additional sense codes that change what is known about the medium.
enum class Asc : uint8_t {
    NotReadyCause = 0x04,  // ASCQ 01h: becoming ready
    LbaOutOfRange = 0x21,
    MediumMayHaveChanged = 0x28,
    MediumNotPresent = 0x3A,
    IllegalModeForTrack = 0x64,
};

struct InquiryData {
    uint8_t qualifier = 0;   // 0: a device of this type is connected
    uint8_t deviceType = 0;  // 5: CD/DVD
    std::string vendor;      // trailing blanks removed
    std::string product;
    std::string revision;
};
// Null when the answer is empty. The names stay empty when the answer ends before them.
std::optional<InquiryData> ParseInquiry(std::span<const uint8_t> answer);
// The unit serial number page's answer: its page code, its length, then the serial in ASCII.
constexpr uint8_t kUnitSerialPage = 0x80;
constexpr uint8_t kUnitSerialBytes = 255;
// The serial without the blanks and NULs around it; empty when the answer is not page 80h, is
// cut before its length, or holds no serial or anything but printable ASCII.
std::string ParseUnitSerial(std::span<const uint8_t> answer);

struct Capacity {
    uint32_t sectors = 0;  // the last logical block address plus 1
    uint32_t blockBytes = 0;
};
// Null when the answer is short or names no usable size (a last address of FFFFFFFFh means the
// medium is too large for READ CAPACITY(10), which no CD is).
std::optional<Capacity> ParseReadCapacity(std::span<const uint8_t> answer);

// The current profile from a GET CONFIGURATION answer: 0 when the drive holds no medium it
// can name. Null when the answer is shorter than the feature header or its data length says
// the profile was not filled in.
std::optional<uint16_t> ParseCurrentProfile(std::span<const uint8_t> answer);

// What a profile says about the disc: CD-ROM, CD-R and CD-RW are CDs; DVD-ROM, DVD-R, DVD-RAM,
// DVD-RW, DVD+RW, DVD+R (each of one or two layers) DVDs; BD-ROM, BD-R and BD-RE BDs. No
// profile, a disk's, an HD DVD's or one not named here is Unknown.
enum class DiscFamily : uint8_t { Unknown, Cd, Dvd, Bd };
DiscFamily FamilyOfProfile(uint16_t profile);

// The parts of a DVD's physical format information that tell its layers. Sector numbers are
// physical ones (a DVD's data zone usually starts at 30000h).
struct DvdStructure {
    uint8_t layers = 1;
    TrackPath trackPath = TrackPath::Parallel;
    uint32_t startSector = 0;
    uint32_t endSector = 0;  // of the data zone: in layer 0 on a parallel, layer 1 on an opposite
    uint32_t layer0EndSector = 0;  // the last sector of layer 0 (opposite track path only)
};
// Null when the answer is too short to hold the sector numbers or names a reserved number of
// layers.
std::optional<DvdStructure> ParseDvdStructure(std::span<const uint8_t> answer);
// The first logical sector of layer 1: the sectors of layer 0's data zone. 0 for one layer, and
// when the sector numbers run backwards.
uint64_t LayerBreak(const DvdStructure& dvd);

// The medium of a disc of sectors sectors, from the drive's current profile and, for a DVD, its
// physical format information; either is null when the drive did not give it. Without a known
// profile the disc is the medium its size needs; a DVD without its structure has two layers
// when one would not hold it. A BD's layers come from its size: a dual-layer BD has the
// opposite track path, and its layer break is not told (0).
Medium MediumFrom(std::optional<uint16_t> profile, const std::optional<DvdStructure>& dvd,
                  uint64_t sectors);

struct Sense {
    SenseKey key = SenseKey::NoSense;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool deferred = false;  // 71h / 73h: about an earlier command
    // For a read: the address of the first sector that failed.
    bool informationValid = false;
    uint64_t information = 0;
};
// Fixed (70h, 71h) and descriptor (72h, 73h) sense data; null for anything else or for too few
// bytes to hold the sense key.
std::optional<Sense> ParseSense(std::span<const uint8_t> bytes);

// What the back end does about a command that ended with CHECK CONDITION.
enum class SenseAction : uint8_t {
    Success,          // a recovered error: the data is good
    WaitUntilReady,   // becoming ready: wait a bounded time, then try once more
    MediumChanged,    // unit attention: read the capacity again, then try once more
    NoMedium,         // the tray is empty or open
    ReadAsRawSector,  // READ(10) cannot read this track's sectors (Mode 2): use READ CD
    Fail,             // anything else, an unreadable sense included
};
// One row of the classification: key, and ASC and ASCQ where they matter (-1: any).
struct SenseRule {
    SenseKey key = SenseKey::NoSense;
    int16_t asc = -1;
    int16_t ascq = -1;
    SenseAction action = SenseAction::Fail;
};
// The rules in the order they are tried; a sense that matches none fails the command.
std::span<const SenseRule> SenseRules();
SenseAction ClassifySense(const std::optional<Sense>& sense);

// What the tester is told about a command that ended with CHECK CONDITION and this sense: a
// recovered error delivered good data, everything else (no medium, medium error, address out
// of range, unit attention, unreadable sense) is a drive that is not ready.
CdError ErrorFromSense(const std::optional<Sense>& sense);

// How a command ended, as the pass-through reports it.
struct Completion {
    uint8_t status = 0;       // the SCSI status byte
    uint16_t hostStatus = 0;  // the transport: 0 when the command reached the drive and back
    uint16_t driverStatus = 0;
    int32_t residBytes = 0;  // bytes of the request that were not transferred
    std::span<const uint8_t> sense;
    // The time of the pass-through call alone, on the monotonic clock.
    uint64_t durationNs = 0;
};

// 0 in hostStatus: the command got to the drive and back.
constexpr uint16_t kHostOk = 0;
// In driverStatus, a flag that only says sense data came back; the low bits are an error.
constexpr uint16_t kDriverSenseFlag = 0x08;
constexpr uint16_t kDriverErrorMask = 0x07;
// The transport's and the driver's words for a command that ran out of time.
constexpr uint16_t kHostTimedOut = 0x03;
constexpr uint16_t kDriverTimedOut = 0x06;
bool TimedOut(const Completion& done);

// The result of any command: 0, or 21 for a transport failure, a status other than GOOD or a
// CHECK CONDITION that ErrorFromSense counts as a failure.
CdError ErrorFromCompletion(const Completion& done);

struct ReadOutcome {
    CdError error = CdError::None;
    uint16_t sectors = 0;  // leading sectors that hold what the drive delivered
};
// Judges a READ(10) of sectors sectors from lba. A short transfer is a failure too. After a
// failure only the sectors before the failing address that the sense names count as delivered,
// and only as far as the transfer reached: without that address nothing counts, because the
// rest of the buffer may hold anything.
ReadOutcome JudgeRead(const Completion& done, uint32_t lba, uint16_t sectors);

}  // namespace scsi

// The way commands reach the drive: the kernel's SG_IO on a device node, or a fake in tests.
class ScsiTransport {
  public:
    virtual ~ScsiTransport() = default;
    // Sends command, with up to bytes of answer into data, giving up after timeoutMs. Returns 0
    // when the command was passed on (done says how it ended; its sense stays valid until the
    // next call), else the errno of the pass-through.
    virtual int Send(const scsi::Command& command, uint8_t* data, uint32_t bytes,
                     uint32_t timeoutMs, scsi::Completion& done) = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Sends scsi::EjectCommand::kBytes, with no data, the same way as Send. A transport that
    // does not override it sends nothing and answers EPERM.
    virtual int SendEject(uint32_t timeoutMs, scsi::Completion& done);
};

// One command as it went, for traces and checks.
struct DriveCommand {
    scsi::Opcode opcode = scsi::Opcode::TestUnitReady;
    uint32_t lba = 0;
    uint16_t sectors = 0;
    int sendErrno = 0;  // non-zero: the pass-through itself failed
    scsi::Completion done;
    CdError result = CdError::None;
};

class LinuxDrive final : public CdSource {
  public:
    // Opens path (a block device or a SCSI generic node) and checks that it is a CD/DVD drive;
    // on failure returns null and sets error to a message that names the path and the reason,
    // and for a node the user may not open, what to do about it.
    static std::unique_ptr<LinuxDrive> Open(const std::string& path, std::string& error);
    // The same over any transport (tests give a fake one).
    static std::unique_ptr<LinuxDrive> OpenTransport(std::unique_ptr<ScsiTransport> transport,
                                                     const std::string& name, std::string& error);
    ~LinuxDrive() override;
    LinuxDrive(const LinuxDrive&) = delete;
    LinuxDrive& operator=(const LinuxDrive&) = delete;

    // Any failed command answers 21. The drive's own passing states are dealt with here: a
    // drive becoming ready is waited for (a bounded time), a unit attention after a disc
    // change makes the capacity be read again and the command be tried once more, and a
    // sector that READ(10) refuses as an illegal mode (Mode 2 discs) is read with READ CD.
    // Nothing else is retried; the tester makes its own retries. On a virtual clock the time
    // of the commands (and of waits for the drive) is spent on the machine.
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) override;
    std::string Name() const override { return path_; }
    // Lets Eject send START STOP UNIT; without this call it is refused before anything is
    // sent. Only the host's run of one disc after another calls it.
    void AllowEject() { ejectAllowed_ = true; }
    // Opens the tray: 0 when the drive did, else CdError::NotReady (not allowed, a node that
    // takes no SCSI commands, or the drive refused, say for a tray locked by another program).
    // The medium is read again when the next disc is in (its unit attention).
    uint8_t Eject(Clock& clock) override;
    // The medium's size in 2,048-byte sectors, 0 while unknown or without a medium.
    uint32_t SizeSectors() const { return sizeSectors_; }
    // False when the node takes no SCSI commands and is read through O_DIRECT.
    bool UsesScsi() const { return access_ == Access::Scsi; }
    // The drive's vendor, product and revision from INQUIRY (empty for a direct-read node).
    const scsi::InquiryData& Identity() const { return identity_; }
    // The drive's unit serial number (INQUIRY page 80h); empty where it reports none.
    const std::string& Serial() const { return serial_; }
    // What the drive holds, asked each time its capacity is read (MediumFrom); a direct-read
    // node's is the medium its size needs. A CD of 0 sectors without a medium.
    Medium DiscMedium() const override;
    // What TEST UNIT READY says of the drive, asked once and without waiting for a disc to
    // spin up (a unit attention after a disc change is asked past once), for a listing of the
    // drives that must never wait on one. A drive that is ready but whose size is not known yet
    // is asked it now. A direct-read node is ready when it has a size.
    enum class UnitState : uint8_t { Ready, NoMedium, BecomingReady, NoAnswer, NotReady };
    UnitState TestUnit();
    // What the drive answered when it was last asked: its current profile, and a DVD's
    // physical format information (null where it gave no answer or was not asked).
    std::optional<uint16_t> CurrentProfile() const { return profile_; }
    const std::optional<scsi::DvdStructure>& DvdLayers() const { return dvd_; }

    void SetCommandTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }
    // Called after every command the drive was sent (not for direct reads).
    void SetObserver(std::function<void(const DriveCommand&)> observer) {
        observer_ = std::move(observer);
    }
    // One CSV row per read request, with the columns of the simulated drive's trace; the parts
    // of the time that a real drive does not tell are left empty. The file is not owned.
    void SetTrace(std::FILE* file);

  private:
    enum class Access : uint8_t { Scsi, DirectRead };
    struct FreeBuffer {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using AlignedBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

    LinuxDrive(std::unique_ptr<ScsiTransport> transport, int directFd, std::string path,
               Access access, AlignedBuffer bounce);
    static std::unique_ptr<LinuxDrive> Identify(std::unique_ptr<LinuxDrive> drive,
                                                std::string& error);
    int Send(const scsi::Command& command, uint32_t lba, uint16_t sectors, uint8_t* data,
             uint32_t bytes, scsi::Completion& done);
    scsi::ReadOutcome ReadChunk(uint32_t lba, uint16_t sectors);
    scsi::ReadOutcome ReadChunkScsi(uint32_t lba, uint16_t sectors);
    scsi::ReadOutcome ReadRawSectors(uint32_t lba, uint16_t sectors);
    scsi::ReadOutcome ReadChunkDirect(uint32_t lba, uint16_t sectors);
    void WaitUntilReady();
    bool MediumArrived();
    void RefreshCapacity();
    void RefreshMedium();

    std::unique_ptr<ScsiTransport> transport_;
    int directFd_ = -1;
    std::string path_;
    Access access_ = Access::Scsi;
    AlignedBuffer bounce_;  // one command's data, aligned for O_DIRECT
    std::array<uint8_t, scsi::kRawSectorBytes> rawSector_{};
    scsi::InquiryData identity_;
    std::string serial_;
    uint32_t sizeSectors_ = 0;
    Medium medium_;  // kind, track path and layer break; the sectors are sizeSectors_
    std::optional<uint16_t> profile_;
    std::optional<scsi::DvdStructure> dvd_;
    // Set when the medium may have changed, so that the next good read asks for its size.
    bool capacityStale_ = false;
    bool ejectAllowed_ = false;
    uint32_t timeoutMs_ = scsi::kCommandTimeoutMs;
    // Time spent in commands and waits since the last Read began, for the virtual clock.
    uint64_t spentNs_ = 0;
    std::function<void(const DriveCommand&)> observer_;
    std::FILE* trace_ = nullptr;
    std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
};

}  // namespace pc
