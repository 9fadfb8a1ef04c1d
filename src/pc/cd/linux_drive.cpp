#include "pc/cd/linux_drive.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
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

Command MakeTestUnitReady() {
    return Command(std::array<uint8_t, 6>{static_cast<uint8_t>(Opcode::TestUnitReady)});
}

Command MakeInquiry(uint8_t allocationBytes) {
    // The allocation length is two bytes (3 and 4) since SPC; a length under 256 leaves byte 3
    // at zero, which older drives that read only byte 4 understand too.
    return Command(
        std::array<uint8_t, 6>{static_cast<uint8_t>(Opcode::Inquiry), 0, 0, 0, allocationBytes, 0});
}

Command MakeUnitSerialInquiry() {
    constexpr uint8_t kEvpd = 0x01;
    return Command(std::array<uint8_t, 6>{static_cast<uint8_t>(Opcode::Inquiry), kEvpd,
                                          kUnitSerialPage, 0, kUnitSerialBytes, 0});
}

Command MakeReadCapacity10() {
    return Command(std::array<uint8_t, 10>{static_cast<uint8_t>(Opcode::ReadCapacity10)});
}

Command MakeRead10(uint32_t lba, uint16_t sectors) {
    return Command(std::array<uint8_t, 10>{
        static_cast<uint8_t>(Opcode::Read10), kRead10Fua, static_cast<uint8_t>(lba >> 24),
        static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba),
        0, static_cast<uint8_t>(sectors >> 8), static_cast<uint8_t>(sectors), 0});
}

Command MakeReadCd(uint32_t lba, uint16_t sectors) {
    // Any sector type (byte 1 zero), a three-byte transfer length, and in byte 9 the user data
    // alone: 2,048 bytes of a Mode 1 or Mode 2 Form 1 sector, 2,324 of a Form 2 one.
    constexpr uint8_t kUserData = 0x10;
    return Command(std::array<uint8_t, 12>{
        static_cast<uint8_t>(Opcode::ReadCd), 0, static_cast<uint8_t>(lba >> 24),
        static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba),
        0, static_cast<uint8_t>(sectors >> 8), static_cast<uint8_t>(sectors), kUserData, 0, 0});
}

Command MakeGetConfiguration() {
    // RT 10b with starting feature 0: only the profile list is asked for, and of the answer
    // only the header, whose current profile is all that is wanted.
    constexpr uint8_t kOneFeature = 0x02;
    return Command(std::array<uint8_t, 10>{static_cast<uint8_t>(Opcode::GetConfiguration),
                                           kOneFeature, 0, 0, 0, 0, 0,
                                           static_cast<uint8_t>(kConfigurationHeaderBytes >> 8),
                                           static_cast<uint8_t>(kConfigurationHeaderBytes), 0});
}

