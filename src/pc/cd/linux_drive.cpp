#include "pc/cd/linux_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/clock.h"

namespace pc {

namespace scsi {

namespace {

uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | static_cast<uint32_t>(bytes[at + 3]);
}

uint64_t BigEndian64(std::span<const uint8_t> bytes, size_t at) {
    return (static_cast<uint64_t>(BigEndian32(bytes, at)) << 32) | BigEndian32(bytes, at + 4);
}

// An INQUIRY text field: ASCII padded with blanks, cut at the end of the answer.
std::string TextField(std::span<const uint8_t> answer, size_t from, size_t length) {
    if (answer.size() <= from) {
        return {};
    }
    const size_t end = std::min(answer.size(), from + length);
    std::string text(answer.begin() + static_cast<std::ptrdiff_t>(from),
                     answer.begin() + static_cast<std::ptrdiff_t>(end));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// Response codes in byte 0 of sense data (bits 0 to 6).
enum class SenseFormat : uint8_t {
    FixedCurrent = 0x70,
    FixedDeferred = 0x71,
    DescriptorCurrent = 0x72,
    DescriptorDeferred = 0x73,
};
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kFixedInformationValid = 0x80;
constexpr uint8_t kSenseKeyMask = 0x0F;

// Fixed format: key in byte 2, information in bytes 3 to 6, additional length in byte 7,
// ASC and ASCQ in bytes 12 and 13.
constexpr size_t kFixedKeyAt = 2;
constexpr size_t kFixedInformationAt = 3;
constexpr size_t kFixedAdditionalLengthAt = 7;
constexpr size_t kFixedAscAt = 12;
constexpr size_t kFixedAscqAt = 13;

// Descriptor format: key, ASC and ASCQ in bytes 1 to 3, additional length in byte 7, the
// descriptors from byte 8 on, each a type, a length and that many bytes.
constexpr size_t kDescriptorHeaderBytes = 8;
constexpr size_t kDescriptorAdditionalLengthAt = 7;
constexpr uint8_t kInformationDescriptor = 0x00;
constexpr size_t kInformationDescriptorBytes = 12;
constexpr size_t kInformationAt = 4;

void ParseDescriptors(std::span<const uint8_t> bytes, Sense& sense) {
    const size_t end =
        std::min(bytes.size(), kDescriptorHeaderBytes + bytes[kDescriptorAdditionalLengthAt]);
    size_t at = kDescriptorHeaderBytes;
    while (at + 2 <= end) {
        const uint8_t type = bytes[at];
        const size_t length = 2 + static_cast<size_t>(bytes[at + 1]);
        if (at + length > end) {
            break;
        }
        if (type == kInformationDescriptor && length >= kInformationDescriptorBytes) {
            sense.informationValid = true;
            sense.information = BigEndian64(bytes, at + kInformationAt);
        }
        at += length;
    }
}

}  // namespace

Cdb10 MakeRead10(uint32_t lba, uint16_t sectors) {
    return Cdb10{static_cast<uint8_t>(Opcode::Read10),
                 kRead10Fua,
                 static_cast<uint8_t>(lba >> 24),
                 static_cast<uint8_t>(lba >> 16),
                 static_cast<uint8_t>(lba >> 8),
                 static_cast<uint8_t>(lba),
                 0,
                 static_cast<uint8_t>(sectors >> 8),
                 static_cast<uint8_t>(sectors),
                 0};
}

Cdb6 MakeInquiry(uint8_t allocationBytes) {
    // The allocation length is two bytes (3 and 4) since SPC; a length under 256 leaves byte 3
    // at zero, which older drives that read only byte 4 understand too.
    return Cdb6{static_cast<uint8_t>(Opcode::Inquiry), 0, 0, 0, allocationBytes, 0};
}

Cdb10 MakeReadCapacity10() {
    return Cdb10{static_cast<uint8_t>(Opcode::ReadCapacity10)};
}

std::optional<InquiryData> ParseInquiry(std::span<const uint8_t> answer) {
    if (answer.empty()) {
        return std::nullopt;
    }
    InquiryData data;
    data.qualifier = static_cast<uint8_t>(answer[0] >> 5);
    data.deviceType = static_cast<uint8_t>(answer[0] & 0x1F);
    data.vendor = TextField(answer, 8, 8);
    data.product = TextField(answer, 16, 16);
    data.revision = TextField(answer, 32, 4);
    return data;
}

std::optional<Capacity> ParseReadCapacity(std::span<const uint8_t> answer) {
    if (answer.size() < kReadCapacityBytes) {
        return std::nullopt;
    }
    const uint32_t lastLba = BigEndian32(answer, 0);
    if (lastLba == UINT32_MAX) {
        return std::nullopt;
    }
    return Capacity{lastLba + 1, BigEndian32(answer, 4)};
}

std::optional<Sense> ParseSense(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    Sense sense;
    switch (static_cast<SenseFormat>(bytes[0] & kResponseCodeMask)) {
        case SenseFormat::FixedDeferred:
            sense.deferred = true;
            [[fallthrough]];
        case SenseFormat::FixedCurrent: {
            if (bytes.size() <= kFixedKeyAt) {
                return std::nullopt;
            }
            sense.key = static_cast<SenseKey>(bytes[kFixedKeyAt] & kSenseKeyMask);
            if (bytes.size() >= kFixedInformationAt + 4 && (bytes[0] & kFixedInformationValid)) {
                sense.informationValid = true;
                sense.information = BigEndian32(bytes, kFixedInformationAt);
            }
            // The additional length says how much of the sense the drive filled in.
            size_t end = bytes.size();
            if (bytes.size() > kFixedAdditionalLengthAt) {
                end = std::min(end, kFixedAdditionalLengthAt + 1 +
                                        static_cast<size_t>(bytes[kFixedAdditionalLengthAt]));
            }
            if (end > kFixedAscAt) {
                sense.asc = bytes[kFixedAscAt];
            }
            if (end > kFixedAscqAt) {
                sense.ascq = bytes[kFixedAscqAt];
            }
            return sense;
        }
        case SenseFormat::DescriptorDeferred:
            sense.deferred = true;
            [[fallthrough]];
        case SenseFormat::DescriptorCurrent:
            if (bytes.size() < 4) {
                return std::nullopt;
            }
            sense.key = static_cast<SenseKey>(bytes[1] & kSenseKeyMask);
            sense.asc = bytes[2];
            sense.ascq = bytes[3];
            if (bytes.size() > kDescriptorHeaderBytes) {
                ParseDescriptors(bytes, sense);
            }
            return sense;
    }
    return std::nullopt;
}

CdError ErrorFromSense(const std::optional<Sense>& sense) {
    // A deferred error belongs to an earlier command, but the tester cannot know which: the
    // command that reports it counts as failed, as with any other check condition.
    if (sense && sense->key == SenseKey::RecoveredError && !sense->deferred) {
        return CdError::None;
    }
    return CdError::NotReady;
}

CdError ErrorFromCompletion(const Completion& done) {
    if (done.hostStatus != kHostOk || (done.driverStatus & kDriverErrorMask) != 0) {
        return CdError::NotReady;
    }
    switch (static_cast<Status>(done.status)) {
        case Status::Good:
            return CdError::None;
        case Status::CheckCondition:
            return ErrorFromSense(ParseSense(done.sense));
        default:
            return CdError::NotReady;
    }
}

ReadOutcome JudgeRead(const Completion& done, uint32_t lba, uint16_t sectors) {
    const int64_t requestedBytes = static_cast<int64_t>(sectors) * kSectorBytes;
    const int64_t movedBytes =
        std::clamp<int64_t>(requestedBytes - done.residBytes, 0, requestedBytes);
    // Fits: movedBytes is at most sectors x 2,048.
    uint16_t moved = static_cast<uint16_t>(movedBytes / kSectorBytes);

    const CdError error = ErrorFromCompletion(done);
    if (error == CdError::None) {
        return ReadOutcome{moved == sectors ? CdError::None : CdError::NotReady, moved};
    }
    // After a transport failure the sense buffer says nothing about the medium.
    std::optional<Sense> sense;
    if (done.hostStatus == kHostOk && static_cast<Status>(done.status) == Status::CheckCondition) {
        sense = ParseSense(done.sense);
    }
    if (!sense || !sense->informationValid || sense->information < lba) {
        return ReadOutcome{error, 0};
    }
    const uint64_t beforeFailure = sense->information - lba;
    if (beforeFailure < moved) {
        moved = static_cast<uint16_t>(beforeFailure);
    }
    return ReadOutcome{error, moved};
}

}  // namespace scsi

namespace {

// O_DIRECT wants the buffer aligned to the device's logical block; a page covers every size.
constexpr size_t kBufferAlignment = 4096;
constexpr size_t kBounceBytes = static_cast<size_t>(scsi::kMaxSectorsPerCommand) * kSectorBytes;

// Sends one command that reads data from the drive. Returns 0 when the command was passed on
// (done says how it ended), else the errno of the pass-through.
int SendCommand(int fd, std::span<const uint8_t> cdb, uint8_t* data, uint32_t bytes,
                std::array<uint8_t, scsi::kSenseBufferBytes>& sense, scsi::Completion& done) {
    std::array<uint8_t, 16> command{};
    std::copy(cdb.begin(), cdb.end(), command.begin());
    sense.fill(0);

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = command.data();
    io.dxfer_len = bytes;
    io.dxferp = data;
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    io.timeout = scsi::kCommandTimeoutMs;
    if (::ioctl(fd, SG_IO, &io) != 0) {
        return errno;
    }
    done.status = io.status;
    done.hostStatus = io.host_status;
    done.driverStatus = io.driver_status;
    done.residBytes = io.resid;
    done.sense =
        std::span<const uint8_t>(sense.data(), std::min<size_t>(io.sb_len_wr, sense.size()));
    return 0;
}

// The answers that mean the node does not take SCSI commands at all.
bool PassThroughUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

std::optional<scsi::Capacity> QueryCapacity(int fd) {
    std::array<uint8_t, scsi::kReadCapacityBytes> answer{};
    std::array<uint8_t, scsi::kSenseBufferBytes> sense{};
    scsi::Completion done;
    const scsi::Cdb10 cdb = scsi::MakeReadCapacity10();
    if (SendCommand(fd, cdb, answer.data(), static_cast<uint32_t>(answer.size()), sense, done) !=
            0 ||
        scsi::ErrorFromCompletion(done) != CdError::None) {
        return std::nullopt;
    }
    return scsi::ParseReadCapacity(answer);
}

std::string Failure(const std::string& path, const std::string& reason) {
    return "cannot open '" + path + "': " + reason;
}

void CloseQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

std::unique_ptr<LinuxDrive> LinuxDrive::Open(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = Failure(path, std::strerror(errno));
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = Failure(path, "it is a directory, not an optical drive");
        return nullptr;
    }
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) {
        error = Failure(path, "not a device (an optical drive is a block or SCSI generic device)");
        return nullptr;
    }
    // Without O_NONBLOCK the CD driver refuses to open a drive that holds no disc.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Failure(path, std::strerror(errno));
        return nullptr;
    }
    int sgVersion = 0;
    if (S_ISCHR(st.st_mode) && ::ioctl(fd, SG_GET_VERSION_NUM, &sgVersion) != 0) {
        CloseQuietly(fd);
        error = Failure(path, "a character device that is not a SCSI generic device");
        return nullptr;
    }

    void* memory = nullptr;
    if (::posix_memalign(&memory, kBufferAlignment, kBounceBytes) != 0) {
        CloseQuietly(fd);
        error = Failure(path, "no memory for the transfer buffer");
        return nullptr;
    }
    AlignedBuffer bounce(static_cast<uint8_t*>(memory));

    std::array<uint8_t, scsi::kInquiryBytes> answer{};
    std::array<uint8_t, scsi::kSenseBufferBytes> sense{};
    scsi::Completion done;
    const scsi::Cdb6 inquiry = scsi::MakeInquiry(scsi::kInquiryBytes);
    const int sent = SendCommand(fd, inquiry, answer.data(), scsi::kInquiryBytes, sense, done);
    if (sent != 0 && S_ISBLK(st.st_mode) && PassThroughUnsupported(sent)) {
        // A block device without SCSI commands: plain reads that bypass the page cache.
        CloseQuietly(fd);
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECT | O_CLOEXEC);
        if (fd < 0) {
            error = Failure(path, std::string("no SCSI commands, and no direct reads: ") +
                                      std::strerror(errno));
            return nullptr;
        }
        uint64_t bytes = 0;
        auto drive = std::unique_ptr<LinuxDrive>(
            new LinuxDrive(fd, path, Access::DirectRead, std::move(bounce)));
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
            // Fits: a device of 2^32 sectors (8 TB) is no disc.
            drive->sizeSectors_ =
                static_cast<uint32_t>(std::min<uint64_t>(bytes / kSectorBytes, UINT32_MAX));
        }
        return drive;
    }
    if (sent != 0) {
        CloseQuietly(fd);
        error = Failure(path, std::string("INQUIRY could not be sent: ") + std::strerror(sent));
        return nullptr;
    }
    if (scsi::ErrorFromCompletion(done) != CdError::None) {
        CloseQuietly(fd);
        error = Failure(path, "the device did not answer INQUIRY");
        return nullptr;
    }
    const auto missing = static_cast<size_t>(
        std::clamp<int32_t>(done.residBytes, 0, static_cast<int32_t>(scsi::kInquiryBytes)));
    const size_t answered = scsi::kInquiryBytes - missing;
    const std::optional<scsi::InquiryData> identity =
        scsi::ParseInquiry(std::span<const uint8_t>(answer.data(), answered));
    if (!identity || identity->qualifier != 0 || identity->deviceType != scsi::kCdDvdDeviceType) {
        CloseQuietly(fd);
        error = Failure(path, "not a CD/DVD drive (SCSI device type " +
                                  std::to_string(identity ? identity->deviceType : 0) + ")");
        return nullptr;
    }
    auto drive =
        std::unique_ptr<LinuxDrive>(new LinuxDrive(fd, path, Access::Scsi, std::move(bounce)));
    drive->identity_ = identity;
    drive->RefreshCapacity();
    return drive;
}

