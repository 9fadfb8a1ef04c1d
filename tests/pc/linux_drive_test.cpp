#include "pc/cd/linux_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "pc/clock.h"

namespace {

using pc::CdError;
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const pc::scsi::Command& command) {
    return Bytes(command.Bytes().begin(), command.Bytes().end());
}

TEST(ScsiCommandTest, ReadCommandsCarryAddressAndCount) {
    struct Case {
        uint32_t lba;
        uint16_t sectors;
        Bytes read10;
        Bytes readCd;
    };
    const Case cases[] = {
        {0, 1, {0x28, 0x08, 0, 0, 0, 0, 0, 0, 1, 0}, {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0}},
        // Distinct bytes in every position show a swapped or shifted field.
        {0x12345678,
         32,
         {0x28, 0x08, 0x12, 0x34, 0x56, 0x78, 0, 0x00, 0x20, 0},
         {0xBE, 0, 0x12, 0x34, 0x56, 0x78, 0, 0x00, 0x20, 0x10, 0, 0}},
        {0xFFFFFFFF,
         0x0102,
         {0x28, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x02, 0},
         {0xBE, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x02, 0x10, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesOf(pc::scsi::MakeRead10(c.lba, c.sectors)), c.read10) << "lba " << c.lba;
        EXPECT_EQ(BytesOf(pc::scsi::MakeReadCd(c.lba, c.sectors)), c.readCd) << "lba " << c.lba;
    }
}

TEST(ScsiCommandTest, InquiryReadCapacityAndTestUnitReadyBlocks) {
    EXPECT_EQ(BytesOf(pc::scsi::MakeInquiry(36)), (Bytes{0x12, 0, 0, 0, 36, 0}));
    // EVPD and page 80h, the unit serial number, 255 bytes.
    EXPECT_EQ(BytesOf(pc::scsi::MakeUnitSerialInquiry()), (Bytes{0x12, 0x01, 0x80, 0, 255, 0}));
    EXPECT_EQ(BytesOf(pc::scsi::MakeReadCapacity10()), (Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BytesOf(pc::scsi::MakeTestUnitReady()), (Bytes{0, 0, 0, 0, 0, 0}));
}

TEST(ScsiCommandTest, MediumQuestionsAskTheProfileAndTheDvdStructure) {
    // GET CONFIGURATION: RT 10b, starting feature 0, 8 bytes (the feature header).
    EXPECT_EQ(BytesOf(pc::scsi::MakeGetConfiguration()),
              (Bytes{0x46, 0x02, 0, 0, 0, 0, 0, 0x00, 0x08, 0}));
    // READ DISC STRUCTURE: DVD, address 0, layer 0, format 0, 2,052 bytes.
    EXPECT_EQ(BytesOf(pc::scsi::MakeReadDiscStructure()),
              (Bytes{0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}));
}

TEST(ScsiCommandTest, OnlyReadOnlyOpcodesAreAllowed) {
    // The whole opcode space against the plain list of what this back end may send: nothing
    // that writes, formats, blanks, ejects, locks the tray or changes a mode page.
    const std::set<int> allowed = {0x00, 0x12, 0x25, 0x28, 0x46, 0xAD, 0xBE};
    for (int opcode = 0; opcode < 256; ++opcode) {
        EXPECT_EQ(pc::scsi::IsReadOnlyOpcode(static_cast<uint8_t>(opcode)),
                  allowed.count(opcode) == 1)
            << "opcode " << opcode;
    }
    for (const pc::scsi::Command& c :
         {pc::scsi::MakeTestUnitReady(), pc::scsi::MakeInquiry(36),
          pc::scsi::MakeUnitSerialInquiry(), pc::scsi::MakeReadCapacity10(),
          pc::scsi::MakeRead10(5, 1), pc::scsi::MakeReadCd(5, 1), pc::scsi::MakeGetConfiguration(),
          pc::scsi::MakeReadDiscStructure()}) {
        EXPECT_TRUE(pc::scsi::IsReadOnlyOpcode(c.Bytes()[0]));
        EXPECT_EQ(static_cast<uint8_t>(c.Op()), c.Bytes()[0]);
    }
}

Bytes InquiryAnswer(uint8_t byte0) {
    Bytes answer(36, 0);
    answer[0] = byte0;
    const char* text = "ACME    CD-ROM X1       1.0a";
    std::copy(text, text + 28, answer.begin() + 8);
    return answer;
}

TEST(ScsiAnswerTest, UnitSerialPageGivesTheSerialWithoutItsPadding) {
    const struct {
        Bytes answer;
        std::string serial;
    } cases[] = {
        {{0x05, 0x80, 0, 8, ' ', ' ', 'A', 'B', ' ', '1', ' ', ' '}, "AB 1"},
        {{0x05, 0x80, 0, 4, 'W', 'X', 'Y', 'Z', 'T', 'A', 'I', 'L'}, "WXYZ"},  // its length
        {{0x05, 0x80, 0, 20, 'C', 'U', 'T'}, "CUT"},                           // cut short
        {{0x05, 0x83, 0, 4, 'N', 'O', 'P', 'E'}, ""},                          // another page
        {{0x05, 0x80, 0, 3, ' ', 0, ' '}, ""},                                 // blanks alone
        {{0x05, 0x80, 0}, ""},
        // A drive that ignores EVPD: its standard answer (removable, version 5, length 31).
        {{0x05, 0x80, 0x05, 0x02, 0x1F, 0, 0, 0, 'A', 'C', 'M', 'E'}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::scsi::ParseUnitSerial(c.answer), c.serial) << c.serial;
    }
}

TEST(ScsiAnswerTest, InquirySplitsQualifierTypeAndNames) {
    const auto drive = pc::scsi::ParseInquiry(InquiryAnswer(0x05));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->qualifier, 0);
    EXPECT_EQ(drive->deviceType, pc::scsi::kCdDvdDeviceType);
    EXPECT_EQ(drive->vendor, "ACME");
    EXPECT_EQ(drive->product, "CD-ROM X1");
    EXPECT_EQ(drive->revision, "1.0a");

    // A disk, and a logical unit that is not there (qualifier 3, type 1Fh).
    EXPECT_EQ(pc::scsi::ParseInquiry(InquiryAnswer(0x00))->deviceType, 0);
    const auto absent = pc::scsi::ParseInquiry(InquiryAnswer(0x7F));
    EXPECT_EQ(absent->qualifier, 3);
    EXPECT_EQ(absent->deviceType, 0x1F);

    // A short answer keeps the type and drops what it does not hold.
    const Bytes shortAnswer = {0x05, 0x80, 0x00, 0x32, 0x1F, 0, 0, 0, 'A', 'C'};
    const auto cut = pc::scsi::ParseInquiry(shortAnswer);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->deviceType, 5);
    EXPECT_EQ(cut->vendor, "AC");
    EXPECT_EQ(cut->product, "");
    EXPECT_FALSE(pc::scsi::ParseInquiry(Bytes{}));
}