Command MakeReadDiscStructure() {
    // Media type 0 (DVD), address 0, layer 0, format 0 (physical format information).
    return Command(std::array<uint8_t, 12>{static_cast<uint8_t>(Opcode::ReadDiscStructure), 0, 0, 0,
                                           0, 0, 0, 0,
                                           static_cast<uint8_t>(kDvdStructureBytes >> 8),
                                           static_cast<uint8_t>(kDvdStructureBytes), 0, 0});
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

std::string ParseUnitSerial(std::span<const uint8_t> answer) {
    constexpr size_t kHeaderBytes = 4;
    if (answer.size() < kHeaderBytes || answer[1] != kUnitSerialPage) {
        return {};
    }
    const size_t end = std::min(answer.size(), kHeaderBytes + answer[3]);
    std::string serial(answer.begin() + kHeaderBytes,
                       answer.begin() + static_cast<std::ptrdiff_t>(end));
    const size_t first = serial.find_first_not_of(std::string_view(" \0", 2));
    if (first == std::string::npos) {
        return {};
    }
    serial.erase(0, first);
    serial.erase(serial.find_last_not_of(std::string_view(" \0", 2)) + 1);
    // The page is ASCII; a drive that ignores EVPD sends its standard answer instead, whose
    // byte 1 (the removable bit) looks like the page code and whose lengths are no text.
    for (const char c : serial) {
        if (c < 0x20 || c > 0x7E) {
            return {};
        }
    }
    return serial;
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

std::optional<uint16_t> ParseCurrentProfile(std::span<const uint8_t> answer) {
    // The data length counts the bytes after itself; the current profile is bytes 6 and 7.
    constexpr uint32_t kLengthThroughProfile = kConfigurationHeaderBytes - 4;
    if (answer.size() < kConfigurationHeaderBytes ||
        BigEndian32(answer, 0) < kLengthThroughProfile) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(answer[6] << 8 | answer[7]);
}

DiscFamily FamilyOfProfile(uint16_t profile) {
    struct Range {
        uint16_t first;
        uint16_t last;
        DiscFamily family;
    };
    static constexpr Range kRanges[] = {
        {0x0008, 0x000A, DiscFamily::Cd},   // CD-ROM, CD-R, CD-RW
        {0x0010, 0x0018, DiscFamily::Dvd},  // DVD-ROM, -R, -RAM, -RW, -R DL, -RW DL, Download
        {0x001A, 0x001B, DiscFamily::Dvd},  // DVD+RW, DVD+R
        {0x002A, 0x002B, DiscFamily::Dvd},  // DVD+RW DL, DVD+R DL
        {0x0040, 0x0043, DiscFamily::Bd},   // BD-ROM, BD-R SRM, BD-R RRM, BD-RE
    };
    for (const Range& range : kRanges) {
        if (profile >= range.first && profile <= range.last) {
            return range.family;
        }
    }
    return DiscFamily::Unknown;
}

std::optional<DvdStructure> ParseDvdStructure(std::span<const uint8_t> answer) {
    // After the 4-byte header: book type, disc size, then layers (bits 5 and 6) and track path
    // (bit 4), densities, and three sector numbers of 24 bits in 4 bytes each.
    constexpr size_t kInfoAt = 4;
    constexpr size_t kSectorNumbersEnd = kInfoAt + 16;
    constexpr uint32_t kSectorNumberMask = 0x00FF'FFFF;
    if (answer.size() < kSectorNumbersEnd) {
        return std::nullopt;
    }
    const uint8_t layout = answer[kInfoAt + 2];
    const auto layerField = static_cast<uint8_t>((layout >> 5) & 0x03);
    if (layerField > 1) {
        return std::nullopt;  // reserved
    }
    DvdStructure dvd;
    dvd.layers = static_cast<uint8_t>(layerField + 1);
    dvd.trackPath = (layout & 0x10) != 0 ? TrackPath::Opposite : TrackPath::Parallel;
    dvd.startSector = BigEndian32(answer, kInfoAt + 4) & kSectorNumberMask;
    dvd.endSector = BigEndian32(answer, kInfoAt + 8) & kSectorNumberMask;
    dvd.layer0EndSector = BigEndian32(answer, kInfoAt + 12) & kSectorNumberMask;
    return dvd;
}

uint64_t LayerBreak(const DvdStructure& dvd) {
    if (dvd.layers < 2) {
        return 0;
    }
    // Layer 0's data zone ends at the end of the data zone on a parallel track path (both
    // layers alike) and at its own end sector on an opposite one.
    const uint32_t layer0End =
        dvd.trackPath == TrackPath::Opposite ? dvd.layer0EndSector : dvd.endSector;
    if (layer0End < dvd.startSector) {
        return 0;
    }
    return uint64_t{layer0End} - dvd.startSector + 1;
}

Medium MediumFrom(std::optional<uint16_t> profile, const std::optional<DvdStructure>& dvd,
                  uint64_t sectors) {
    Medium medium;
    medium.sectors = sectors;
    const DiscFamily family = profile ? FamilyOfProfile(*profile) : DiscFamily::Unknown;
    switch (family) {
        case DiscFamily::Unknown:
            medium.kind = MediumForSectors(sectors);
            break;
        case DiscFamily::Cd:
            medium.kind = MediumKind::Cd;
            break;
        case DiscFamily::Dvd:
            if (dvd) {
                medium.kind = dvd->layers == 2 ? MediumKind::DvdDual : MediumKind::DvdSingle;
                if (dvd->layers == 2) {
                    medium.trackPath = dvd->trackPath;
                    medium.layerBreakSector = LayerBreak(*dvd);
                }
            } else {
                medium.kind = sectors > FactsOf(MediumKind::DvdSingle).capacitySectors
                                  ? MediumKind::DvdDual
                                  : MediumKind::DvdSingle;
            }
            break;
        case DiscFamily::Bd:
            if (sectors > FactsOf(MediumKind::BdSingle).capacitySectors) {
                medium.kind = MediumKind::BdDual;
                medium.trackPath = TrackPath::Opposite;
            } else {
                medium.kind = MediumKind::BdSingle;
            }
            break;
    }
    return medium;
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

std::span<const SenseRule> SenseRules() {
    static constexpr SenseRule kRules[] = {
        {SenseKey::RecoveredError, -1, -1, SenseAction::Success},
        {SenseKey::NotReady, static_cast<int16_t>(Asc::NotReadyCause), 0x01,
         SenseAction::WaitUntilReady},
        {SenseKey::NotReady, static_cast<int16_t>(Asc::MediumNotPresent), -1,
         SenseAction::NoMedium},
        // A unit attention (a new disc, a reset) means the command was not carried out.
        {SenseKey::UnitAttention, -1, -1, SenseAction::MediumChanged},
        {SenseKey::IllegalRequest, static_cast<int16_t>(Asc::IllegalModeForTrack), 0x00,
         SenseAction::ReadAsRawSector},
    };
    return kRules;
}

SenseAction ClassifySense(const std::optional<Sense>& sense) {
    // A deferred error belongs to an earlier command, but the tester cannot know which: the
    // command that reports it counts as failed, as with any other check condition.
    if (!sense || sense->deferred) {
        return SenseAction::Fail;
    }
    for (const SenseRule& rule : SenseRules()) {
        if (rule.key == sense->key && (rule.asc < 0 || rule.asc == sense->asc) &&
            (rule.ascq < 0 || rule.ascq == sense->ascq)) {
            return rule.action;
        }
    }
    return SenseAction::Fail;
}

bool TimedOut(const Completion& done) {
    return done.hostStatus == kHostTimedOut ||
           (done.driverStatus & kDriverErrorMask) == kDriverTimedOut;
}

CdError ErrorFromSense(const std::optional<Sense>& sense) {
    return ClassifySense(sense) == SenseAction::Success ? CdError::None : CdError::NotReady;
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

uint64_t NsBetween(std::chrono::steady_clock::time_point from,
                   std::chrono::steady_clock::time_point to) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// The kernel's pass-through on an open device node.
class SgTransport final : public ScsiTransport {
  public:
    explicit SgTransport(int fd) : fd_(fd) {}
    ~SgTransport() override { ::close(fd_); }
    SgTransport(const SgTransport&) = delete;
    SgTransport& operator=(const SgTransport&) = delete;

    int Send(const scsi::Command& command, uint8_t* data, uint32_t bytes, uint32_t timeoutMs,
             scsi::Completion& done) override {
        const std::span<const uint8_t> cdb = command.Bytes();
        // The last guard of the allow-list: nothing but a read-only command leaves here.
        if (cdb.empty() || !scsi::IsReadOnlyOpcode(cdb[0])) {
            return EPERM;
        }
        std::array<uint8_t, scsi::Command::kMaxBytes> block{};
        std::copy(cdb.begin(), cdb.end(), block.begin());
        return PassThrough(block.data(), cdb.size(), data, bytes, timeoutMs, done);
    }

    void SleepMs(uint32_t ms) override {
        timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

    int SendEject(uint32_t timeoutMs, scsi::Completion& done) override {
        std::array<uint8_t, scsi::EjectCommand::kBytes.size()> block = scsi::EjectCommand::kBytes;
        return PassThrough(block.data(), block.size(), nullptr, 0, timeoutMs, done);
    }

  private:
    // One command through SG_IO, its data (bytes of it, none for 0) read from the device, timed
    // on the monotonic clock around the call alone.
    int PassThrough(uint8_t* cdb, size_t cdbBytes, uint8_t* data, uint32_t bytes,
                    uint32_t timeoutMs, scsi::Completion& done) {
        sense_.fill(0);
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = bytes > 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        io.cmd_len = static_cast<unsigned char>(cdbBytes);  // at most 16
        io.cmdp = cdb;
        io.dxfer_len = bytes;
        io.dxferp = bytes > 0 ? data : nullptr;
        io.mx_sb_len = static_cast<unsigned char>(sense_.size());
        io.sbp = sense_.data();
        io.timeout = timeoutMs;
        const auto started = std::chrono::steady_clock::now();
        const int result = ::ioctl(fd_, SG_IO, &io);
        const auto ended = std::chrono::steady_clock::now();
        if (result != 0) {
            return errno;
        }
        done.status = io.status;
        done.hostStatus = io.host_status;
        done.driverStatus = io.driver_status;
        done.residBytes = io.resid;
        done.sense =
            std::span<const uint8_t>(sense_.data(), std::min<size_t>(io.sb_len_wr, sense_.size()));
        done.durationNs = NsBetween(started, ended);
        return 0;
    }

    int fd_;
    std::array<uint8_t, scsi::kSenseBufferBytes> sense_{};
};

// The answers that mean the node does not take SCSI commands at all.
bool PassThroughUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

std::string Failure(const std::string& path, const std::string& reason) {
    return "cannot open '" + path + "': " + reason;
}

// A node the user may not open: what to do is join the group that owns it.
std::string PermissionAdvice(const struct stat& st) {
    std::string group = "cdrom";
    if (const struct group* owner = ::getgrgid(st.st_gid); owner != nullptr && st.st_gid != 0) {
        group = owner->gr_name;
    }
    return "; to use the drive, join the '" + group + "' group (sudo usermod -aG " + group +
           " $USER), then log out and in again";
}

void CloseQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

double NsToMs(uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// The part of an answer buffer that the drive filled in: all of it less the residue.
template <size_t N>
std::span<const uint8_t> Answered(const std::array<uint8_t, N>& answer,
                                  const scsi::Completion& done) {
    const auto missing =
        static_cast<size_t>(std::clamp<int32_t>(done.residBytes, 0, static_cast<int32_t>(N)));
    return std::span<const uint8_t>(answer.data(), N - missing);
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
        const int cause = errno;
        error = Failure(path, std::strerror(cause));
        if (cause == EACCES || cause == EPERM) {
            error += PermissionAdvice(st);
        }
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

    // A block device without SCSI commands (a loop device, say) is read with plain reads that
    // bypass the page cache.
    auto transport = std::make_unique<SgTransport>(fd);
    std::array<uint8_t, scsi::kInquiryBytes> probe{};
    scsi::Completion probeDone;
    const int probed = transport->Send(scsi::MakeInquiry(scsi::kInquiryBytes), probe.data(),
                                       scsi::kInquiryBytes, scsi::kCommandTimeoutMs, probeDone);
    if (probed != 0 && S_ISBLK(st.st_mode) && PassThroughUnsupported(probed)) {
        transport.reset();  // closes fd
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECT | O_CLOEXEC);
        if (fd < 0) {
            error = Failure(path, std::string("no SCSI commands, and no direct reads: ") +
                                      std::strerror(errno));
            return nullptr;
        }
        uint64_t bytes = 0;
        auto drive = std::unique_ptr<LinuxDrive>(
            new LinuxDrive(nullptr, fd, path, Access::DirectRead, std::move(bounce)));
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
            // Fits: a device of 2^32 sectors (8 TB) is no disc.
            drive->sizeSectors_ =
                static_cast<uint32_t>(std::min<uint64_t>(bytes / kSectorBytes, UINT32_MAX));
        }
        return drive;
    }
    auto drive = std::unique_ptr<LinuxDrive>(
        new LinuxDrive(std::move(transport), -1, path, Access::Scsi, std::move(bounce)));
    return Identify(std::move(drive), error);
}

std::unique_ptr<LinuxDrive> LinuxDrive::OpenTransport(std::unique_ptr<ScsiTransport> transport,
                                                      const std::string& name, std::string& error) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, kBufferAlignment, kBounceBytes) != 0) {
        error = Failure(name, "no memory for the transfer buffer");
        return nullptr;
    }
    AlignedBuffer bounce(static_cast<uint8_t*>(memory));
    auto drive = std::unique_ptr<LinuxDrive>(
        new LinuxDrive(std::move(transport), -1, name, Access::Scsi, std::move(bounce)));
    return Identify(std::move(drive), error);
}

std::unique_ptr<LinuxDrive> LinuxDrive::Identify(std::unique_ptr<LinuxDrive> drive,
                                                 std::string& error) {
    std::array<uint8_t, scsi::kInquiryBytes> answer{};
    scsi::Completion done;
    const int sent = drive->Send(scsi::MakeInquiry(scsi::kInquiryBytes), 0, 0, answer.data(),
                                 scsi::kInquiryBytes, done);
    if (sent != 0) {
        error =
            Failure(drive->path_, std::string("INQUIRY could not be sent: ") + std::strerror(sent));
        return nullptr;
    }
    if (scsi::ErrorFromCompletion(done) != CdError::None) {
        error = Failure(drive->path_, "the device did not answer INQUIRY");
        return nullptr;
    }
    const auto missing = static_cast<size_t>(
        std::clamp<int32_t>(done.residBytes, 0, static_cast<int32_t>(scsi::kInquiryBytes)));
    const size_t answered = scsi::kInquiryBytes - missing;
    const std::optional<scsi::InquiryData> identity =
        scsi::ParseInquiry(std::span<const uint8_t>(answer.data(), answered));
    if (!identity || identity->qualifier != 0 || identity->deviceType != scsi::kCdDvdDeviceType) {
        error =
            Failure(drive->path_, "not a CD/DVD drive (SCSI device type " +
                                      std::to_string(identity ? identity->deviceType : 0) + ")");
        return nullptr;
    }
    drive->identity_ = *identity;
    // The serial number where the drive has the page; a drive without it refuses the field.
    std::array<uint8_t, scsi::kUnitSerialBytes> page{};
    scsi::Completion pageDone;
    if (drive->Send(scsi::MakeUnitSerialInquiry(), 0, 0, page.data(), scsi::kUnitSerialBytes,
                    pageDone) == 0 &&
        scsi::ErrorFromCompletion(pageDone) == CdError::None) {
        const auto pageMissing = static_cast<size_t>(std::clamp<int32_t>(
            pageDone.residBytes, 0, static_cast<int32_t>(scsi::kUnitSerialBytes)));
        drive->serial_ = scsi::ParseUnitSerial(
            std::span<const uint8_t>(page.data(), scsi::kUnitSerialBytes - pageMissing));
    }
    drive->RefreshCapacity();
    return drive;
}

LinuxDrive::LinuxDrive(std::unique_ptr<ScsiTransport> transport, int directFd, std::string path,
                       Access access, AlignedBuffer bounce)
    : transport_(std::move(transport)),
      directFd_(directFd),
      path_(std::move(path)),
      access_(access),
      bounce_(std::move(bounce)) {}

LinuxDrive::~LinuxDrive() {
    CloseQuietly(directFd_);
}

void LinuxDrive::SetTrace(std::FILE* file) {
    trace_ = file;
    if (trace_ != nullptr) {
        std::fputs(kTraceHeader, trace_);
    }
}

int LinuxDrive::Send(const scsi::Command& command, uint32_t lba, uint16_t sectors, uint8_t* data,
                     uint32_t bytes, scsi::Completion& done) {
    done = scsi::Completion{};
    DriveCommand record;
    record.opcode = command.Op();
    record.lba = lba;
    record.sectors = sectors;
    record.sendErrno = transport_->Send(command, data, bytes, timeoutMs_, done);
    spentNs_ += done.durationNs;
    record.done = done;
    record.result = record.sendErrno != 0 ? CdError::NotReady : scsi::ErrorFromCompletion(done);
    if (observer_) {
        observer_(record);
    }
    return record.sendErrno;
}

void LinuxDrive::RefreshCapacity() {
    std::array<uint8_t, scsi::kReadCapacityBytes> answer{};
    std::optional<scsi::Capacity> capacity;
    // A drive may hold a second unit attention for the new disc (virtio-scsi reports the
    // empty tray, then the change): the question is asked once more after one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        scsi::Completion done;
        if (Send(scsi::MakeReadCapacity10(), 0, 0, answer.data(),
                 static_cast<uint32_t>(answer.size()), done) != 0) {
            break;
        }
        if (scsi::ErrorFromCompletion(done) == CdError::None) {
            capacity = scsi::ParseReadCapacity(answer);
            break;
        }
        if (static_cast<scsi::Status>(done.status) != scsi::Status::CheckCondition ||
            scsi::ClassifySense(scsi::ParseSense(done.sense)) != scsi::SenseAction::MediumChanged) {
            break;
        }
    }
    sizeSectors_ = capacity ? capacity->sectors : 0;
    // Without a medium the size is asked for again after the first good read.
    capacityStale_ = !capacity;
    if (capacity) {
        RefreshMedium();
    }
}

