#include "disc/disc_info.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "gfx/message.h"
#include "gfx/screen.h"
#include "pc/regs.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kBufferBytes = 3200;
constexpr uint16_t kDescriptorBytes = 2048;
constexpr uint8_t kMaxDescriptors = 10;
constexpr uint8_t kTextChars = 34;
constexpr int16_t kTerminator = 255;
// What a walk finds besides a descriptor index.
constexpr int16_t kWalkNoTerminator = -2;
constexpr int16_t kWalkTerminatorFirst = -1;
// Widths the panels print the texts with ("%32s", "%34s"), to which Joliet texts are padded.
constexpr uint8_t kTitleChars = 32;
constexpr uint8_t kMakerChars = 34;
constexpr uint8_t kCommentsChars = 34;
// A Joliet volume identifier holds 16 characters; a longer title is cut off there.
constexpr uint8_t kJolietVolumeIdChars = 16;
constexpr uint8_t kDosGetDate = 0x2A;
constexpr uint16_t kFirstRecordingYear = 1990;
constexpr const char* kDumpName = "vtoc_q0.dmp";

enum : uint8_t { kTypePrimary = 1, kTypeSupplementary = 2 };

// Byte offsets within a volume descriptor, and the length of each identifier field.
enum : uint16_t {
    kOffsetIdentifier = 1,  // "CD001"
    kOffsetVolumeId = 40,
    kOffsetVolumeSpace = 80,
    kOffsetEscapes = 88,
    kOffsetBlockSize = 128,
    kOffsetRootYear = 174,
    kOffsetRootMonth = 175,
    kOffsetRootDay = 176,
    kOffsetPreparer = 446,
    kOffsetFileId = 702,
};
enum : uint16_t { kVolumeIdBytes = 32, kPreparerBytes = 128, kFileIdBytes = 37 };

using DescriptorRead = int16_t (*)(uint8_t drive, uint8_t index, uint8_t* buffer);

bool IsVolumeDescriptor(const uint8_t* d) {
    return (d[0] == kTypePrimary || d[0] == kTypeSupplementary) && HasStandardIdentifier(d);
}

// A supplementary descriptor with one of the three UCS-2 escape sequences holds its
// identifiers as big-endian 16-bit characters.
bool IsJoliet(const uint8_t* d) {
    if (d[0] != kTypeSupplementary || d[kOffsetEscapes] != '%' || d[kOffsetEscapes + 1] != '/') {
        return false;
    }
    const uint8_t level = d[kOffsetEscapes + 2];
    return level == '@' || level == 'C' || level == 'E';
}

// Walks the descriptor set with one kind of read. Returns the index of the descriptor to use,
// kWalkNoTerminator when no terminator came within ten entries, or kWalkTerminatorFirst for a
// set that begins with its terminator. The descriptor used is the last primary or
// supplementary one before the terminator; boot records and partition descriptors carry no
// volume fields. Only a set without any volume descriptor falls back to the entry just before
// the terminator. The volume identifier of the last primary descriptor met is kept in
// primaryVolumeId (34 bytes, as the title copies them), or left alone when there is none.
int16_t Walk(DescriptorRead readDescriptor, uint8_t* buffer, uint8_t* primaryVolumeId,
             bool& primarySeen) {
    int16_t lastVolume = -1;
    primarySeen = false;
    for (uint8_t n = 0; n < kMaxDescriptors; ++n) {
        const int16_t r = readDescriptor(CdDrive, n, buffer);
        if (r == kTerminator) {
            if (n == 0) {
                return kWalkTerminatorFirst;
            }
            return lastVolume >= 0 ? lastVolume : static_cast<int16_t>(n - 1);
        }
        if (r >= 0 && IsVolumeDescriptor(buffer)) {
            lastVolume = n;
            if (buffer[0] == kTypePrimary) {
                std::memcpy(primaryVolumeId, buffer + kOffsetVolumeId, kTextChars);
                primarySeen = true;
            }
        }
    }
    return kWalkNoTerminator;
}

// Copies one identifier field into a 34-character text when its first two characters are
// above the space; otherwise the text stays empty. Joliet fields are decoded first to one
// byte per character (characters above 255 become '?') and padded with blanks to the width
// the panels print the text with, as a primary field's own blanks fill it.
void CopyText(char* text, const uint8_t* field, uint16_t fieldBytes, bool joliet,
              uint8_t printedChars) {
    uint8_t chars[kTextChars] = {};
    uint8_t count = 0;
    if (joliet) {
        for (uint16_t i = 0; i + 1 < fieldBytes && count < kTextChars; i += 2) {
            const auto ch = static_cast<uint16_t>((field[i] << 8) | field[i + 1]);
            chars[count++] = ch > 255 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(ch);
        }
        for (; count < printedChars; ++count) {
            chars[count] = ' ';
        }
    } else {
        // The plain copy takes 34 bytes whatever the field's length: the volume identifier's
        // 32 bytes and the 2 after it.
        for (; count < kTextChars; ++count) {
            chars[count] = field[count];
        }
    }
    if (count < 2 || (chars[0] <= ' ' && chars[1] <= ' ')) {
        return;
    }
    std::memcpy(text, chars, count);
    text[count] = '\0';
}

// A Joliet volume identifier that is the primary's cut off after 16 characters: its
// characters equal the primary's first 16, letters compared without case.
bool IsCutOffCopy(const uint8_t* jolietVolumeId, const uint8_t* primaryVolumeId) {
    const auto upper = [](uint16_t c) {
        return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 'a' + 'A') : c;
    };
    for (uint8_t i = 0; i < kJolietVolumeIdChars; ++i) {
        const auto ch =
            static_cast<uint16_t>((jolietVolumeId[2 * i] << 8) | jolietVolumeId[2 * i + 1]);
        if (upper(ch) != upper(primaryVolumeId[i])) {
            return false;
        }
    }
    return true;
}