TEST(ScsiAnswerTest, ReadCapacityCountsTheLastSector) {
    // Last address 333,999 (0005188Fh), 2,048-byte blocks.
    const Bytes answer = {0x00, 0x05, 0x18, 0xAF, 0x00, 0x00, 0x08, 0x00};
    const auto capacity = pc::scsi::ParseReadCapacity(answer);
    ASSERT_TRUE(capacity);
    EXPECT_EQ(capacity->sectors, 0x000518AFu + 1);
    EXPECT_EQ(capacity->blockBytes, 2048u);

    EXPECT_EQ(pc::scsi::ParseReadCapacity(Bytes{0, 0, 0, 0, 0, 0, 0x08, 0})->sectors, 1u);
    EXPECT_FALSE(pc::scsi::ParseReadCapacity(Bytes{0, 0, 0, 1, 0, 0, 8}));
    EXPECT_FALSE(pc::scsi::ParseReadCapacity(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 8, 0}));
}

// A GET CONFIGURATION answer: the feature header with its data length and current profile.
Bytes ConfigurationAnswer(uint16_t profile, uint32_t dataLength = 4) {
    return {static_cast<uint8_t>(dataLength >> 24),
            static_cast<uint8_t>(dataLength >> 16),
            static_cast<uint8_t>(dataLength >> 8),
            static_cast<uint8_t>(dataLength),
            0,
            0,
            static_cast<uint8_t>(profile >> 8),
            static_cast<uint8_t>(profile)};
}

TEST(ScsiAnswerTest, CurrentProfileFromTheFeatureHeader) {
    EXPECT_EQ(pc::scsi::ParseCurrentProfile(ConfigurationAnswer(0x0010)), 0x0010);
    // A header followed by the profile list: its length counts the list too.
    Bytes withList = ConfigurationAnswer(0x0043, 16);
    withList.insert(withList.end(), {0, 0, 0x03, 0x08, 0x00, 0x43, 0x01, 0, 0x00, 0x40, 0, 0});
    EXPECT_EQ(pc::scsi::ParseCurrentProfile(withList), 0x0043);
    EXPECT_EQ(pc::scsi::ParseCurrentProfile(ConfigurationAnswer(0x0000)), 0x0000);

    // Cut before the profile, or a data length that stops short of it.
    Bytes cut = ConfigurationAnswer(0x0010);
    cut.pop_back();
    EXPECT_FALSE(pc::scsi::ParseCurrentProfile(cut));
    EXPECT_FALSE(pc::scsi::ParseCurrentProfile(ConfigurationAnswer(0x0010, 2)));
    EXPECT_FALSE(pc::scsi::ParseCurrentProfile(Bytes{}));
}

TEST(ScsiAnswerTest, ProfilesNameTheirFamily) {
    using F = pc::scsi::DiscFamily;
    struct Case {
        uint16_t profile;
        F family;
    };
    // Each family's ends and the numbers beside them: 0 (no profile), 2 (a removable disk),
    // 8-Ah CD, 10h-18h DVD-ROM to DVD Download, 1Ah-1Bh DVD+RW and +R, 2Ah-2Bh their dual-layer
    // kinds, 40h-43h BD-ROM to BD-RE, 50h (HD DVD-ROM).
    const Case cases[] = {
        {0x0000, F::Unknown}, {0x0002, F::Unknown}, {0x0008, F::Cd},      {0x0009, F::Cd},
        {0x000A, F::Cd},      {0x000B, F::Unknown}, {0x000F, F::Unknown}, {0x0010, F::Dvd},
        {0x0011, F::Dvd},     {0x0012, F::Dvd},     {0x0013, F::Dvd},     {0x0014, F::Dvd},
        {0x0015, F::Dvd},     {0x0016, F::Dvd},     {0x0017, F::Dvd},     {0x0018, F::Dvd},
        {0x0019, F::Unknown}, {0x001A, F::Dvd},     {0x001B, F::Dvd},     {0x001C, F::Unknown},
        {0x0029, F::Unknown}, {0x002A, F::Dvd},     {0x002B, F::Dvd},     {0x002C, F::Unknown},
        {0x003F, F::Unknown}, {0x0040, F::Bd},      {0x0041, F::Bd},      {0x0042, F::Bd},
        {0x0043, F::Bd},      {0x0044, F::Unknown}, {0x0050, F::Unknown}, {0xFFFF, F::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::scsi::FamilyOfProfile(c.profile), c.family) << "profile " << c.profile;
    }
}

// A READ DISC STRUCTURE answer of format 0: the header, then the physical format information
// with its layout byte and three sector numbers.
Bytes DvdStructureAnswer(uint8_t layout, uint32_t start, uint32_t end, uint32_t layer0End) {
    Bytes answer(4 + 2048, 0);
    answer[0] = 0x08;  // data length 2,050
    answer[1] = 0x02;
    answer[4] = 0x01;  // DVD-ROM, version 1
    answer[5] = 0x0F;  // 120 mm
    answer[6] = layout;
    for (int i = 0; i < 4; ++i) {
        const int shift = 24 - 8 * i;
        answer[8 + i] = static_cast<uint8_t>(start >> shift);
        answer[12 + i] = static_cast<uint8_t>(end >> shift);
        answer[16 + i] = static_cast<uint8_t>(layer0End >> shift);
    }
    return answer;
}

