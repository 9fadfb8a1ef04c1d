#pragma once
// A disc that exists only as a rule: the ISO 9660 volume descriptor set from sector 16, a
// small root directory, and in every other sector a pattern that names the sector, so a test
// can tell from a buffer which sectors were delivered. No image is ever written.
//
// The pattern of sector n: bytes 0 to 3 hold n (little-endian); every further 32-bit word k
// holds SectorPatternWord(n, k), whose four bytes all have the top bit set, so no byte of the
// pattern equals the 0x55 fill the program uses to see how much a read delivered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/cd/cd_source.h"
#include "pc/cd/sim_profile.h"

namespace pc {

enum class VolumeDescriptorType : uint8_t {
    BootRecord = 0,
    Primary = 1,
    Supplementary = 2,
    Terminator = 255,
};

// The fields of one volume descriptor that the builder fills; the rest of the standard
// layout gets its fixed values (identifier, versions, one volume in the set).
struct VolumeDescriptorSpec {
    VolumeDescriptorType type = VolumeDescriptorType::Primary;
    std::string systemId = "TREVIK";
    std::string volumeId;    // up to 32 characters
    std::string preparerId;  // up to 128 characters
    std::string applicationId = "TREVIK";
    std::string copyrightFileId;  // the 37-byte file identifier at offset 702
    uint32_t volumeSpaceSectors = 0;
    uint16_t logicalBlockBytes = 2048;
    SimDate rootDate;
    uint32_t rootDirectorySector = 0;
    uint32_t pathTableBytes = 10;
    uint32_t pathTableLSector = 0;
    uint32_t pathTableMSector = 0;
    // Supplementary only: identifiers in UCS-2 big-endian with the level 3 escape sequence.
    bool joliet = false;
    // Boot record only: the sector of the boot catalogue.
    uint32_t bootCatalogSector = 0;
};

// The byte layout of a primary or supplementary volume descriptor.
struct IsoVolumeDescriptor {
    uint8_t type;
    uint8_t standardId[5];
    uint8_t version;
    uint8_t flags;
    uint8_t systemId[32];
    uint8_t volumeId[32];
    uint8_t unused1[8];
    uint8_t volumeSpaceSize[8];
    uint8_t escapeSequences[32];
    uint8_t volumeSetSize[4];
    uint8_t volumeSequenceNumber[4];
    uint8_t logicalBlockSize[4];
    uint8_t pathTableSize[8];
    uint8_t pathTableL[4];
    uint8_t optionalPathTableL[4];
    uint8_t pathTableM[4];
    uint8_t optionalPathTableM[4];
    uint8_t rootDirectoryRecord[34];
    uint8_t volumeSetId[128];
    uint8_t publisherId[128];
    uint8_t preparerId[128];
    uint8_t applicationId[128];
    uint8_t copyrightFileId[37];
    uint8_t abstractFileId[37];
    uint8_t bibliographicFileId[37];
    uint8_t creationDate[17];
    uint8_t modificationDate[17];
    uint8_t expirationDate[17];
    uint8_t effectiveDate[17];
    uint8_t fileStructureVersion;
    uint8_t reserved1;
    uint8_t applicationUse[512];
    uint8_t reserved2[653];
};
static_assert(sizeof(IsoVolumeDescriptor) == kSectorBytes);
static_assert(offsetof(IsoVolumeDescriptor, volumeId) == 40);
static_assert(offsetof(IsoVolumeDescriptor, volumeSpaceSize) == 80);
static_assert(offsetof(IsoVolumeDescriptor, escapeSequences) == 88);
static_assert(offsetof(IsoVolumeDescriptor, logicalBlockSize) == 128);
static_assert(offsetof(IsoVolumeDescriptor, rootDirectoryRecord) == 156);
static_assert(offsetof(IsoVolumeDescriptor, preparerId) == 446);
static_assert(offsetof(IsoVolumeDescriptor, copyrightFileId) == 702);
static_assert(offsetof(IsoVolumeDescriptor, fileStructureVersion) == 881);
static_assert(offsetof(IsoVolumeDescriptor, applicationUse) == 883);

// Writes the 2,048 bytes of one volume descriptor (any type) to out.
void BuildVolumeDescriptor(const VolumeDescriptorSpec& fields, uint8_t* out);

inline uint32_t SectorPatternWord(uint32_t sector, uint32_t word) {
    return (sector * 0x9E37'79B1u + word * 0x85EB'CA6Bu) | 0x8080'8080u;
}

// Fills one sector of the pattern.
void FillSectorPattern(uint32_t sector, uint8_t* out);

class SyntheticDisc {
  public:
    explicit SyntheticDisc(const SimDisc& disc);

    uint32_t SizeSectors() const { return disc_.sectors; }
    // Any sector number: beyond the medium the pattern continues, for drives that pretend to
    // read there.
    void ReadSector(uint32_t sector, uint8_t* out) const;
    // The sector right after the descriptor set terminator.
    uint32_t FirstFreeSector() const { return firstFree_; }

  private:
    SimDisc disc_;
    // The sectors that hold descriptors, path tables and the root directory, from sector 16.
    std::vector<uint8_t> system_;
    uint32_t firstFree_ = 0;
};

}  // namespace pc