// The year of the machine's date, from the DOS date service.
uint16_t MachineYear() {
    pc::Regs r;
    r.SetAh(kDosGetDate);
    pc::Int21(r);
    return r.cx;
}

void WriteDump(const uint8_t* descriptor) {
    const int16_t handle = pc::FileOpen(kDumpName, pc::FileMode::ReadWrite);
    if (handle < 0) {
        ShowMessageBox("VTOC dump file not created...", kBoxError);
        return;
    }
    pc::FileWrite(handle, descriptor, kDescriptorBytes);
    pc::FileClose(handle);
}

}  // namespace

bool HasStandardIdentifier(const uint8_t* descriptor) {
    return std::memcmp(descriptor + kOffsetIdentifier, "CD001", 5) == 0;
}

bool IsValidRecordingDate(uint8_t day, uint8_t month, uint8_t yearsSince1900,
                          uint16_t machineYear) {
    const uint16_t year = static_cast<uint16_t>(yearsSince1900 + 1900);
    return year >= kFirstRecordingYear && year <= machineYear && day >= 1 && day <= 31 &&
           month >= 1 && month <= 12;
}

uint32_t DescriptorChecksum(const uint8_t* descriptor, uint16_t bytes) {
    uint32_t m = 0;
    for (uint16_t i = 0; i < bytes; ++i) {
        m = m + (m >> 1) + descriptor[i];  // wraps modulo 2^32 on purpose
    }
    return m;
}

int16_t ReadDiscInfo(DiscInfoRecord& info) {
    auto* buffer = static_cast<uint8_t*>(pc::FarMalloc(kBufferBytes));
    if (buffer == nullptr) {
        ShowMessageBox("No memory on VTOC buffer", kBoxFatal);
        return kDiscInfoReadFailed;
    }
    std::memset(info.Title, 0, kTextChars + 1);
    std::memset(info.Maker, 0, kTextChars + 1);
    std::memset(info.Comments, 0, kTextChars + 1);
    info.RecDay = 0;
    info.RecMonth = 0;
    info.RecYear = 0;
    info.DescriptorIndex = 0;

    int16_t result = kDiscInfoByReadVtoc;
    DescriptorRead readDescriptor = ReadVTOC;
    uint8_t primaryVolumeId[kTextChars] = {};
    bool primarySeen = false;
    int16_t index = Walk(readDescriptor, buffer, primaryVolumeId, primarySeen);
    if (index == kWalkNoTerminator) {
        result = kDiscInfoByAbsoluteReads;
        readDescriptor = ReadDescriptorDirect;
        index = Walk(readDescriptor, buffer, primaryVolumeId, primarySeen);
        if (index == kWalkNoTerminator) {
            pc::FarFree(buffer);
            return kDiscInfoNoTerminator;
        }
    }
    // A set that begins with its terminator has no descriptor to identify the disc by: the one
    // before it would be index -1 (255 as an 8-bit index), whatever lies there, so the disc
    // counts as unreadable instead.
    if (index == kWalkTerminatorFirst) {
        pc::FarFree(buffer);
        return kDiscInfoReadFailed;
    }
    info.DescriptorIndex = static_cast<int8_t>(index);
    if (readDescriptor(CdDrive, static_cast<uint8_t>(index), buffer) < 0) {
        pc::FarFree(buffer);
        return kDiscInfoReadFailed;
    }
    if (DebugMode != 0) {
        WriteDump(buffer);
    }

    const uint8_t* d = buffer;
    info.DiscSectors = static_cast<uint32_t>(d[kOffsetVolumeSpace]) |
                       (static_cast<uint32_t>(d[kOffsetVolumeSpace + 1]) << 8) |
                       (static_cast<uint32_t>(d[kOffsetVolumeSpace + 2]) << 16) |
                       (static_cast<uint32_t>(d[kOffsetVolumeSpace + 3]) << 24);
    info.SectorBytes = static_cast<uint16_t>(d[kOffsetBlockSize] | (d[kOffsetBlockSize + 1] << 8));
    info.DiscKb = (uint64_t{info.DiscSectors} * info.SectorBytes) >> 10;
    info.Medium = CdMedium(CdDrive);

    const bool joliet = IsJoliet(d);
    CopyText(info.Title, d + kOffsetVolumeId, kVolumeIdBytes, joliet, kTitleChars);
    CopyText(info.Maker, d + kOffsetPreparer, kPreparerBytes, joliet, kMakerChars);
    CopyText(info.Comments, d + kOffsetFileId, kFileIdBytes, joliet, kCommentsChars);
    if (joliet && primarySeen && IsCutOffCopy(d + kOffsetVolumeId, primaryVolumeId)) {
        std::memset(info.Title, 0, kTextChars + 1);
        CopyText(info.Title, primaryVolumeId, kTextChars, false, kTitleChars);
    }

    info.RecDay = d[kOffsetRootDay];
    info.RecMonth = d[kOffsetRootMonth];
    info.RecYear = d[kOffsetRootYear];
    if (!IsValidRecordingDate(info.RecDay, info.RecMonth, info.RecYear, MachineYear())) {
        info.RecDay = 0;
        info.RecMonth = 0;
        info.RecYear = 0;
    }
    info.Checksum = DescriptorChecksum(d, kDescriptorBytes);

    pc::FarFree(buffer);
    return result;
}
