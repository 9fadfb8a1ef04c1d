#include "pc/cd/synthetic_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc {

namespace {

constexpr char kStandardId[] = "CD001";
constexpr uint8_t kDirectoryFlag = 0x02;
constexpr uint8_t kDirectoryRecordBytes = 34;
constexpr char kBootSystemId[] = "EL TORITO SPECIFICATION";
// UCS-2 level 3: the escape sequence that marks a supplementary descriptor as Joliet.
constexpr char kJolietEscape[] = "%/E";

void PutLe16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>(v >> 8);
}
void PutBe16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v & 0xFF);
}
void PutLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
}
void PutBe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[3 - i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
}
// ISO 9660 stores most numbers twice: little-endian, then big-endian.
void PutBoth16(uint8_t* out, uint16_t v) {
    PutLe16(out, v);
    PutBe16(out + 2, v);
}
void PutBoth32(uint8_t* out, uint32_t v) {
    PutLe32(out, v);
    PutBe32(out + 4, v);
}

template <size_t N>
void PutText(uint8_t (&field)[N], const std::string& text, bool ucs2) {
    if (!ucs2) {
        std::memset(field, ' ', N);
        std::memcpy(field, text.data(), std::min(N, text.size()));
        return;
    }
    // UCS-2 big-endian; a field of odd length keeps a last byte of 0.
    for (size_t i = 0; i + 1 < N; i += 2) {
        const size_t c = i / 2;
        field[i] = 0;
        field[i + 1] = c < text.size() ? static_cast<uint8_t>(text[c]) : ' ';
    }
    if (N % 2 == 1) {
        field[N - 1] = 0;
    }
}

// The 17-byte date of the descriptor: digits of year to hundredths, then the zone offset.
void PutLongDate(uint8_t (&field)[17], const SimDate& date) {
    char digits[24] = {};
    std::snprintf(digits, sizeof digits, "%04u%02u%02u120000%02u", unsigned{date.year},
                  unsigned{date.month}, unsigned{date.day}, 0u);
    std::memcpy(field, digits, 16);
    field[16] = 0;
}

void PutDirectoryRecord(uint8_t* out, uint32_t sector, const SimDate& date, uint8_t name) {
    std::memset(out, 0, kDirectoryRecordBytes);
    out[0] = kDirectoryRecordBytes;
    PutBoth32(out + 2, sector);
    PutBoth32(out + 10, kSectorBytes);
    // The recording date counts years since 1900 in one byte; the profile keeps the year
    // within 1900 to 2155.
    out[18] = static_cast<uint8_t>(date.year - 1900);
    out[19] = date.month;
    out[20] = date.day;
    out[21] = 12;
    out[25] = kDirectoryFlag;
    PutBoth16(out + 28, 1);
    out[32] = 1;
    out[33] = name;
}

}  // namespace

void BuildVolumeDescriptor(const VolumeDescriptorSpec& fields, uint8_t* out) {
    IsoVolumeDescriptor d{};
    d.type = static_cast<uint8_t>(fields.type);
    std::memcpy(d.standardId, kStandardId, sizeof d.standardId);
    d.version = 1;
    if (fields.type == VolumeDescriptorType::Terminator) {
        std::memcpy(out, &d, sizeof d);
        return;
    }
    if (fields.type == VolumeDescriptorType::BootRecord) {
        // The boot record has its own layout: two 32-byte identifiers from byte 7 and the
        // catalogue pointer at byte 71.
        auto* bytes = reinterpret_cast<uint8_t*>(&d);
        std::memcpy(bytes + 7, kBootSystemId, sizeof kBootSystemId - 1);
        PutLe32(bytes + 71, fields.bootCatalogSector);
        std::memcpy(out, &d, sizeof d);
        return;
    }
    const bool ucs2 = fields.type == VolumeDescriptorType::Supplementary && fields.joliet;
    PutText(d.systemId, fields.systemId, ucs2);
    PutText(d.volumeId, fields.volumeId, ucs2);
    PutBoth32(d.volumeSpaceSize, fields.volumeSpaceSectors);
    if (ucs2) {
        std::memcpy(d.escapeSequences, kJolietEscape, sizeof kJolietEscape - 1);
    }
    PutBoth16(d.volumeSetSize, 1);
    PutBoth16(d.volumeSequenceNumber, 1);
    PutBoth16(d.logicalBlockSize, fields.logicalBlockBytes);
    PutBoth32(d.pathTableSize, fields.pathTableBytes);
    PutLe32(d.pathTableL, fields.pathTableLSector);
    PutBe32(d.pathTableM, fields.pathTableMSector);
    PutDirectoryRecord(d.rootDirectoryRecord, fields.rootDirectorySector, fields.rootDate, 0);
    PutText(d.volumeSetId, fields.volumeId, ucs2);
    PutText(d.publisherId, "", ucs2);
    PutText(d.preparerId, fields.preparerId, ucs2);
    PutText(d.applicationId, fields.applicationId, ucs2);
    PutText(d.copyrightFileId, fields.copyrightFileId, ucs2);
    PutText(d.abstractFileId, "", ucs2);
    PutText(d.bibliographicFileId, "", ucs2);
    PutLongDate(d.creationDate, fields.rootDate);
    PutLongDate(d.modificationDate, fields.rootDate);
    std::memset(d.expirationDate, '0', 16);
    std::memset(d.effectiveDate, '0', 16);
    d.fileStructureVersion = 1;
    std::memcpy(out, &d, sizeof d);
}

