#include "disc/disc_info.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "gfx/message.h"
#include "gfx/screen.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kBufferBytes = 3200;
constexpr uint16_t kDescriptorBytes = 2048;
constexpr uint8_t kMaxDescriptors = 10;
constexpr uint8_t kTextChars = 34;
constexpr int16_t kTerminator = 255;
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
// or -2 when no terminator came within ten entries. The descriptor used is the last primary
// or supplementary one before the terminator; boot records and partition descriptors carry
// no volume fields. Only a set without any volume descriptor falls back to the entry just
// before the terminator.
int16_t Walk(DescriptorRead readDescriptor, uint8_t* buffer) {
    int16_t lastVolume = -1;
    for (uint8_t n = 0; n < kMaxDescriptors; ++n) {
        const int16_t r = readDescriptor(CdDrive, n, buffer);
        if (r == kTerminator) {
            return lastVolume >= 0 ? lastVolume : static_cast<int16_t>(n - 1);
        }
        if (r >= 0 && IsVolumeDescriptor(buffer)) {
            lastVolume = n;
        }
    }
    return -2;
}

// Copies one identifier field into a 34-character text when its first two characters are
// above the space; otherwise the text stays empty. Joliet fields are decoded first to one
// byte per character (characters above 255 become '?').
void CopyText(char* text, const uint8_t* field, uint16_t fieldBytes, bool joliet) {
    uint8_t chars[kTextChars] = {};
    uint8_t count = 0;
    if (joliet) {
        for (uint16_t i = 0; i + 1 < fieldBytes && count < kTextChars; i += 2) {
            const auto ch = static_cast<uint16_t>((field[i] << 8) | field[i + 1]);
            chars[count++] = ch > 255 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(ch);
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

uint32_t DescriptorChecksum(const uint8_t* descriptor, uint16_t bytes) {
    uint32_t m = 0;
    for (uint16_t i = 0; i < bytes; ++i) {
        m = m + (m >> 1) + descriptor[i];  // wraps modulo 2^32 by design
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
    int16_t index = Walk(readDescriptor, buffer);
    if (index == -2) {
        result = kDiscInfoByAbsoluteReads;
        readDescriptor = ReadDescriptorDirect;
        index = Walk(readDescriptor, buffer);
        if (index == -2) {
            pc::FarFree(buffer);
            return kDiscInfoNoTerminator;
        }
    }
    // A terminator at index 0 asks for index -1, which as an 8-bit request index is 255.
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
    // 32-bit product: a declared size beyond 2^32 bytes wraps, as it always did.
    info.DiscKb = static_cast<uint32_t>(info.DiscSectors * info.SectorBytes) >> 10;

    const bool joliet = IsJoliet(d);
    CopyText(info.Title, d + kOffsetVolumeId, kVolumeIdBytes, joliet);
    CopyText(info.Maker, d + kOffsetPreparer, kPreparerBytes, joliet);
    CopyText(info.Comments, d + kOffsetFileId, kFileIdBytes, joliet);

    info.RecDay = d[kOffsetRootDay];
    info.RecMonth = d[kOffsetRootMonth];
    info.RecYear = d[kOffsetRootYear];
    if (!(info.RecYear >= 90 && info.RecYear <= 99 && info.RecDay >= 1 && info.RecDay <= 31 &&
          info.RecMonth >= 1 && info.RecMonth <= 12)) {
        info.RecDay = 0;
        info.RecMonth = 0;
        info.RecYear = 0;
    }
    info.Checksum = DescriptorChecksum(d, kDescriptorBytes);

    pc::FarFree(buffer);
    return result;
}