void LinuxDrive::RefreshMedium() {
    // Each question is asked once: a drive that refuses it (an old CD-ROM drive knows neither
    // command) leaves the medium to be judged by the capacity.
    profile_.reset();
    dvd_.reset();
    std::array<uint8_t, scsi::kConfigurationHeaderBytes> header{};
    scsi::Completion done;
    if (Send(scsi::MakeGetConfiguration(), 0, 0, header.data(),
             static_cast<uint32_t>(header.size()), done) == 0 &&
        scsi::ErrorFromCompletion(done) == CdError::None) {
        profile_ = scsi::ParseCurrentProfile(Answered(header, done));
    }
    if (profile_ && scsi::FamilyOfProfile(*profile_) == scsi::DiscFamily::Dvd) {
        std::array<uint8_t, scsi::kDvdStructureBytes> structure{};
        if (Send(scsi::MakeReadDiscStructure(), 0, 0, structure.data(),
                 static_cast<uint32_t>(structure.size()), done) == 0 &&
            scsi::ErrorFromCompletion(done) == CdError::None) {
            dvd_ = scsi::ParseDvdStructure(Answered(structure, done));
        }
    }
    medium_ = scsi::MediumFrom(profile_, dvd_, sizeSectors_);
}

Medium LinuxDrive::DiscMedium() const {
    if (sizeSectors_ == 0) {
        return Medium{};
    }
    if (access_ == Access::DirectRead) {
        return scsi::MediumFrom(std::nullopt, std::nullopt, sizeSectors_);
    }
    Medium medium = medium_;
    medium.sectors = sizeSectors_;
    return medium;
}

