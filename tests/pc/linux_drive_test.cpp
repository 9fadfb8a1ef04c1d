#include "pc/cd/linux_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using pc::CdError;
using Bytes = std::vector<uint8_t>;

TEST(ScsiCommandTest, Read10CarriesAddressCountAndForceUnitAccess) {
    struct Case {
        uint32_t lba;
        uint16_t sectors;
        pc::scsi::Cdb10 expected;
    };
    const Case cases[] = {
        {0, 1, {0x28, 0x08, 0, 0, 0, 0, 0, 0, 1, 0}},
        // Distinct bytes in every position show a swapped or shifted field.
        {0x12345678, 32, {0x28, 0x08, 0x12, 0x34, 0x56, 0x78, 0, 0x00, 0x20, 0}},
        {0xFFFFFFFF, 0x0102, {0x28, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x02, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::scsi::MakeRead10(c.lba, c.sectors), c.expected) << "lba " << c.lba;
    }
}

TEST(ScsiCommandTest, InquiryAndReadCapacityBlocks) {
    EXPECT_EQ(pc::scsi::MakeInquiry(36), (pc::scsi::Cdb6{0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(pc::scsi::MakeReadCapacity10(), (pc::scsi::Cdb10{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

Bytes InquiryAnswer(uint8_t byte0) {
    Bytes answer(36, 0);
    answer[0] = byte0;
    const char* text = "ACME    CD-ROM X1       1.0a";
    std::copy(text, text + 28, answer.begin() + 8);
    return answer;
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
    overlong.resize(overlong.size() - 4);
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

}  // namespace
