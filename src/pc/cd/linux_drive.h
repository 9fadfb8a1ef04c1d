#pragma once
// A real optical drive of the host. Sectors are fetched with SCSI READ(10) commands through
// the kernel's SG_IO pass-through with force unit access set, so that neither the page cache
// nor the drive's own read cache stands between the tester and the medium: a slow or a bad
// zone shows as it is. A block device that takes no SCSI commands (a loop device holding an
// image, say) is read with pread on an O_DIRECT descriptor instead, which still keeps the page
// cache out.
//
// The SCSI parts (command blocks, the answers to INQUIRY and READ CAPACITY, sense data and
// how a command ended) are plain functions over bytes, so that they can be checked without a
// drive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc/cd/cd_source.h"

namespace pc {

namespace scsi {

constexpr size_t kCdb6Bytes = 6;
constexpr size_t kCdb10Bytes = 10;
using Cdb6 = std::array<uint8_t, kCdb6Bytes>;
using Cdb10 = std::array<uint8_t, kCdb10Bytes>;

enum class Opcode : uint8_t {
    Inquiry = 0x12,
    ReadCapacity10 = 0x25,
    Read10 = 0x28,
};

// READ(10) byte 1: force unit access, the drive must fetch the data from the medium.
constexpr uint8_t kRead10Fua = 0x08;
// One READ(10) carries at most this many sectors (64 KB), the largest request of the tester.
constexpr uint16_t kMaxSectorsPerCommand = 32;
// The standard INQUIRY answer, up to the product revision.
constexpr uint8_t kInquiryBytes = 36;
constexpr size_t kReadCapacityBytes = 8;
// Room for any sense data a drive sends back in practice (fixed format is 18 bytes).
constexpr size_t kSenseBufferBytes = 64;
// Every command gives up after this long; a drive that spins up a disc needs a few seconds.
constexpr uint32_t kCommandTimeoutMs = 20'000;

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
    LbaOutOfRange = 0x21,
    MediumMayHaveChanged = 0x28,
    MediumNotPresent = 0x3A,
};

// READ(10) of sectors sectors from lba, with force unit access.
Cdb10 MakeRead10(uint32_t lba, uint16_t sectors);
// Standard INQUIRY (no vital product data page) for an answer of allocationBytes.
Cdb6 MakeInquiry(uint8_t allocationBytes);
Cdb10 MakeReadCapacity10();

struct InquiryData {
    uint8_t qualifier = 0;   // 0: a device of this type is connected
    uint8_t deviceType = 0;  // 5: CD/DVD
    std::string vendor;      // trailing blanks removed
    std::string product;
    std::string revision;
};
// Null when the answer is empty. The names stay empty when the answer ends before them.
std::optional<InquiryData> ParseInquiry(std::span<const uint8_t> answer);

struct Capacity {
    uint32_t sectors = 0;  // the last logical block address plus 1
    uint32_t blockBytes = 0;
};
// Null when the answer is short or names no usable size (a last address of FFFFFFFFh means the
// medium is too large for READ CAPACITY(10), which no CD is).
std::optional<Capacity> ParseReadCapacity(std::span<const uint8_t> answer);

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
};

// 0 in hostStatus: the command got to the drive and back.
constexpr uint16_t kHostOk = 0;
// In driverStatus, a flag that only says sense data came back; the low bits are an error.
constexpr uint16_t kDriverSenseFlag = 0x08;
constexpr uint16_t kDriverErrorMask = 0x07;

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

class LinuxDrive final : public CdSource {
  public:
    // Opens path (a block device or a SCSI generic node) and checks that it is a CD/DVD drive;
    // on failure returns null and sets error to a message that names the path and the reason.
    static std::unique_ptr<LinuxDrive> Open(const std::string& path, std::string& error);
    ~LinuxDrive() override;
    LinuxDrive(const LinuxDrive&) = delete;
    LinuxDrive& operator=(const LinuxDrive&) = delete;

    // Any failed command answers 21; nothing is retried here, the tester makes its own retries.
    // On a virtual clock the wall time of the commands is spent on the machine.
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) override;
    std::string Name() const override { return path_; }
    // The medium's size in 2,048-byte sectors, 0 while unknown or without a medium.
    uint32_t SizeSectors() const { return sizeSectors_; }
    // False when the node takes no SCSI commands and is read through O_DIRECT.
    bool UsesScsi() const { return access_ == Access::Scsi; }
    // The drive's answer to INQUIRY (vendor, product, revision); null when it takes no SCSI
    // commands.
    const std::optional<scsi::InquiryData>& Identity() const { return identity_; }

  private:
    enum class Access : uint8_t { Scsi, DirectRead };
    struct FreeBuffer {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using AlignedBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

    LinuxDrive(int fd, std::string path, Access access, AlignedBuffer bounce);
    scsi::ReadOutcome ReadChunk(uint32_t lba, uint16_t sectors);
    scsi::ReadOutcome ReadChunkScsi(uint32_t lba, uint16_t sectors);
    scsi::ReadOutcome ReadChunkDirect(uint32_t lba, uint16_t sectors);
    void RefreshCapacity();

    int fd_ = -1;
    std::string path_;
    Access access_ = Access::Scsi;
    AlignedBuffer bounce_;  // one command's data, aligned for O_DIRECT
    uint32_t sizeSectors_ = 0;
    // Set when the medium may have changed, so that the next good read asks for its size.
    bool capacityStale_ = false;
    std::optional<scsi::InquiryData> identity_;
};

}  // namespace pc
