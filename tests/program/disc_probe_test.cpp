// Disc identification against scripted discs and drivers: the descriptor walks, the fields and
// their rules, the driver-quirk probe and the disc prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_info.h"
#include "disc/disc_panel.h"
#include "gfx/startup.h"
#include "main/program.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/fake_disc.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"
#include "tester/program_state.h"

namespace {

using testing_support::FakeDisc;
using testing_support::Primary;
using testing_support::Terminator;
using testing_support::VtocDriver;

// The machine's DOS date is pinned, so that the date rule does not move with the host's.
pc::Profile PinnedDateProfile() {
    pc::Profile profile;
    EXPECT_EQ(pc::ApplySetting(profile, "date=2024-06-15"), "");
    return profile;
}

struct DiscFixture : ::testing::Test {
    testing_support::TempDir dir;
    pc::Machine machine{PinnedDateProfile(), std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};
    FakeDisc* disc = nullptr;

    void SetUp() override {
        ResetProgramState();
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
    }
    void TearDown() override {
        try {
            SetGraphicsMode(kModeText);
        } catch (const pc::Exit&) {
        }
    }
    FakeDisc& Insert(std::unique_ptr<FakeDisc> fake) {
        disc = fake.get();
        machine.SetCdSource(std::move(fake));
        CdDrive = 3;
        return *disc;
    }
    FakeDisc& Insert(const std::vector<pc::VolumeDescriptorSpec>& set) {
        return Insert(std::make_unique<FakeDisc>(set));
    }
};

TEST_F(DiscFixture, PlainDisc) {
    Insert({Primary("TREVIK TEST", 333000), Terminator()});
    ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
    EXPECT_EQ(DiscInfo.DescriptorIndex, 0);
    // The 34 bytes copied are the 32 of the identifier and 2 zero bytes after it.
    EXPECT_STREQ(DiscInfo.Title, "TREVIK TEST                     ");
    EXPECT_EQ(std::strncmp(DiscInfo.Maker, "TREVIK LABS", 11), 0);
    EXPECT_EQ(std::strncmp(DiscInfo.Comments, "COPYRIGHT.TXT", 13), 0);
    EXPECT_EQ(DiscInfo.SectorBytes, 2048);
    EXPECT_EQ(DiscInfo.DiscSectors, 333000u);
    EXPECT_EQ(DiscInfo.DiscKb, 666000u);
    EXPECT_EQ(RoomUsedPercent(DiscInfo), 98u);
    EXPECT_EQ(DiscInfo.RecDay, 7);
    EXPECT_EQ(DiscInfo.RecMonth, 3);
    EXPECT_EQ(DiscInfo.RecYear, 96);
    EXPECT_EQ(DiscInfo.Checksum, DescriptorChecksum(disc->descriptors()[0].data(), 2048));
}

TEST_F(DiscFixture, ChecksumRule) {
    const uint8_t bytes[] = {1, 2, 255};
    // m = 0 + 0 + 1 = 1; m = 1 + 0 + 2 = 3; m = 3 + 1 + 255 = 259.
    EXPECT_EQ(DescriptorChecksum(bytes, 3), 259u);
    uint8_t ones[2048];
    std::memset(ones, 0xFF, sizeof ones);
    uint32_t m = 0;
    for (uint8_t b : ones) {
        m = static_cast<uint32_t>(m + (m >> 1) + b);
    }
    EXPECT_EQ(DescriptorChecksum(ones, 2048), m);
}

TEST_F(DiscFixture, DescriptorChoice) {
    auto supplementary = Primary("SECOND SESSION");
    supplementary.type = pc::VolumeDescriptorType::Supplementary;
    pc::VolumeDescriptorSpec boot;
    boot.type = pc::VolumeDescriptorType::BootRecord;
    struct Case {
        const char* what;
        std::vector<pc::VolumeDescriptorSpec> set;
        int8_t index;
        const char* title;
    };
    const Case cases[] = {
        {"primary + supplementary", {Primary("FIRST"), supplementary, Terminator()}, 1, "SECOND"},
        {"primary + boot record", {Primary("FIRST"), boot, Terminator()}, 0, "FIRST"},
        {"primary + boot + supplementary",
         {Primary("FIRST"), boot, supplementary, Terminator()},
         2,
         "SECOND"},
    };
    for (const Case& c : cases) {
        Insert(c.set);
        EXPECT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc) << c.what;
        EXPECT_EQ(DiscInfo.DescriptorIndex, c.index) << c.what;
        EXPECT_EQ(std::strncmp(DiscInfo.Title, c.title, std::strlen(c.title)), 0) << c.what;
        EXPECT_EQ(DiscInfo.DiscSectors, 2000u) << c.what;
    }
}

