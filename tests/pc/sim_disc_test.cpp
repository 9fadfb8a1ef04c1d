// The synthetic disc: its volume descriptors in the standard layout, and the pattern that
// names every other sector.

#include "pc/cd/synthetic_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes(const uint8_t* data, size_t offset, size_t length) {
    return std::string(reinterpret_cast<const char*>(data) + offset, length);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>((uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

TEST(SyntheticDisc, PrimaryDescriptorHasTheStandardLayout) {
    pc::VolumeDescriptorSpec fields;
    fields.volumeId = "TEST_TITLE";
    fields.preparerId = "THE PREPARER";
    fields.copyrightFileId = "COPY.TXT;1";
    fields.volumeSpaceSectors = 0x0005'1A2B;
    fields.logicalBlockBytes = 2352;
    fields.rootDate = pc::SimDate{1999, 12, 31};
    fields.rootDirectorySector = 22;
    uint8_t d[pc::kSectorBytes];
    std::memset(d, 0xEE, sizeof d);
    pc::BuildVolumeDescriptor(fields, d);

    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(Bytes(d, 1, 5), "CD001");
    EXPECT_EQ(d[6], 1);
    EXPECT_EQ(Bytes(d, 40, 32), "TEST_TITLE                      ");
    EXPECT_EQ(Le32(d + 80), 0x0005'1A2Bu);
    EXPECT_EQ(Be32(d + 84), 0x0005'1A2Bu);
    EXPECT_EQ(d[128] | (d[129] << 8), 2352);
    EXPECT_EQ((d[130] << 8) | d[131], 2352);
    EXPECT_EQ(d[156], 34);          // root directory record length
    EXPECT_EQ(Le32(d + 158), 22u);  // its extent
    EXPECT_EQ(d[174], 99);          // recorded 1999
    EXPECT_EQ(d[175], 12);
    EXPECT_EQ(d[176], 31);
    EXPECT_EQ(d[181], 0x02);  // a directory
    EXPECT_EQ(Bytes(d, 446, 12), "THE PREPARER");
    EXPECT_EQ(d[446 + 127], ' ');
    EXPECT_EQ(Bytes(d, 702, 11), "COPY.TXT;1 ");
    EXPECT_EQ(Bytes(d, 813, 8), "19991231");
    EXPECT_EQ(d[881], 1);
    EXPECT_EQ(d[2047], 0);
}

TEST(SyntheticDisc, SupplementaryDescriptorCarriesTheJolietEscape) {
    pc::VolumeDescriptorSpec fields;
    fields.type = pc::VolumeDescriptorType::Supplementary;
    fields.joliet = true;
    fields.volumeId = "ABC";
    uint8_t d[pc::kSectorBytes];
    pc::BuildVolumeDescriptor(fields, d);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(Bytes(d, 88, 3), "%/E");
    EXPECT_EQ(Bytes(d, 40, 8), std::string("\0A\0B\0C\0 ", 8));
}

TEST(SyntheticDisc, DescriptorSetRunsFromSector16ToItsTerminator) {
    struct Case {
        bool boot;
        bool joliet;
        std::vector<uint8_t> types;
    };
    const Case cases[] = {
        {false, false, {1, 255}},
        {true, false, {1, 0, 255}},
        {false, true, {1, 2, 255}},
        {true, true, {1, 0, 2, 255}},
    };
    for (const Case& c : cases) {
        pc::SimDisc fields;
        fields.bootRecord = c.boot;
        fields.joliet = c.joliet;
        fields.sectors = 1000;
        fields.postGapSectors = 150;
        const pc::SyntheticDisc disc(fields);
        uint8_t d[pc::kSectorBytes];
        for (size_t i = 0; i < c.types.size(); ++i) {
            disc.ReadSector(static_cast<uint32_t>(16 + i), d);
            EXPECT_EQ(d[0], c.types[i]) << i;
            EXPECT_EQ(Bytes(d, 1, 5), "CD001");
        }
        disc.ReadSector(16, d);
        EXPECT_EQ(Le32(d + 80), 850u);
        // The root directory begins with its "." entry, which points at itself.
        const uint32_t root = Le32(d + 158);
        EXPECT_GE(root, 16 + c.types.size());
        uint8_t dir[pc::kSectorBytes];
        disc.ReadSector(root, dir);
        EXPECT_EQ(dir[0], 34);
        EXPECT_EQ(Le32(dir + 2), root);
        EXPECT_EQ(dir[33], 0);
        EXPECT_EQ(dir[34 + 33], 1);
    }
}

TEST(SyntheticDisc, EveryOtherSectorNamesItself) {
    pc::SimDisc fields;
    const pc::SyntheticDisc disc(fields);
    uint8_t d[pc::kSectorBytes];
    for (uint32_t sector : {0u, 15u, 21'845u, 332'999u, 360'000u}) {
        disc.ReadSector(sector, d);
        EXPECT_EQ(Le32(d), sector);
        for (uint32_t i = 4; i < pc::kSectorBytes; ++i) {
            // No byte of the pattern looks like the 0x55 fill.
            ASSERT_GE(d[i], 0x80) << sector << " byte " << i;
        }
        uint32_t word = 0;
        std::memcpy(&word, d + 400, 4);
        EXPECT_EQ(word, pc::SectorPatternWord(sector, 100));
    }
    uint8_t other[pc::kSectorBytes];
    disc.ReadSector(1, other);
    disc.ReadSector(2, d);
    EXPECT_NE(std::memcmp(d + 4, other + 4, pc::kSectorBytes - 4), 0);
}

}  // namespace
