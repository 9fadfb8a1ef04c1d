// The simulated drive's tray of discs: the profile's list, the eject, the time the next disc
// takes to come in, the media change the first request is told of, and each disc's own size,
// identity and zones; and the identifier a disc is known by.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/disc_identifier.h"
#include "pc/cd/simulated_drive.h"
#include "pc/cd/synthetic_disc.h"
#include "pc/clock.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kTray = R"({"preset": "52x", "trayLoadMs": 4000,
  "errorZones": [{"first": 100, "count": 5}],
  "tray": [
    {"disc": {"sectors": 3000, "title": "FIRST"}, "errorZones": [{"first": 1200, "count": 40}]},
    {"disc": {"sectors": 2500, "title": "SECOND", "preparer": "SOMEONE ELSE"}},
    {"disc": {"sectors": 4000, "title": "THIRD"}, "slowZones": [{"first": 500, "count": 64}]}
  ]})";

pc::SimProfile Tray() {
    pc::SimProfile profile;
    std::string error;
    EXPECT_TRUE(pc::ParseSimProfile(kTray, "tray.json", profile, error)) << error;
    return profile;
}

using Sector = std::array<uint8_t, pc::kSectorBytes>;

Sector SectorOf(const pc::SimDisc& disc, uint32_t sector) {
    Sector bytes{};
    pc::SyntheticDisc(disc).ReadSector(sector, bytes.data());
    return bytes;
}

TEST(SimTrayTest, EachEntryIsADiscOfItsOwnWithOnlyItsOwnZones) {
    const pc::SimProfile profile = Tray();
    ASSERT_EQ(profile.tray.size(), 3u);
    EXPECT_EQ(profile.trayLoadMs, 4000u);
    EXPECT_EQ(profile.tray[1].disc.sectors, 2500u);
    EXPECT_EQ(profile.tray[1].disc.title, "SECOND");
    EXPECT_EQ(profile.tray[1].disc.preparer, "SOMEONE ELSE");
    // The profile's disc stands under what an entry leaves out; its zones do not.
    EXPECT_EQ(profile.tray[0].disc.preparer, pc::SimDisc{}.preparer);
    ASSERT_EQ(profile.tray[0].errorZones.size(), 1u);
    EXPECT_EQ(profile.tray[0].errorZones[0].firstSector, 1200u);
    EXPECT_TRUE(profile.tray[1].errorZones.empty());
    ASSERT_EQ(profile.tray[2].slowZones.size(), 1u);
    EXPECT_EQ(profile.tray[2].slowZones[0].sectorCount, 64u);
}

TEST(SimTrayTest, AFaultyEntryIsNamedByItsPlaceInTheList) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"tray": []})", "tray.json: key 'tray': expected a list of one disc or more"},
        {R"({"tray": [{"disc": {}}, {"disc": {"sectors": 3}}]})",
         "tray.json: key 'tray[1].disc.sectors': expected a whole number from 20 to 450000"},
        {R"({"tray": [{"errorZones": [{"count": 3}]}]})",
         "tray.json: key 'tray[0].errorZones[0].first': missing"},
        {R"({"tray": [{"spindle": {}}]})", "tray.json: key 'tray[0].spindle': unknown key"},
        {R"({"tray": [7]})", "tray.json: key 'tray[0]': expected an object"},
        {R"({"trayLoadMs": -1})",
         "tray.json: key 'trayLoadMs': expected a whole number from 0 to 600000"},
    };
    for (const Case& c : cases) {
        pc::SimProfile profile;
        std::string error;
        EXPECT_FALSE(pc::ParseSimProfile(c.json, "tray.json", profile, error)) << c.json;
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimTrayTest, EjectThenNotReadyThenTheMediaChangeThenTheNextDisc) {
    const pc::SimProfile profile = Tray();
    pc::SimulatedDrive drive(profile, nullptr);
    pc::VirtualClock clock;
    Sector got{};
    // The first disc is in at the start, with its own zones and not the profile's.
    EXPECT_EQ(drive.MediumSectors(), 3000u);
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 0);
    EXPECT_EQ(got, SectorOf(profile.tray[0].disc, 16));
    std::vector<uint8_t> five(5 * pc::kSectorBytes);
    EXPECT_EQ(drive.Read(100, 5, five.data(), clock), 0);
    EXPECT_EQ(drive.Read(1210, 1, got.data(), clock), 21);

    const uint64_t before = clock.NowNs();
    EXPECT_EQ(drive.Eject(clock), 0);
    EXPECT_EQ(clock.NowNs() - before, uint64_t{pc::kSimEjectMs} * pc::kNsPerMs);
    EXPECT_FALSE(drive.MediumPresent());
    const uint64_t ejected = clock.NowNs();
    // Until the tray has closed and the disc is ready, the drive has none.
    clock.WaitUntil(ejected + 3999 * pc::kNsPerMs);
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 21);
    clock.WaitUntil(ejected + 4000 * pc::kNsPerMs);
    // The first request after is told of the change, and the next one is served.
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 21);
    EXPECT_TRUE(drive.MediumPresent());
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 0);
    EXPECT_EQ(got, SectorOf(profile.tray[1].disc, 16));
    EXPECT_EQ(drive.MediumSectors(), 2500u);
    EXPECT_EQ(drive.DiscMedium().sectors, 2500u);
    EXPECT_EQ(drive.Read(1210, 1, got.data(), clock), 0);  // the first disc's zone went with it
    EXPECT_EQ(drive.TrayIndex(), 1u);

    // After the last disc the drive stays empty.
    drive.Eject(clock);
    clock.Wait(4001 * pc::kNsPerMs);
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 21);
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 0);
    EXPECT_EQ(drive.profile().slowZones.size(), 1u);
    drive.Eject(clock);
    clock.Wait(3600 * pc::kNsPerSecond);
    EXPECT_EQ(drive.Read(16, 1, got.data(), clock), 21);
    EXPECT_EQ(drive.Ejects(), 3u);
}