// Joliet fields hold 16 characters (18 for the comment): decoded, they are padded with blanks to
// the width the panel prints them with, as the primary's are, and a Joliet title that is only
// the primary's cut off after 16 characters gives way to the primary's whole one.
TEST_F(DiscFixture, JolietIdentifiersShowAsThePrimarysDo) {
    const std::string longName = "A_VERY_LONG_VOLUME_NAME_OF_32_CH";
    struct Case {
        const char* what;
        std::string primary;
        std::string joliet;
        std::string title;
    };
    const Case cases[] = {
        {"own Joliet title", "TREVIK_JOLIET", "Trevik Joliet", "Trevik Joliet"},
        {"cut-off copy", longName, longName, longName},
        {"cut-off copy in other case", longName, "a_very_long_volume", longName},
        {"differs in the 16th character", longName, "A_VERY_LONG_VOLX", "A_VERY_LONG_VOLX"},
        {"same short title", "TREVIK", "Trevik", "TREVIK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto joliet = Primary(c.joliet);
        joliet.type = pc::VolumeDescriptorType::Supplementary;
        joliet.joliet = true;
        joliet.preparerId = "Trevik Labs";
        Insert({Primary(c.primary), joliet, Terminator()});
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        EXPECT_EQ(DiscInfo.DescriptorIndex, 1);
        EXPECT_EQ(std::string(DiscInfo.Title), c.title + std::string(32 - c.title.size(), ' '));
        EXPECT_EQ(std::string(DiscInfo.Maker), "Trevik Labs" + std::string(23, ' '));
        EXPECT_EQ(std::string(DiscInfo.Comments), "COPYRIGHT.TXT" + std::string(21, ' '));
    }
    // A Joliet title of blanks stays missing, and so does the primary's in its place.
    auto blank = Primary("  ");
    blank.type = pc::VolumeDescriptorType::Supplementary;
    blank.joliet = true;
    Insert({Primary("  "), blank, Terminator()});
    ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
    EXPECT_EQ(DiscInfo.Title[0], '\0');
}

TEST_F(DiscFixture, BypassWalkAndFailures) {
    struct Case {
        const char* what;
        VtocDriver driver;
        bool terminator;
        int16_t result;
    };
    const Case cases[] = {
        {"driver fails every request", VtocDriver::Failing, true, kDiscInfoByAbsoluteReads},
        {"driver delivers nothing", VtocDriver::Silent, true, kDiscInfoByAbsoluteReads},
        {"no terminator in ten", VtocDriver::Convention, false, kDiscInfoNoTerminator},
    };
    for (const Case& c : cases) {
        std::vector<pc::VolumeDescriptorSpec> set(12, Primary("ENDLESS"));
        if (c.terminator) {
            set = {Primary("BYPASS"), Terminator()};
        }
        Insert(set).driver = c.driver;
        EXPECT_EQ(ReadDiscInfo(DiscInfo), c.result) << c.what;
    }
    // A descriptor that cannot be read again after the walk found it.
    auto& fake = Insert({Primary("GONE"), Terminator()});
    int reads = 0;
    fake.fails = [&reads](uint32_t sector) { return sector == 16 && ++reads > 1; };
    EXPECT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoReadFailed);
    EXPECT_EQ(DiscInfo.Title[0], '\0');
}