TEST(ScsiAnswerTest, DvdStructureGivesLayersTrackPathAndLayerBreak) {
    using P = pc::TrackPath;
    struct Case {
        const char* name;
        Bytes answer;
        uint8_t layers;
        P path;
        uint32_t start;
        uint64_t layerBreak;
    };
    // A DVD-9 of the opposite track path: 2,086,912 sectors in layer 0 from 30000h, layer 1's
    // numbers the complement of layer 0's.
    constexpr uint32_t kLayer0Sectors = 2'086'912;
    const Case cases[] = {
        // What the test VMs' drive sends for a 2,295,104-sector image: one embossed layer
        // from sector 0.
        {"one layer", DvdStructureAnswer(0x01, 0, 2'295'103, 2'295'103), 1, P::Parallel, 0, 0},
        {"opposite", DvdStructureAnswer(0x31, 0x030000, 0xFCFFFF, 0x030000 + kLayer0Sectors - 1), 2,
         P::Opposite, 0x030000, kLayer0Sectors},
        // Parallel: the data zone's end is layer 0's; the layer 0 end field is unused.
        {"parallel", DvdStructureAnswer(0x21, 0x030000, 0x030000 + kLayer0Sectors - 1, 0), 2,
         P::Parallel, 0x030000, kLayer0Sectors},
        // The top byte of a sector number is reserved.
        {"reserved bytes", DvdStructureAnswer(0x31, 0xAB030000, 0xFCFFFF, 0xCD030009), 2,
         P::Opposite, 0x030000, 10},
        {"numbers that run backwards", DvdStructureAnswer(0x31, 0x030000, 0xFCFFFF, 0x02FFFF), 2,
         P::Opposite, 0x030000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dvd = pc::scsi::ParseDvdStructure(c.answer);
        ASSERT_TRUE(dvd);
        EXPECT_EQ(dvd->layers, c.layers);
        EXPECT_EQ(dvd->trackPath, c.path);
        EXPECT_EQ(dvd->startSector, c.start);
        EXPECT_EQ(pc::scsi::LayerBreak(*dvd), c.layerBreak);
    }
    // Reserved layer counts, and an answer cut before the layer 0 end sector.
    EXPECT_FALSE(pc::scsi::ParseDvdStructure(DvdStructureAnswer(0x41, 0, 1, 1)));
    EXPECT_FALSE(pc::scsi::ParseDvdStructure(DvdStructureAnswer(0x61, 0, 1, 1)));
    Bytes cut = DvdStructureAnswer(0x01, 0, 1, 1);
    cut.resize(19);
    EXPECT_FALSE(pc::scsi::ParseDvdStructure(cut));
}

TEST(ScsiAnswerTest, MediumFromProfileStructureAndSize) {
    using K = pc::MediumKind;
    using P = pc::TrackPath;
    const pc::scsi::DvdStructure single{1, P::Parallel, 0, 2'295'103, 2'295'103};
    const pc::scsi::DvdStructure opposite{2, P::Opposite, 0x030000, 0xFCFFFF, 0x22D7FF};
    const pc::scsi::DvdStructure parallel{2, P::Parallel, 0x030000, 0x22D7FF, 0};
    struct Case {
        const char* name;
        std::optional<uint16_t> profile;
        std::optional<pc::scsi::DvdStructure> dvd;
        uint64_t sectors;
        K kind;
        P path;
        uint64_t layerBreak;
    };
    const Case cases[] = {
        {"CD-ROM", 0x0008, std::nullopt, 333'000, K::Cd, P::None, 0},
        // The profile wins over the size: a 99-minute CD-R is a CD, a small DVD a DVD.
        {"99-minute CD-R", 0x0009, std::nullopt, 445'500, K::Cd, P::None, 0},
        {"small DVD-R", 0x0011, single, 1'000, K::DvdSingle, P::None, 0},
        {"DVD-ROM", 0x0010, single, 2'295'104, K::DvdSingle, P::None, 0},
        {"DVD-ROM, opposite", 0x0010, opposite, 4'173'824, K::DvdDual, P::Opposite, 2'086'912},
        {"DVD+R DL, parallel", 0x002B, parallel, 3'000'000, K::DvdDual, P::Parallel, 2'086'912},
        // A DVD whose structure was not given: its layers by its size.
        {"DVD without structure", 0x0010, std::nullopt, 2'295'104, K::DvdSingle, P::None, 0},
        {"DVD-9 without structure", 0x0010, std::nullopt, 2'295'105, K::DvdDual, P::None, 0},
        {"BD-ROM", 0x0040, std::nullopt, 12'219'392, K::BdSingle, P::None, 0},
        {"BD-RE of two layers", 0x0043, std::nullopt, 12'219'393, K::BdDual, P::Opposite, 0},
        // No profile, none known or no medium named: the size decides.
        {"no answer, CD size", std::nullopt, std::nullopt, 445'500, K::Cd, P::None, 0},
        {"no answer, DVD size", std::nullopt, std::nullopt, 445'501, K::DvdSingle, P::None, 0},
        {"no answer, DVD-9 size", std::nullopt, std::nullopt, 4'000'000, K::DvdDual, P::None, 0},
        {"HD DVD", 0x0050, std::nullopt, 12'000'000, K::BdSingle, P::None, 0},
        {"profile 0", 0x0000, std::nullopt, 333'000, K::Cd, P::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pc::Medium medium = pc::scsi::MediumFrom(c.profile, c.dvd, c.sectors);
        EXPECT_EQ(medium.kind, c.kind);
        EXPECT_EQ(medium.trackPath, c.path);
        EXPECT_EQ(medium.layerBreakSector, c.layerBreak);
        EXPECT_EQ(medium.sectors, c.sectors);
    }
}

// Fixed format sense: response code, key, ASC, ASCQ, and an information field when valid.
Bytes FixedSense(uint8_t code, uint8_t key, uint8_t asc, uint8_t ascq, uint32_t info = 0) {
    Bytes sense(18, 0);
    sense[0] = code;
    sense[2] = key;
    sense[3] = static_cast<uint8_t>(info >> 24);
    sense[4] = static_cast<uint8_t>(info >> 16);
    sense[5] = static_cast<uint8_t>(info >> 8);
    sense[6] = static_cast<uint8_t>(info);
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Descriptor format sense, with an information descriptor when info is given.
Bytes DescriptorSense(uint8_t code, uint8_t key, uint8_t asc, uint8_t ascq,
                      std::optional<uint64_t> info = std::nullopt) {
    Bytes sense = {code, key, asc, ascq, 0, 0, 0, 0};
    if (info) {
        // A vendor descriptor first, so that the walk over descriptors is exercised.
        const Bytes vendor = {0x80, 0x02, 0xAA, 0xBB};
        sense.insert(sense.end(), vendor.begin(), vendor.end());
        sense.insert(sense.end(), {0x00, 0x0A, 0x80, 0x00});
        for (int shift = 56; shift >= 0; shift -= 8) {
            sense.push_back(static_cast<uint8_t>(*info >> shift));
        }
    }
    sense[7] = static_cast<uint8_t>(sense.size() - 8);
    return sense;
}

TEST(ScsiSenseTest, BothFormatsGiveKeyCodesAndFailingAddress) {
    struct Case {
        const char* name;
        Bytes bytes;
        pc::scsi::SenseKey key;
        uint8_t asc;
        uint8_t ascq;
        bool deferred;
        bool informationValid;
        uint64_t information;
    };
    using K = pc::scsi::SenseKey;
    const Case cases[] = {
        {"fixed no medium", FixedSense(0x70, 0x02, 0x3A, 0x01), K::NotReady, 0x3A, 0x01, false,
         false, 0},
        {"fixed medium error with address", FixedSense(0xF0, 0x03, 0x11, 0x05, 0x00012345),
         K::MediumError, 0x11, 0x05, false, true, 0x00012345},
        {"fixed deferred", FixedSense(0x71, 0x04, 0x44, 0x00), K::HardwareError, 0x44, 0x00, true,
         false, 0},
        {"fixed key with flag bits", FixedSense(0x70, 0x25, 0x21, 0x00), K::IllegalRequest, 0x21,
         0x00, false, false, 0},
        {"descriptor out of range", DescriptorSense(0x72, 0x05, 0x21, 0x00), K::IllegalRequest,
         0x21, 0x00, false, false, 0},
        {"descriptor with address", DescriptorSense(0x72, 0x03, 0x11, 0x00, 0x0000000087654321ull),
         K::MediumError, 0x11, 0x00, false, true, 0x87654321},
        {"descriptor deferred", DescriptorSense(0x73, 0x06, 0x28, 0x00), K::UnitAttention, 0x28,
         0x00, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sense = pc::scsi::ParseSense(c.bytes);
        ASSERT_TRUE(sense);
        EXPECT_EQ(sense->key, c.key);
        EXPECT_EQ(sense->asc, c.asc);
        EXPECT_EQ(sense->ascq, c.ascq);
        EXPECT_EQ(sense->deferred, c.deferred);
        EXPECT_EQ(sense->informationValid, c.informationValid);
        EXPECT_EQ(sense->information, c.information);
    }
}

TEST(ScsiSenseTest, TruncatedAndForeignSense) {
    // The additional length says the drive filled in only 8 bytes: ASC and ASCQ are absent.
    Bytes shortFixed = FixedSense(0x70, 0x03, 0x11, 0x05);
    shortFixed[7] = 0;
    const auto cut = pc::scsi::ParseSense(shortFixed);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->key, pc::scsi::SenseKey::MediumError);
    EXPECT_EQ(cut->asc, 0);

    // A descriptor that claims more bytes than there are is ignored, not read past the end.
    Bytes overlong = DescriptorSense(0x72, 0x03, 0x11, 0x00, 0x10);
    overlong.erase(overlong.end() - 4, overlong.end());
    const auto partial = pc::scsi::ParseSense(overlong);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->informationValid);

    EXPECT_FALSE(pc::scsi::ParseSense(Bytes{}));
    EXPECT_FALSE(pc::scsi::ParseSense(Bytes{0x70, 0x00}));
    EXPECT_FALSE(pc::scsi::ParseSense(Bytes{0x72, 0x03, 0x11}));
    EXPECT_FALSE(pc::scsi::ParseSense(FixedSense(0x00, 0x03, 0x11, 0x00)));
    EXPECT_FALSE(pc::scsi::ParseSense(FixedSense(0x7F, 0x03, 0x11, 0x00)));
}

TEST(ScsiSenseTest, OnlyARecoveredErrorIsASuccess) {
    struct Case {
        const char* name;
        Bytes bytes;
        CdError expected;
    };
    const Case cases[] = {
        {"no medium", FixedSense(0x70, 0x02, 0x3A, 0x00), CdError::NotReady},
        {"becoming ready", DescriptorSense(0x72, 0x02, 0x04, 0x01), CdError::NotReady},
        {"unrecovered read error", FixedSense(0x70, 0x03, 0x11, 0x00), CdError::NotReady},
        {"lba out of range", FixedSense(0x70, 0x05, 0x21, 0x00), CdError::NotReady},
        {"medium changed", FixedSense(0x70, 0x06, 0x28, 0x00), CdError::NotReady},
        {"hardware error", DescriptorSense(0x72, 0x04, 0x08, 0x03), CdError::NotReady},
        {"aborted", FixedSense(0x70, 0x0B, 0x00, 0x00), CdError::NotReady},
        {"check condition without a key", FixedSense(0x70, 0x00, 0x00, 0x00), CdError::NotReady},
        {"recovered with retries", FixedSense(0x70, 0x01, 0x17, 0x01), CdError::None},
        {"recovered, descriptor format", DescriptorSense(0x72, 0x01, 0x18, 0x00), CdError::None},
        {"recovered, but deferred", FixedSense(0x71, 0x01, 0x17, 0x01), CdError::NotReady},
        {"unreadable sense", Bytes{0x12, 0x34}, CdError::NotReady},
        {"no sense at all", Bytes{}, CdError::NotReady},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::scsi::ErrorFromSense(pc::scsi::ParseSense(c.bytes)), c.expected) << c.name;
    }
}

TEST(ScsiReadTest, JudgeReadTellsErrorAndDeliveredSectors) {
    constexpr uint8_t kGood = 0x00;
    constexpr uint8_t kCheck = 0x02;
    constexpr uint8_t kBusy = 0x08;
    constexpr uint32_t kLba = 1000;
    const Bytes mediumErrorAt1005 = FixedSense(0xF0, 0x03, 0x11, 0x00, kLba + 5);
    const Bytes mediumErrorAt1040 = FixedSense(0xF0, 0x03, 0x11, 0x00, kLba + 40);
    const Bytes mediumErrorAt999 = FixedSense(0xF0, 0x03, 0x11, 0x00, kLba - 1);
    const Bytes mediumErrorNoAddress = FixedSense(0x70, 0x03, 0x11, 0x00);
    const Bytes descriptorAt1003 = DescriptorSense(0x72, 0x03, 0x11, 0x00, kLba + 3);
    const Bytes recovered = FixedSense(0x70, 0x01, 0x17, 0x00);
    const Bytes noMedium = FixedSense(0x70, 0x02, 0x3A, 0x00);
    struct Case {
        const char* name;
        pc::scsi::Completion done;
        CdError error;
        uint16_t sectors;
    };
    const Case cases[] = {
        {"all delivered", {kGood, 0, 0, 0, {}}, CdError::None, 32},
        {"sense flag alone is no error", {kGood, 0, 0x08, 0, {}}, CdError::None, 32},
        {"good status, short transfer", {kGood, 0, 0, 2048 * 30 + 100, {}}, CdError::NotReady, 1},
        {"recovered error", {kCheck, 0, 0x08, 0, recovered}, CdError::None, 32},
        {"medium error names sector 5",
         {kCheck, 0, 0x08, 0, mediumErrorAt1005},
         CdError::NotReady,
         5},
        {"transfer ended before the failing sector",
         {kCheck, 0, 0x08, 2048 * 29, mediumErrorAt1005},
         CdError::NotReady,
         3},
        {"failing address past the request",
         {kCheck, 0, 0x08, 0, mediumErrorAt1040},
         CdError::NotReady,
         32},
        {"failing address before the request",
         {kCheck, 0, 0x08, 0, mediumErrorAt999},
         CdError::NotReady,
         0},
        {"failure without an address",
         {kCheck, 0, 0x08, 0, mediumErrorNoAddress},
         CdError::NotReady,
         0},
        {"descriptor sense names sector 3",
         {kCheck, 0, 0x08, 0, descriptorAt1003},
         CdError::NotReady,
         3},
        {"no medium", {kCheck, 0, 0x08, 2048 * 32, noMedium}, CdError::NotReady, 0},
        {"check condition without sense", {kCheck, 0, 0, 0, {}}, CdError::NotReady, 0},
        {"busy", {kBusy, 0, 0, 0, {}}, CdError::NotReady, 0},
        {"transport timeout", {kGood, 0x03, 0, 0, {}}, CdError::NotReady, 0},
        {"transport failure keeps no address",
         {kCheck, 0x07, 0x08, 0, mediumErrorAt1005},
         CdError::NotReady,
         0},
        {"driver timeout", {kGood, 0, 0x06, 0, {}}, CdError::NotReady, 0},
    };
    for (const Case& c : cases) {
        const pc::scsi::ReadOutcome outcome = pc::scsi::JudgeRead(c.done, kLba, 32);
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.sectors, c.sectors) << c.name;
    }
}

TEST(ScsiReadTest, CompletionOfCommandsWithoutData) {
    const Bytes notReady = DescriptorSense(0x72, 0x02, 0x3A, 0x00);
    EXPECT_EQ(pc::scsi::ErrorFromCompletion({0x00, 0, 0, 0, {}}), CdError::None);
    EXPECT_EQ(pc::scsi::ErrorFromCompletion({0x02, 0, 0x08, 0, notReady}), CdError::NotReady);
    EXPECT_EQ(pc::scsi::ErrorFromCompletion({0x18, 0, 0, 0, {}}), CdError::NotReady);
    EXPECT_EQ(pc::scsi::ErrorFromCompletion({0x00, 0x01, 0, 0, {}}), CdError::NotReady);
}

struct LinuxDriveOpenTest : ::testing::Test {
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("trevik_linux_drive_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LinuxDriveOpenTest, RegularFileIsRefusedWithItsPath) {
    const std::string image = (dir / "disc.iso").string();
    std::ofstream(image, std::ios::binary) << std::string(pc::kSectorBytes * 20, 'x');
    std::string error;
    EXPECT_EQ(pc::LinuxDrive::Open(image, error), nullptr);
    EXPECT_NE(error.find("'" + image + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("not a device"), std::string::npos) << error;
}

TEST_F(LinuxDriveOpenTest, DirectoryAndMissingPathAreRefused) {
    std::string error;
    EXPECT_EQ(pc::LinuxDrive::Open(dir.string(), error), nullptr);
    EXPECT_NE(error.find("'" + dir.string() + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("directory"), std::string::npos) << error;

    const std::string missing = (dir / "sr9").string();
    EXPECT_EQ(pc::LinuxDrive::Open(missing, error), nullptr);
    EXPECT_NE(error.find("'" + missing + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(LinuxDriveOpenTest, CharacterDeviceThatIsNoScsiNodeIsRefused) {
    std::string error;
    EXPECT_EQ(pc::LinuxDrive::Open("/dev/null", error), nullptr);
    EXPECT_NE(error.find("'/dev/null'"), std::string::npos) << error;
    EXPECT_NE(error.find("not a SCSI generic device"), std::string::npos) << error;
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// The sense data exactly as the kernel passed it up in the test VMs: the virtio-scsi drive's
// plain fixed format, and the ATAPI drive's with the VALID bit set and an information field
// of 0 (which must not be taken for "the first sector failed").
TEST(ScsiSenseTest, SensesTheVmDrivesSent) {
    using A = pc::scsi::SenseAction;
    struct Case {
        const char* name;
        const char* hex;
        uint8_t key;
        uint8_t asc;
        uint8_t ascq;
        A action;
    };
    const Case cases[] = {
        {"virtio, read error (ENODATA)", "700003000000000A00000000110000000000", 3, 0x11, 0,
         A::Fail},
        {"virtio, I/O error (EIO)", "70000B000000000A00000000000600000000", 0xB, 0, 6, A::Fail},
        {"virtio, tray emptied", "700006000000000A000000003A0000000000", 6, 0x3A, 0,
         A::MediumChanged},
        {"virtio, no medium", "700002000000000A000000003A0000000000", 2, 0x3A, 0, A::NoMedium},
        {"virtio, new disc", "700006000000000A00000000280000000000", 6, 0x28, 0, A::MediumChanged},
        {"ATAPI, read error", "F00005000000000A00000000210000000000", 5, 0x21, 0, A::Fail},
        {"ATAPI, no medium", "F00002000000000A000000003A0000000000", 2, 0x3A, 0, A::NoMedium},
        {"ATAPI, new disc", "F00006000000000A00000000280000000000", 6, 0x28, 0, A::MediumChanged},
        {"ATAPI, link reset after a timeout", "70000B000000000A00400000000000000000", 0xB, 0, 0,
         A::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sense = pc::scsi::ParseSense(FromHex(c.hex));
        ASSERT_TRUE(sense);
        EXPECT_EQ(static_cast<uint8_t>(sense->key), c.key);
        EXPECT_EQ(sense->asc, c.asc);
        EXPECT_EQ(sense->ascq, c.ascq);
        EXPECT_EQ(pc::scsi::ClassifySense(sense), c.action);
    }
    // The ATAPI read error of sector 300 names sector 0: none of the request counts as read.
    const Bytes atapi = FromHex("F00005000000000A00000000210000000000");
    const pc::scsi::ReadOutcome outcome = pc::scsi::JudgeRead({0x02, 0, 0x08, 0, atapi}, 300, 32);
    EXPECT_EQ(outcome.error, CdError::NotReady);
    EXPECT_EQ(outcome.sectors, 0);
}

// Both sense formats, and the passing states a drive reports.
TEST(ScsiSenseTest, ClassificationOfBothFormats) {
    using A = pc::scsi::SenseAction;
    struct Case {
        const char* name;
        Bytes bytes;
        A action;
    };
    const Case cases[] = {
        {"tray open 2/3A/02, descriptor", DescriptorSense(0x72, 0x02, 0x3A, 0x02), A::NoMedium},
        {"reset 6/29/00, descriptor", DescriptorSense(0x72, 0x06, 0x29, 0x00), A::MediumChanged},
        {"becoming ready 2/04/01", FixedSense(0x70, 0x02, 0x04, 0x01), A::WaitUntilReady},
        {"becoming ready, descriptor", DescriptorSense(0x72, 0x02, 0x04, 0x01), A::WaitUntilReady},
        {"not ready, manual intervention 2/04/03", FixedSense(0x70, 0x02, 0x04, 0x03), A::Fail},
        {"Mode 2 sector 5/64/00", FixedSense(0x70, 0x05, 0x64, 0x00), A::ReadAsRawSector},
        {"Mode 2 sector, descriptor", DescriptorSense(0x72, 0x05, 0x64, 0x00), A::ReadAsRawSector},
        {"out of range 5/21/00 is no Mode 2 sector", FixedSense(0x70, 0x05, 0x21, 0x00), A::Fail},
        {"recovered 1/17/01", FixedSense(0x70, 0x01, 0x17, 0x01), A::Success},
        {"deferred unit attention", FixedSense(0x71, 0x06, 0x28, 0x00), A::Fail},
        {"unreadable", Bytes{0x12, 0x34}, A::Fail},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::scsi::ClassifySense(pc::scsi::ParseSense(c.bytes)), c.action) << c.name;
    }
}

// A drive behind a fake pass-through: a medium of pattern sectors, and the passing states a
// real drive goes through, each consumed by the commands that see it.
struct FakeDrive {
    uint32_t mediumSectors = 1000;   // 0: the tray is empty
    bool mode2 = false;              // READ(10) refuses every sector; READ CD gives Form 2 data
    int unitAttentions = 0;          // the next commands each get 6/28/00
    int noMediumFirst = 0;           // before those, commands that still get 2/3A/00
    int becomingReady = 0;           // commands that get 2/04/01
    std::set<uint32_t> heldSectors;  // a read of one of these times out
    uint8_t deviceType = 5;
    std::string serial;         // page 80h's serial; empty: the drive refuses the page (5/24/00)
    uint16_t profile = 0x0008;  // CD-ROM
    bool knowsProfiles = true;  // false: GET CONFIGURATION is an invalid opcode (5/20/00)
    Bytes dvdStructure;         // READ DISC STRUCTURE's answer; empty: 5/30/02, not a DVD
    uint64_t commandNs = 3'000'000;
    std::vector<uint8_t> opcodes;  // every command received
    uint64_t sleptMs = 0;
    Bytes ejectCdb;  // the START STOP UNIT that opened the tray

    static uint8_t Pattern(uint32_t lba, size_t at) {
        return static_cast<uint8_t>(lba * 7 + at * 13 + 1);
    }
};

class FakeTransport final : public pc::ScsiTransport {
  public:
    explicit FakeTransport(FakeDrive& drive) : drive_(drive) {}

    int Send(const pc::scsi::Command& command, uint8_t* data, uint32_t bytes, uint32_t timeoutMs,
             pc::scsi::Completion& done) override {
        const std::span<const uint8_t> cdb = command.Bytes();
        drive_.opcodes.push_back(cdb[0]);
        EXPECT_TRUE(pc::scsi::IsReadOnlyOpcode(cdb[0])) << int{cdb[0]};
        done = {};
        done.durationNs = drive_.commandNs;
        const auto op = static_cast<pc::scsi::Opcode>(cdb[0]);
        if (op == pc::scsi::Opcode::Inquiry && (cdb[1] & 0x01) != 0) {
            if (drive_.serial.empty() || cdb[2] != 0x80) {
                return Check(done, FixedSense(0x70, 0x05, 0x24, 0x00));
            }
            Bytes answer = {0x05, 0x80, 0, static_cast<uint8_t>(drive_.serial.size())};
            answer.insert(answer.end(), drive_.serial.begin(), drive_.serial.end());
            std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
            done.residBytes = static_cast<int32_t>(bytes - std::min<size_t>(bytes, answer.size()));
            return 0;
        }
        if (op == pc::scsi::Opcode::Inquiry) {
            Bytes answer = InquiryAnswer(drive_.deviceType);
            std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
            return 0;
        }
        if (drive_.noMediumFirst > 0) {
            --drive_.noMediumFirst;
            return Check(done, FixedSense(0x70, 0x02, 0x3A, 0x00));
        }
        if (drive_.unitAttentions > 0) {
            --drive_.unitAttentions;
            return Check(done, FixedSense(0x70, 0x06, 0x28, 0x00));
        }
        if (drive_.becomingReady > 0) {
            --drive_.becomingReady;
            return Check(done, FixedSense(0x70, 0x02, 0x04, 0x01));
        }
        if (drive_.mediumSectors == 0) {
            return Check(done, FixedSense(0x70, 0x02, 0x3A, 0x00));
        }
        const uint32_t lba =
            (uint32_t{cdb[2]} << 24) | (uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5];
        const uint32_t count = (uint32_t{cdb[7]} << 8) | cdb[8];
        switch (op) {
            case pc::scsi::Opcode::ReadCapacity10: {
                const uint32_t last = drive_.mediumSectors - 1;
                const Bytes answer = {static_cast<uint8_t>(last >> 24),
                                      static_cast<uint8_t>(last >> 16),
                                      static_cast<uint8_t>(last >> 8),
                                      static_cast<uint8_t>(last),
                                      0,
                                      0,
                                      0x08,
                                      0};
                std::memcpy(data, answer.data(), answer.size());
                return 0;
            }
            case pc::scsi::Opcode::Read10:
                if (drive_.heldSectors.count(lba) != 0) {
                    done.durationNs = uint64_t{timeoutMs} * 1'000'000;
                    done.hostStatus = pc::scsi::kHostTimedOut;
                    return 0;
                }
                if (drive_.mode2) {
                    return Check(done, FixedSense(0x70, 0x05, 0x64, 0x00));
                }
                for (size_t at = 0; at < static_cast<size_t>(count) * pc::kSectorBytes; ++at) {
                    data[at] =
                        FakeDrive::Pattern(lba + static_cast<uint32_t>(at / 2048), at % 2048);
                }
                return 0;
            case pc::scsi::Opcode::GetConfiguration: {
                if (!drive_.knowsProfiles) {
                    return Check(done, FixedSense(0x70, 0x05, 0x20, 0x00));
                }
                const Bytes answer = ConfigurationAnswer(drive_.profile);
                const uint32_t allocation = (uint32_t{cdb[7]} << 8) | cdb[8];
                EXPECT_EQ(allocation, bytes);
                std::memcpy(data, answer.data(), std::min<size_t>(bytes, answer.size()));
                done.residBytes =
                    static_cast<int32_t>(bytes - std::min<size_t>(bytes, answer.size()));
                return 0;
            }
            case pc::scsi::Opcode::ReadDiscStructure: {
                if (drive_.dvdStructure.empty()) {
                    return Check(done, FixedSense(0x70, 0x05, 0x30, 0x02));
                }
                const size_t n = std::min<size_t>(bytes, drive_.dvdStructure.size());
                std::memcpy(data, drive_.dvdStructure.data(), n);
                done.residBytes = static_cast<int32_t>(bytes - n);
                return 0;
            }
            case pc::scsi::Opcode::ReadCd: {
                // User data of one Form 2 sector: 2,324 bytes.
                EXPECT_EQ(count, 1u);
                constexpr uint32_t kForm2Bytes = 2324;
                for (size_t at = 0; at < kForm2Bytes; ++at) {
                    data[at] = FakeDrive::Pattern(lba, at);
                }
                done.residBytes = static_cast<int32_t>(bytes - kForm2Bytes);
                return 0;
            }
            default:
                return 0;
        }
    }

    void SleepMs(uint32_t ms) override { drive_.sleptMs += ms; }

    // The tray opens: the drive holds no disc until a test puts one in.
    int SendEject(uint32_t timeoutMs, pc::scsi::Completion& done) override {
        static_cast<void>(timeoutMs);
        drive_.opcodes.push_back(pc::scsi::EjectCommand::kBytes[0]);
        drive_.ejectCdb.assign(pc::scsi::EjectCommand::kBytes.begin(),
                               pc::scsi::EjectCommand::kBytes.end());
        drive_.mediumSectors = 0;
        done = {};
        done.durationNs = drive_.commandNs;
        return 0;
    }

  private:
    int Check(pc::scsi::Completion& done, const Bytes& sense) {
        sense_ = sense;
        done.status = 0x02;
        done.driverStatus = pc::scsi::kDriverSenseFlag;
        done.sense = sense_;
        return 0;
    }

    FakeDrive& drive_;
    Bytes sense_;
};

struct LinuxDriveLogicTest : ::testing::Test {
    FakeDrive fake;
    pc::VirtualClock clock;
    std::unique_ptr<pc::LinuxDrive> drive;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(32 * pc::kSectorBytes, 0x55);

    void Open() {
        std::string error;
        drive = pc::LinuxDrive::OpenTransport(std::make_unique<FakeTransport>(fake), "fake", error);
        ASSERT_NE(drive, nullptr) << error;
        fake.opcodes.clear();
    }
    uint8_t Read(uint32_t lba, uint16_t count) {
        return drive->Read(lba, count, buffer.data(), clock);
    }
    bool SectorHolds(size_t index, uint32_t lba) const {
        for (size_t at = 0; at < pc::kSectorBytes; ++at) {
            if (buffer[index * pc::kSectorBytes + at] != FakeDrive::Pattern(lba, at)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(LinuxDriveLogicTest, IdentityAndCapacityFromTheDrive) {
    Open();
    EXPECT_EQ(drive->Identity().vendor, "ACME");
    EXPECT_EQ(drive->Identity().product, "CD-ROM X1");
    EXPECT_EQ(drive->Identity().revision, "1.0a");
    EXPECT_EQ(drive->SizeSectors(), 1000u);
    // This drive has no serial number page: it opens all the same.
    EXPECT_EQ(drive->Serial(), "");
    fake.serial = "  SN0042 ";
    Open();
    EXPECT_EQ(drive->Serial(), "SN0042");

    fake.deviceType = 0;
    std::string error;
    EXPECT_EQ(pc::LinuxDrive::OpenTransport(std::make_unique<FakeTransport>(fake), "disk", error),
              nullptr);
    EXPECT_EQ(error, "cannot open 'disk': not a CD/DVD drive (SCSI device type 0)");
}

TEST_F(LinuxDriveLogicTest, TheDriveSaysWhatItHolds) {
    // A DVD-9 of the opposite track path in a DVD drive.
    fake.mediumSectors = 4'173'824;
    fake.profile = 0x0010;
    fake.dvdStructure = DvdStructureAnswer(0x31, 0x030000, 0xFCFFFF, 0x030000 + 2'086'912 - 1);
    Open();
    pc::Medium medium = drive->DiscMedium();
    EXPECT_EQ(medium.kind, pc::MediumKind::DvdDual);
    EXPECT_EQ(medium.trackPath, pc::TrackPath::Opposite);
    EXPECT_EQ(medium.layerBreakSector, 2'086'912u);
    EXPECT_EQ(medium.sectors, 4'173'824u);
    EXPECT_EQ(drive->CurrentProfile(), 0x0010);
    ASSERT_TRUE(drive->DvdLayers());
    EXPECT_EQ(drive->DvdLayers()->startSector, 0x030000u);

    // The disc is changed for a CD: the unit attention makes the drive be asked again.
    fake.mediumSectors = 300'000;
    fake.profile = 0x0008;
    fake.dvdStructure.clear();
    fake.unitAttentions = 1;
    ASSERT_EQ(Read(16, 1), 0);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x25, 0x46, 0x28}));
    medium = drive->DiscMedium();
    EXPECT_EQ(medium.kind, pc::MediumKind::Cd);
    EXPECT_EQ(medium.trackPath, pc::TrackPath::None);
    EXPECT_EQ(medium.layerBreakSector, 0u);
    EXPECT_EQ(medium.sectors, 300'000u);
    EXPECT_EQ(drive->CurrentProfile(), 0x0008);
    EXPECT_FALSE(drive->DvdLayers());

    // The tray is emptied: no medium.
    fake.mediumSectors = 0;
    EXPECT_EQ(Read(16, 1), 21);
    EXPECT_EQ(drive->DiscMedium().kind, pc::MediumKind::Cd);
    EXPECT_EQ(drive->DiscMedium().sectors, 0u);
}

TEST_F(LinuxDriveLogicTest, ADriveThatCannotTellIsJudgedByTheCapacity) {
    // An old drive that knows neither question, with a DVD-sized disc.
    fake.mediumSectors = 2'295'104;
    fake.knowsProfiles = false;
    Open();
    EXPECT_EQ(drive->DiscMedium().kind, pc::MediumKind::DvdSingle);
    EXPECT_EQ(drive->DiscMedium().sectors, 2'295'104u);
    EXPECT_FALSE(drive->CurrentProfile());

    // A DVD drive that names its profile but refuses the structure: the layers by the size.
    fake.knowsProfiles = true;
    fake.profile = 0x0010;
    fake.mediumSectors = 3'000'000;
    Open();
    EXPECT_EQ(drive->DiscMedium().kind, pc::MediumKind::DvdDual);
    EXPECT_EQ(drive->DiscMedium().trackPath, pc::TrackPath::None);

    // A drive that answers with a structure too short to read.
    fake.dvdStructure = DvdStructureAnswer(0x31, 0, 1, 1);
    fake.dvdStructure.resize(12);
    fake.mediumSectors = 2'000'000;
    Open();
    EXPECT_EQ(drive->DiscMedium().kind, pc::MediumKind::DvdSingle);
}

TEST_F(LinuxDriveLogicTest, MachineTimeIsTheTimeOfTheCommands) {
    Open();
    // 70 sectors take three commands of 3 ms each.
    ASSERT_EQ(Read(10, 32), 0);
    ASSERT_EQ(drive->Read(100, 70, std::vector<uint8_t>(70 * 2048).data(), clock), 0);
    EXPECT_EQ(clock.NowNs(), 4 * fake.commandNs);
    EXPECT_TRUE(SectorHolds(0, 10));
    EXPECT_TRUE(SectorHolds(31, 41));
}

TEST_F(LinuxDriveLogicTest, EmptyDriveFailsAndANewDiscIsFound) {
    fake.mediumSectors = 0;
    Open();
    EXPECT_EQ(drive->SizeSectors(), 0u);
    EXPECT_EQ(Read(16, 1), 21);
    // The read, and one TEST UNIT READY to see whether a disc has just arrived.
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x00}));

    // A disc goes in: the next command gets the unit attention, the capacity is read again and
    // the read is tried once more.
    fake.mediumSectors = 500;
    fake.unitAttentions = 1;
    fake.opcodes.clear();
    EXPECT_EQ(Read(16, 1), 0);
    // The capacity and the profile (a CD's: no DVD structure is asked for).
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x25, 0x46, 0x28}));
    EXPECT_TRUE(SectorHolds(0, 16));
    EXPECT_EQ(drive->SizeSectors(), 500u);
}

TEST_F(LinuxDriveLogicTest, DiscThatStillSaysNoMediumOnceIsFound) {
    // ATAPI drives answer the first command after a new disc with 2/3A/00, the next with the
    // unit attention.
    fake.mediumSectors = 0;
    Open();
    fake.mediumSectors = 700;
    fake.noMediumFirst = 1;
    fake.unitAttentions = 1;
    EXPECT_EQ(Read(0, 1), 0);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x00, 0x25, 0x46, 0x28}));
    EXPECT_TRUE(SectorHolds(0, 0));
    EXPECT_EQ(drive->SizeSectors(), 700u);
}

TEST_F(LinuxDriveLogicTest, EjectIsSentOnlyWhenAllowedAndTheNextDiscIsReadAfterIt) {
    Open();
    // Without the owner's leave nothing is sent.
    EXPECT_EQ(drive->Eject(clock), 21);
    EXPECT_TRUE(fake.opcodes.empty());
    drive->AllowEject();
    EXPECT_EQ(drive->Eject(clock), 0);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x1B}));
    // START STOP UNIT, LoEj set, Start clear, not immediate.
    EXPECT_EQ(fake.ejectCdb, (Bytes{0x1B, 0, 0, 0, 0x02, 0}));
    EXPECT_EQ(drive->SizeSectors(), 0u);
    EXPECT_EQ(drive->Read(16, 1, buffer.data(), clock), 21);
    // Another disc comes in, with its media change.
    fake.mediumSectors = 2000;
    fake.unitAttentions = 1;
    EXPECT_EQ(drive->Read(16, 1, buffer.data(), clock), 0);
    EXPECT_EQ(drive->SizeSectors(), 2000u);
}

TEST_F(LinuxDriveLogicTest, UnitAttentionIsRetriedOnceOnly) {
    Open();
    // Attentions for the read, for the capacity that follows and for its one repeat, and a
    // fourth for the read's one retry: that read fails, and the next one reads.
    fake.unitAttentions = 4;
    EXPECT_EQ(Read(5, 1), 21);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x25, 0x25, 0x28}));
    EXPECT_EQ(Read(5, 1), 0);
    EXPECT_EQ(drive->SizeSectors(), 1000u);
}