void LinuxDrive::WaitUntilReady() {
    uint64_t waitedMs = 0;
    while (waitedMs < scsi::kBecomingReadyLimitMs) {
        transport_->SleepMs(scsi::kReadyPollMs);
        waitedMs += scsi::kReadyPollMs;
        spentNs_ += static_cast<uint64_t>(scsi::kReadyPollMs) * 1'000'000;
        scsi::Completion done;
        if (Send(scsi::MakeTestUnitReady(), 0, 0, nullptr, 0, done) != 0) {
            return;
        }
        const std::optional<scsi::Sense> sense =
            static_cast<scsi::Status>(done.status) == scsi::Status::CheckCondition
                ? scsi::ParseSense(done.sense)
                : std::nullopt;
        if (scsi::ErrorFromCompletion(done) == CdError::None ||
            scsi::ClassifySense(sense) != scsi::SenseAction::WaitUntilReady) {
            return;
        }
    }
}

LinuxDrive::UnitState LinuxDrive::TestUnit() {
    if (access_ == Access::DirectRead) {
        return sizeSectors_ > 0 ? UnitState::Ready : UnitState::NoMedium;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        scsi::Completion done;
        if (Send(scsi::MakeTestUnitReady(), 0, 0, nullptr, 0, done) != 0 || scsi::TimedOut(done)) {
            return UnitState::NoAnswer;
        }
        if (scsi::ErrorFromCompletion(done) == CdError::None) {
            if (capacityStale_ || sizeSectors_ == 0) {
                RefreshCapacity();
            }
            return UnitState::Ready;
        }
        if (static_cast<scsi::Status>(done.status) != scsi::Status::CheckCondition) {
            return UnitState::NotReady;
        }
        switch (scsi::ClassifySense(scsi::ParseSense(done.sense))) {
            case scsi::SenseAction::NoMedium:
                return UnitState::NoMedium;
            case scsi::SenseAction::WaitUntilReady:
                return UnitState::BecomingReady;
            case scsi::SenseAction::MediumChanged:
                capacityStale_ = true;
                continue;
            default:
                return UnitState::NotReady;
        }
    }
    return UnitState::NotReady;
}