LinuxDrive::LinuxDrive(int fd, std::string path, Access access, AlignedBuffer bounce)
    : fd_(fd), path_(std::move(path)), access_(access), bounce_(std::move(bounce)) {}

LinuxDrive::~LinuxDrive() {
    CloseQuietly(fd_);
}

void LinuxDrive::RefreshCapacity() {
    const std::optional<scsi::Capacity> capacity = QueryCapacity(fd_);
    sizeSectors_ = capacity ? capacity->sectors : 0;
    // Without a medium the size is asked for again after the first good read.
    capacityStale_ = !capacity;
}

uint8_t LinuxDrive::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) {
    const auto started = std::chrono::steady_clock::now();
    CdError error = CdError::None;
    uint32_t done = 0;
    while (done < count) {
        const uint64_t sector = static_cast<uint64_t>(lba) + done;
        if (sector > UINT32_MAX) {
            error = CdError::NotReady;
            break;
        }
        const auto sectors =
            static_cast<uint16_t>(std::min<uint32_t>(count - done, scsi::kMaxSectorsPerCommand));
        const scsi::ReadOutcome got = ReadChunk(static_cast<uint32_t>(sector), sectors);
        std::memcpy(buffer + static_cast<size_t>(done) * kSectorBytes, bounce_.get(),
                    static_cast<size_t>(got.sectors) * kSectorBytes);
        done += got.sectors;
        if (got.error != CdError::None) {
            error = got.error;
            break;
        }
    }
    if (clock.IsVirtual()) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        clock.Spend(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    }
    return static_cast<uint8_t>(error);
}