void FillSectorPattern(uint32_t sector, uint8_t* out) {
    PutLe32(out, sector);
    for (uint32_t k = 1; k < kSectorBytes / 4; ++k) {
        const uint32_t word = SectorPatternWord(sector, k);
        std::memcpy(out + 4 * k, &word, 4);
    }
}

SyntheticDisc::SyntheticDisc(const SimDisc& disc) : disc_(disc) {
    std::vector<VolumeDescriptorSpec> set;
    VolumeDescriptorSpec primary;
    primary.volumeId = disc.title;
    primary.preparerId = disc.preparer;
    primary.copyrightFileId = disc.fileId;
    primary.volumeSpaceSectors = disc.DeclaredSectors();
    primary.logicalBlockBytes = disc.sectorBytes;
    primary.rootDate = disc.rootDate;
    set.push_back(primary);
    if (disc.bootRecord) {
        VolumeDescriptorSpec boot;
        boot.type = VolumeDescriptorType::BootRecord;
        set.push_back(boot);
    }
    if (disc.joliet) {
        VolumeDescriptorSpec supplementary = primary;
        supplementary.type = VolumeDescriptorType::Supplementary;
        supplementary.joliet = true;
        set.push_back(supplementary);
    }
    VolumeDescriptorSpec terminator;
    terminator.type = VolumeDescriptorType::Terminator;
    set.push_back(terminator);

    // After the set: the two path tables, the root directory and, with a boot record, its
    // catalogue.
    const auto setSectors = static_cast<uint32_t>(set.size());
    firstFree_ = kFirstDescriptorSector + setSectors;
    const uint32_t pathL = firstFree_;
    const uint32_t pathM = pathL + 1;
    const uint32_t root = pathM + 1;
    const uint32_t catalog = root + 1;
    for (VolumeDescriptorSpec& fields : set) {
        fields.pathTableLSector = pathL;
        fields.pathTableMSector = pathM;
        fields.rootDirectorySector = root;
        fields.bootCatalogSector = catalog;
    }
    const uint32_t systemSectors = setSectors + 3 + (disc.bootRecord ? 1 : 0);
    system_.assign(static_cast<size_t>(systemSectors) * kSectorBytes, 0);
    for (uint32_t i = 0; i < setSectors; ++i) {
        BuildVolumeDescriptor(set[i], system_.data() + static_cast<size_t>(i) * kSectorBytes);
    }
    uint8_t* tableL =
        system_.data() + static_cast<size_t>(pathL - kFirstDescriptorSector) * kSectorBytes;
    uint8_t* tableM = tableL + kSectorBytes;
    // One path table entry: the root, its own parent.
    tableL[0] = 1;
    PutLe32(tableL + 2, root);
    PutLe16(tableL + 6, 1);
    tableM[0] = 1;
    PutBe32(tableM + 2, root);
    PutBe16(tableM + 6, 1);
    uint8_t* rootDir = tableM + kSectorBytes;
    PutDirectoryRecord(rootDir, root, disc.rootDate, 0);
    PutDirectoryRecord(rootDir + kDirectoryRecordBytes, root, disc.rootDate, 1);
    firstFree_ = kFirstDescriptorSector + systemSectors;
}

void SyntheticDisc::ReadSector(uint32_t sector, uint8_t* out) const {
    if (sector >= kFirstDescriptorSector && sector < firstFree_) {
        std::memcpy(
            out,
            system_.data() + static_cast<size_t>(sector - kFirstDescriptorSector) * kSectorBytes,
            kSectorBytes);
        return;
    }
    FillSectorPattern(sector, out);
}

}  // namespace pc