bool LinuxDrive::MediumArrived() {
    scsi::Completion done;
    if (Send(scsi::MakeTestUnitReady(), 0, 0, nullptr, 0, done) != 0) {
        return false;
    }
    if (scsi::ErrorFromCompletion(done) == CdError::None) {
        return true;
    }
    return static_cast<scsi::Status>(done.status) == scsi::Status::CheckCondition &&
           scsi::ClassifySense(scsi::ParseSense(done.sense)) == scsi::SenseAction::MediumChanged;
}

int ScsiTransport::SendEject(uint32_t timeoutMs, scsi::Completion& done) {
    static_cast<void>(timeoutMs);
    done = scsi::Completion{};
    return EPERM;
}

uint8_t LinuxDrive::Eject(Clock& clock) {
    if (!ejectAllowed_ || access_ != Access::Scsi) {
        return static_cast<uint8_t>(CdError::NotReady);
    }
    scsi::Completion done;
    const int sent = transport_->SendEject(timeoutMs_, done);
    if (clock.IsVirtual()) {
        clock.Spend(done.durationNs);
    }
    // Whatever the drive holds next is asked for its size at the first good read.
    capacityStale_ = true;
    sizeSectors_ = 0;
    if (observer_) {
        DriveCommand record;
        record.opcode = static_cast<scsi::Opcode>(scsi::kStartStopUnitOpcode);
        record.sendErrno = sent;
        record.done = done;
        record.result = sent != 0 ? CdError::NotReady : scsi::ErrorFromCompletion(done);
        observer_(record);
    }
    if (sent != 0) {
        return static_cast<uint8_t>(CdError::NotReady);
    }
    return static_cast<uint8_t>(scsi::ErrorFromCompletion(done));
}