TEST_F(DiscFixture, TextAndDateRules) {
    struct Case {
        const char* what;
        const char* title;
        pc::SimDate date;
        bool titleKept;
        bool dateKept;
    };
    // The machine's date is 15 June 2024: years from 1990 up to 2024 are valid.
    const Case cases[] = {
        {"one leading space", " X", {1999, 12, 31}, true, true},
        {"two leading spaces", "  X", {1995, 5, 1}, false, true},
        {"year 2000", "Y2K", {2000, 1, 1}, true, true},
        {"the machine's year, later in it", "LATE2024", {2024, 12, 31}, true, true},
        {"after the machine's year", "FUTURE", {2025, 1, 1}, true, false},
        {"before 1990", "OLD", {1989, 12, 31}, true, false},
        {"day 0", "DAYLESS", {1995, 5, 0}, true, false},
        {"day 32", "DAYS", {2010, 5, 32}, true, false},
        {"month 13", "BADMONTH", {1995, 13, 1}, true, false},
        {"control bytes", "\x01\x02TITLE", {1990, 1, 1}, false, true},
        {"bytes above 127", "\xC7\xE4\xE0\xF0", {1990, 1, 1}, true, true},
    };
    for (const Case& c : cases) {
        auto fields = Primary(c.title);
        fields.rootDate = c.date;
        Insert({fields, Terminator()});
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc) << c.what;
        EXPECT_EQ(DiscInfo.Title[0] != '\0', c.titleKept) << c.what;
        if (c.titleKept) {
            EXPECT_EQ(std::strncmp(DiscInfo.Title, c.title, std::strlen(c.title)), 0) << c.what;
            EXPECT_EQ(std::strlen(DiscInfo.Title), 32u) << c.what;
        }
        EXPECT_EQ(DiscInfo.RecYear != 0, c.dateKept) << c.what;
        if (c.dateKept) {
            EXPECT_EQ(DiscInfo.RecYear + 1900, c.date.year) << c.what;
        } else {
            EXPECT_EQ(DiscInfo.RecDay, 0) << c.what;
            EXPECT_EQ(DiscInfo.RecMonth, 0) << c.what;
        }
    }
}

TEST_F(DiscFixture, OddSizesNeverReadOutsideTheBuffer) {
    struct Case {
        uint32_t sectors;
        uint16_t blockBytes;
        uint64_t kb;
    };
    const Case cases[] = {
        {0, 2048, 0},
        // Kilobytes in 64 bits: 2^31 + 1 sectors of 2 KB are 2^32 + 2 KB, not 2.
        {0x80000001u, 2048, 4'294'967'298u},
        {1000, 0, 0},
        {1000, 65535, (1000u * 65535u) >> 10},
    };
    for (const Case& c : cases) {
        auto fields = Primary("ODD");
        fields.volumeSpaceSectors = c.sectors;
        fields.logicalBlockBytes = c.blockBytes;
        Insert({fields, Terminator()});
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        EXPECT_EQ(DiscInfo.DiscSectors, c.sectors);
        EXPECT_EQ(DiscInfo.SectorBytes, c.blockBytes);
        EXPECT_EQ(DiscInfo.DiscKb, c.kb);
    }
}

// A set that begins with its terminator has no descriptor to identify the disc by: a bad VTOC,
// not whatever file data lies in sector 16 + 255.
TEST_F(DiscFixture, SetThatBeginsWithItsTerminatorIsABadVtoc) {
    for (const VtocDriver driver : {VtocDriver::Convention, VtocDriver::Failing}) {
        SCOPED_TRACE(driver == VtocDriver::Convention ? "read-VTOC walk" : "absolute walk");
        Insert({Terminator()}).driver = driver;
        EXPECT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoReadFailed);
        EXPECT_EQ(DiscInfo.DescriptorIndex, 0);
        EXPECT_EQ(DiscInfo.Title[0], '\0');
    }
    // The prompt asks for another disc; Esc gives up.
    Insert({Terminator()});
    machine.keyboard().Push(27);
    EXPECT_EQ(WaitForDisc(), kDiscEscape);
}