TEST_F(LinuxDriveLogicTest, BecomingReadyIsWaitedForABoundedTime) {
    Open();
    // Ready after the read and three polls.
    fake.becomingReady = 4;
    EXPECT_EQ(Read(7, 2), 0);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0x00, 0x00, 0x00, 0x00, 0x28}));
    EXPECT_EQ(fake.sleptMs, 4u * pc::scsi::kReadyPollMs);
    EXPECT_TRUE(SectorHolds(1, 8));
    // The wait is machine time too.
    EXPECT_EQ(clock.NowNs(), 6 * fake.commandNs + fake.sleptMs * 1'000'000);

    // A drive that never gets ready: the wait ends at its limit and the read fails.
    fake.becomingReady = 1'000'000;
    fake.sleptMs = 0;
    EXPECT_EQ(Read(7, 1), 21);
    EXPECT_EQ(fake.sleptMs, pc::scsi::kBecomingReadyLimitMs);
}

TEST_F(LinuxDriveLogicTest, Mode2SectorsAreReadWithReadCd) {
    fake.mode2 = true;
    Open();
    buffer.assign(buffer.size(), 0x55);
    EXPECT_EQ(Read(20, 3), 0);
    EXPECT_EQ(fake.opcodes, (std::vector<uint8_t>{0x28, 0xBE, 0xBE, 0xBE}));
    // The first 2,048 of each Form 2 sector's 2,324 bytes, and nothing past the request.
    EXPECT_TRUE(SectorHolds(0, 20));
    EXPECT_TRUE(SectorHolds(2, 22));
    EXPECT_EQ(buffer[3 * pc::kSectorBytes], 0x55);
}