uint8_t LinuxDrive::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) {
    const auto started = std::chrono::steady_clock::now();
    spentNs_ = 0;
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
        clock.Spend(spentNs_);
    }
    if (trace_ != nullptr) {
        std::fprintf(trace_, "%.3f,read,%u,%u,%u,%.3f,,,,,,,\n",
                     NsToMs(NsBetween(opened_, started)), lba, unsigned{count},
                     unsigned{static_cast<uint8_t>(error)}, NsToMs(spentNs_));
        std::fflush(trace_);
    }
    return static_cast<uint8_t>(error);
}

scsi::ReadOutcome LinuxDrive::ReadChunk(uint32_t lba, uint16_t sectors) {
    return access_ == Access::Scsi ? ReadChunkScsi(lba, sectors) : ReadChunkDirect(lba, sectors);
}

scsi::ReadOutcome LinuxDrive::ReadChunkScsi(uint32_t lba, uint16_t sectors) {
    bool waitedForReady = false;
    bool retriedAfterChange = false;
    while (true) {
        scsi::Completion done;
        if (Send(scsi::MakeRead10(lba, sectors), lba, sectors, bounce_.get(),
                 static_cast<uint32_t>(sectors) * kSectorBytes, done) != 0) {
            return scsi::ReadOutcome{CdError::NotReady, 0};
        }
        const scsi::ReadOutcome outcome = scsi::JudgeRead(done, lba, sectors);
        if (outcome.error == CdError::None) {
            if (capacityStale_) {
                RefreshCapacity();
            }
            return outcome;
        }
        if (done.hostStatus != scsi::kHostOk ||
            static_cast<scsi::Status>(done.status) != scsi::Status::CheckCondition) {
            return outcome;
        }
        switch (scsi::ClassifySense(scsi::ParseSense(done.sense))) {
            case scsi::SenseAction::NoMedium:
                // A drive that has just been given a disc may still say "no medium" to the
                // first command after it (ATAPI drives do while the tray closes) and hold the
                // unit attention for the next one: one TEST UNIT READY tells.
                if (!retriedAfterChange && MediumArrived()) {
                    retriedAfterChange = true;
                    RefreshCapacity();
                    continue;
                }
                sizeSectors_ = 0;
                capacityStale_ = true;
                return outcome;
            case scsi::SenseAction::MediumChanged:
                if (retriedAfterChange) {
                    capacityStale_ = true;
                    return outcome;
                }
                retriedAfterChange = true;
                RefreshCapacity();
                continue;
            case scsi::SenseAction::WaitUntilReady:
                if (waitedForReady) {
                    return outcome;
                }
                waitedForReady = true;
                WaitUntilReady();
                continue;
            case scsi::SenseAction::ReadAsRawSector:
                return ReadRawSectors(lba, sectors);
            case scsi::SenseAction::Success:
            case scsi::SenseAction::Fail:
                return outcome;
        }
        return outcome;
    }
}