TEST(SimTrayTest, AnImageInFrontOfATrayIsRefused) {
    testing_support::TempDir dir;
    const std::string image = (dir.path() / "disc.iso").string();
    const std::string profile = (dir.path() / "tray.json").string();
    std::ofstream(image, std::ios::binary) << std::string(200 * pc::kSectorBytes, '\0');
    std::ofstream(profile) << R"({"tray": [{"disc": {"sectors": 3000}}]})";
    std::string error;
    auto source = pc::ImageSource::Open(image, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(pc::MakeSimulatedDrive(profile, std::move(source), error), nullptr);
    EXPECT_EQ(error,
              profile + ": key 'tray': a tray holds synthetic discs of its own: it takes no image");
    // Without its tray the same profile drives the image.
    std::ofstream(profile) << R"({"disc": {"sectors": 3000}})";
    EXPECT_NE(pc::MakeSimulatedDrive(profile, pc::ImageSource::Open(image, error), error), nullptr);
}

TEST(DiscIdentifierTest, TheDescriptorsFieldsAndTheDiscsSize) {
    // The check value of CRC-32 over the digits 1 to 9.
    const char digits[] = "123456789";
    EXPECT_EQ(host::Crc32({reinterpret_cast<const uint8_t*>(digits), 9}), 0xCBF43926u);

    const pc::SimProfile profile = Tray();
    const Sector first = SectorOf(profile.tray[0].disc, 16);
    const auto identity = host::ReadDiscIdentity(first, 3000);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->volumeId, "FIRST");
    EXPECT_EQ(identity->preparerId, pc::SimDisc{}.preparer);
    EXPECT_EQ(identity->volumeSpaceSize, profile.tray[0].disc.DeclaredSectors());
    EXPECT_EQ(identity->creationDate.size(), 16u);
    EXPECT_EQ(identity->mediumSectors, 3000u);
    EXPECT_EQ(identity->descriptorChecksum, host::Crc32(first));
    const std::string id = host::DiscIdentifier(*identity);
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(host::DiscIdentifier(*host::ReadDiscIdentity(first, 3000)), id);
    // Another size of the same descriptor, or one changed byte of it, is another disc.
    EXPECT_NE(host::DiscIdentifier(*host::ReadDiscIdentity(first, 3001)), id);
    Sector changed = first;
    changed[2047] ^= 1;
    EXPECT_NE(host::DiscIdentifier(*host::ReadDiscIdentity(changed, 3000)), id);
    // A sector that is no primary descriptor has no identity.
    changed = first;
    changed[0] = 2;
    EXPECT_FALSE(host::ReadDiscIdentity(changed, 3000));
}

}  // namespace