TEST_F(DiscFixture, DebugDumpKeepsALongerFile) {
    Insert({Primary("DUMPED"), Terminator()});
    {
        std::ofstream old(dir / "vtoc_q0.dmp", std::ios::binary);
        old << std::string(3000, 'Z');
    }
    DebugMode = 2;
    ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
    const std::string dump = testing_support::ReadFile(dir / "vtoc_q0.dmp");
    ASSERT_EQ(dump.size(), 3000u);
    EXPECT_EQ(std::memcmp(dump.data(), disc->descriptors()[0].data(), 2048), 0);
    EXPECT_EQ(dump.substr(2048), std::string(952, 'Z'));
}

TEST_F(DiscFixture, QuirkProbe) {
    auto supplementary = Primary("SECOND");
    supplementary.type = pc::VolumeDescriptorType::Supplementary;
    const std::vector<pc::VolumeDescriptorSpec> plain;
    struct Case {
        const char* what;
        std::function<bool(uint32_t)> fails;
        VtocDriver driver;
        std::vector<pc::VolumeDescriptorSpec> after;  // descriptors after the first primary
        uint16_t quirk;
        uint16_t result;
    };
    const auto none = [](uint32_t) { return false; };
    const Case cases[] = {
        {"ordinary", none, VtocDriver::Convention, plain, kQuirkNone, 0},
        {"supplementary answers 0", none, VtocDriver::Convention, {supplementary}, kQuirkNone, 0},
        // A primary descriptor answers 1 at any index, by the request's convention.
        {"primary recorded twice",
         none,
         VtocDriver::Convention,
         {Primary("PROBED")},
         kQuirkNone,
         0},
        {"primary again after a supplementary",
         none,
         VtocDriver::Convention,
         {supplementary, Primary("PROBED")},
         kQuirkNone,
         0},
        {"1 for a supplementary",
         none,
         VtocDriver::AnswersOne,
         {supplementary},
         kQuirkVtocFaulty,
         0},
        {"fallen read", [](uint32_t s) { return s < 16; }, VtocDriver::Convention, plain,
         kQuirkFallenRead, 0},
        {"nothing reads", [](uint32_t) { return true; }, VtocDriver::Convention, plain,
         kQuirkFallenRead, 21},
        {"read-VTOC fails", none, VtocDriver::Failing, plain, kQuirkVtocFaulty, 0},
        {"read-VTOC silent", none, VtocDriver::Silent, plain, kQuirkVtocFaulty, 0},
        {"read-VTOC shifted", none, VtocDriver::Shifted, plain, kQuirkVtocShifted, 0},
        {"read-VTOC nonsense", none, VtocDriver::Nonsense, plain, kQuirkVtocFaulty, 0},
    };
    for (const Case& c : cases) {
        std::vector<pc::VolumeDescriptorSpec> set = {Primary("PROBED")};
        set.insert(set.end(), c.after.begin(), c.after.end());
        set.push_back(Terminator());
        auto& fake = Insert(set);
        fake.fails = c.fails;
        fake.driver = c.driver;
        EXPECT_EQ(DriverQuirkProbe(CdDrive), c.result) << c.what;
        EXPECT_EQ(DriverQuirk, c.quirk) << c.what;
    }
}

TEST_F(DiscFixture, PromptRetriesUntilADiscReadsOrEsc) {
    auto& fake = Insert({Primary("LATE"), Terminator()});
    bool inserted = false;
    fake.fails = [&inserted](uint32_t) { return !inserted; };
    // No disc: the prompt waits; Enter retries (still no disc), then Esc gives up.
    machine.keyboard().Push(13);
    machine.keyboard().Push(27);
    EXPECT_EQ(WaitForDisc(), kDiscEscape);
    // The disc is in now: the first probe reads it.
    inserted = true;
    EXPECT_EQ(WaitForDisc(), kDiscByReadVtoc);
    EXPECT_EQ(std::strncmp(DiscInfo.Title, "LATE", 4), 0);
    fake.driver = VtocDriver::Failing;
    // A driver without read-VTOC: quirk 2, and the descriptors come by absolute reads.
    EXPECT_EQ(WaitForDisc(), kDiscByAbsoluteReads);
    EXPECT_EQ(DriverQuirk, kQuirkVtocFaulty);
}

}  // namespace