scsi::ReadOutcome LinuxDrive::ReadRawSectors(uint32_t lba, uint16_t sectors) {
    // One sector a command: a Mode 2 track may mix Form 1 and Form 2 sectors, whose user data
    // differ in size. Of a Form 2 sector the first 2,048 of its 2,324 bytes are delivered.
    for (uint16_t i = 0; i < sectors; ++i) {
        scsi::Completion done;
        if (Send(scsi::MakeReadCd(lba + i, 1), lba + i, 1, rawSector_.data(),
                 static_cast<uint32_t>(rawSector_.size()), done) != 0 ||
            scsi::ErrorFromCompletion(done) != CdError::None ||
            static_cast<int64_t>(rawSector_.size()) - done.residBytes <
                static_cast<int64_t>(kSectorBytes)) {
            return scsi::ReadOutcome{CdError::NotReady, i};
        }
        std::memcpy(bounce_.get() + static_cast<size_t>(i) * kSectorBytes, rawSector_.data(),
                    kSectorBytes);
    }
    return scsi::ReadOutcome{CdError::None, sectors};
}

scsi::ReadOutcome LinuxDrive::ReadChunkDirect(uint32_t lba, uint16_t sectors) {
    const size_t bytes = static_cast<size_t>(sectors) * kSectorBytes;
    const auto offset = static_cast<off_t>(static_cast<uint64_t>(lba) * kSectorBytes);
    ssize_t got = 0;
    const auto started = std::chrono::steady_clock::now();
    do {
        got = ::pread(directFd_, bounce_.get(), bytes, offset);
    } while (got < 0 && errno == EINTR);
    spentNs_ += NsBetween(started, std::chrono::steady_clock::now());
    if (got < 0) {
        return scsi::ReadOutcome{CdError::NotReady, 0};
    }
    // Fits: got is at most 32 sectors of bytes.
    const auto whole = static_cast<uint16_t>(static_cast<size_t>(got) / kSectorBytes);
    return scsi::ReadOutcome{whole == sectors ? CdError::None : CdError::NotReady, whole};
}

}  // namespace pc