TEST_F(LinuxDriveLogicTest, TimedOutReadFailsAndTheDriveReadsAfterwards) {
    Open();
    drive->SetCommandTimeoutMs(2'000);
    fake.heldSectors = {300};
    EXPECT_EQ(Read(300, 1), 21);
    EXPECT_EQ(clock.NowNs(), 2'000'000'000u);
    EXPECT_EQ(Read(301, 1), 0);
    EXPECT_TRUE(SectorHolds(0, 301));
}

TEST_F(LinuxDriveLogicTest, TraceHasTheSimulatedDrivesColumns) {
    Open();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    drive->SetTrace(file);
    fake.mediumSectors = 0;
    ASSERT_EQ(Read(16, 2), 21);
    std::rewind(file);
    char text[512] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const std::string trace(text, got);
    const size_t header = trace.find('\n');
    EXPECT_EQ(trace.substr(0, header),
              "time_ms,request,sector,count,result,duration_ms,command_ms,seek_ms,spindle_ms,"
              "latency_ms,transfer_ms,buffer_ms,retry_ms");
    // The read, then its command time (the read and the TEST UNIT READY, 3 ms each); what a
    // real drive does not tell stays empty.
    const std::string row = trace.substr(header + 1);
    EXPECT_NE(row.find(",read,16,2,21,6.000,,,,,,,\n"), std::string::npos) << row;
}

}  // namespace