scsi::ReadOutcome LinuxDrive::ReadChunk(uint32_t lba, uint16_t sectors) {
    return access_ == Access::Scsi ? ReadChunkScsi(lba, sectors) : ReadChunkDirect(lba, sectors);
}

scsi::ReadOutcome LinuxDrive::ReadChunkScsi(uint32_t lba, uint16_t sectors) {
    std::array<uint8_t, scsi::kSenseBufferBytes> sense{};
    scsi::Completion done;
    const scsi::Cdb10 cdb = scsi::MakeRead10(lba, sectors);
    if (SendCommand(fd_, cdb, bounce_.get(), static_cast<uint32_t>(sectors) * kSectorBytes, sense,
                    done) != 0) {
        return scsi::ReadOutcome{CdError::NotReady, 0};
    }
    const scsi::ReadOutcome outcome = scsi::JudgeRead(done, lba, sectors);
    if (outcome.error == CdError::None) {
        if (capacityStale_) {
            RefreshCapacity();
        }
        return outcome;
    }
    if (const std::optional<scsi::Sense> parsed = scsi::ParseSense(done.sense)) {
        if (parsed->key == scsi::SenseKey::NotReady &&
            parsed->asc == static_cast<uint8_t>(scsi::Asc::MediumNotPresent)) {
            sizeSectors_ = 0;
            capacityStale_ = true;
        } else if (parsed->key == scsi::SenseKey::UnitAttention &&
                   parsed->asc == static_cast<uint8_t>(scsi::Asc::MediumMayHaveChanged)) {
            capacityStale_ = true;
        }
    }
    return outcome;
}

scsi::ReadOutcome LinuxDrive::ReadChunkDirect(uint32_t lba, uint16_t sectors) {
    const size_t bytes = static_cast<size_t>(sectors) * kSectorBytes;
    const auto offset = static_cast<off_t>(static_cast<uint64_t>(lba) * kSectorBytes);
    ssize_t got = 0;
    do {
        got = ::pread(fd_, bounce_.get(), bytes, offset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return scsi::ReadOutcome{CdError::NotReady, 0};
    }
    // Fits: got is at most 32 sectors of bytes.
    const auto whole = static_cast<uint16_t>(static_cast<size_t>(got) / kSectorBytes);
    return scsi::ReadOutcome{whole == sectors ? CdError::None : CdError::NotReady, whole};
}

}  // namespace pc
