// The explore pass against scripted discs, the simulated drive and real images: the probes
// the drive was asked for, the measured end, the zone classes, the sector-size rule, the
// ceiling, the log lines and the window.
#include "disc/disc_explore.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_info.h"
#include "gfx/startup.h"
#include "gfx/window.h"
#include "main/program.h"
#include "pc/cd/image_source.h"
#include "pc/cd/simulated_drive.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "support/fake_disc.h"
#include "support/golden.h"
#include "support/iso_tools.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"
#include "tester/program_state.h"
#include "tester/test_state.h"

namespace {

using testing_support::FakeDisc;
using testing_support::Primary;
using testing_support::Terminator;

constexpr uint32_t kEndless = std::numeric_limits<uint32_t>::max();

struct ExploreFixture : ::testing::Test {
    testing_support::TempDir dir;
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};
    std::vector<uint8_t> transfer = std::vector<uint8_t>(kTransferBufferBytes);
    // Every sector the scripted drive was asked for, in order.
    std::vector<uint32_t> asked;
    bool identifying = false;

    void SetUp() override {
        ResetProgramState();
        // A FATAL box of an earlier test ends the program before it puts the title colour
        // back.
        WindowTitleColor = 255;
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        TransferBuffer = transfer.data();
    }
    void TearDown() override {
        TransferBuffer = nullptr;
        WindowTitleColor = 255;
        try {
            SetGraphicsMode(kModeText);
        } catch (const pc::Exit&) {
        }
    }

    // A disc that declares `declared` sectors of `sectorBytes` and whose sector s reads when
    // reads(s) says so; the reads of the identification all succeed and are not recorded.
    void InsertScripted(uint32_t declared, std::function<bool(uint32_t)> reads,
                        uint16_t sectorBytes = 2048, pc::Medium medium = {}) {
        auto fields = Primary("EXPLORED", declared);
        fields.logicalBlockBytes = sectorBytes;
        auto fake = std::make_unique<FakeDisc>(std::vector{fields, Terminator()}, kEndless);
        fake->medium = medium;
        fake->fails = [this, reads](uint32_t sector) {
            if (identifying) {
                return false;
            }
            asked.push_back(sector);
            return !reads(sector);
        };
        machine.SetCdSource(std::move(fake));
        CdDrive = 3;
        identifying = true;
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        identifying = false;
        asked.clear();
    }
    // A disc whose sectors 0 to readable - 1 read.
    void InsertScripted(uint32_t declared, uint32_t readable, uint16_t sectorBytes = 2048) {
        InsertScripted(
            declared, [readable](uint32_t s) { return s < readable; }, sectorBytes);
    }

    // The exit code of an explore that is to end the program (a key waits for the box), or
    // -1 when it returned.
    int ExploreExitCode() {
        machine.keyboard().Push(13);
        try {
            DiscExplore(DiscInfo);
        } catch (const pc::Exit& exit) {
            return exit.code;
        }
        return -1;
    }

    std::string Log() { return testing_support::ReadFile(dir / "trevik.log"); }
    // The log line that starts with prefix, without its CR LF; empty when there is none.
    std::string LogLine(const std::string& prefix) {
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(prefix, 0) == 0) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
        }
        return {};
    }
};

TEST_F(ExploreFixture, ProbesTheDriveWasAskedForAndTheLog) {
    InsertScripted(1990, 2000);
    DiscExplore(DiscInfo);
    // Steps 40,000, 8,000, 1,600, 320, 64 and 12, each overshoot followed by the probe at the
    // good position again; then the walk to the first sector that fails, and the middle.
    const std::vector<uint32_t> expected = {40000, 46666, 53332, 0,    8000, 9333, 10666, 0,
                                            1600,  3200,  3466,  3732, 1600, 1920, 2240,  2293,
                                            2346,  1920,  1984,  2048, 2058, 2068, 1984,  1996,
                                            2008,  2010,  2012,  1997, 1998, 1999, 2000,  999};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(DiscInfo.DiscSectors, 1999u);
    EXPECT_EQ(DiscInfo.DiscKb, 3998u);
    EXPECT_EQ(DiscInfo.SectorBytes, 2048);
    EXPECT_EQ(ChunkSectors, 32);
    EXPECT_EQ(Log(), "CD TITLE: EXPLORED" + std::string(24, ' ') +
                         "\r\n"
                         "CD MAKER: TREVIK LABS" +
                         std::string(23, ' ') +
                         "\r\n"
                         "REC.DATE: 7-MAR-1996\r\n"
                         "SECT (T): 2048 b/s, accept this size\r\n"
                         "SIZE (T): 1990 sec (3980 Kb) - 0% room used\r\n"
                         "SIZE (E): 1999 sec (3998 Kb) - 0% room used\r\n"
                         "Z-RECORD: NONE FOUND\r\n");
}

TEST_F(ExploreFixture, FallenReadDriverSearchesFromSector16) {
    InsertScripted(1990, [](uint32_t s) { return s >= 16 && s < 2000; });
    ASSERT_EQ(DriverQuirkProbe(CdDrive), 0);
    ASSERT_EQ(DriverQuirk, kQuirkFallenRead);
    asked.clear();
    DiscExplore(DiscInfo);
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(asked.begin(), asked.begin() + 5),
              (std::vector<uint32_t>{40016, 46682, 53348, 16, 8016}));
    EXPECT_EQ(DiscInfo.DiscSectors, 1999u);
}

TEST_F(ExploreFixture, MeasuredEndOfContiguousDiscs) {
    // Sizes around the first steps and the largest disc under the ceiling's reach (a probe
    // at 360,000 that reads sends the next one past 375,000).
    for (const uint32_t readable :
         {1u, 17u, 1000u, 39999u, 40000u, 40001u, 48001u, 333000u, 359999u, 360000u}) {
        InsertScripted(readable, readable);
        DiscExplore(DiscInfo);
        EXPECT_EQ(DiscInfo.DiscSectors, readable - 1) << readable;
        EXPECT_EQ(DiscInfo.DiscKb, (readable - 1) * 2) << readable;
        // The one read beyond the data that the walk ends on, and the head in the middle.
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[asked.size() - 2], readable) << readable;
        EXPECT_EQ(asked.back(), (readable - 1) / 2) << readable;
        for (const uint32_t sector : asked) {
            EXPECT_LE(sector, kExploreCeiling + 2 * (40000 / 6)) << readable;
        }
        EXPECT_EQ(LogLine("Z-RECORD:"), "Z-RECORD: NONE FOUND") << readable;
        std::filesystem::remove(dir / "trevik.log");
    }
}

TEST_F(ExploreFixture, ZoneClassesCountReadableSectorsBeyondTheDeclaredEnd) {
    struct Case {
        int32_t beyond;  // readable sectors beyond the declared size; negative: missing ones
        const char* line;
    };
    const Case cases[] = {
        {-1, "Z-RECORD: BAD!!!"},     {-500, "Z-RECORD: BAD!!!"},  {0, "Z-RECORD: NONE FOUND"},
        {19, "Z-RECORD: NONE FOUND"}, {20, "Z-RECORD: SHORT"},     {99, "Z-RECORD: SHORT"},
        {100, "Z-RECORD: STANDARD"},  {150, "Z-RECORD: STANDARD"}, {349, "Z-RECORD: STANDARD"},
        {350, "Z-RECORD: LONG"},      {5000, "Z-RECORD: LONG"},
    };
    constexpr uint32_t kDeclared = 20000;
    for (const Case& c : cases) {
        const auto readable = static_cast<uint32_t>(static_cast<int64_t>(kDeclared) + c.beyond);
        InsertScripted(kDeclared, readable);
        DiscExplore(DiscInfo);
        EXPECT_EQ(LogLine("Z-RECORD:"), c.line) << c.beyond;
        EXPECT_EQ(DiscInfo.DiscSectors, readable - 1) << c.beyond;
        std::filesystem::remove(dir / "trevik.log");
    }
    // A declared size far beyond anything readable: the difference stays a signed one.
    InsertScripted(0xF0000000u, 5000);
    DiscExplore(DiscInfo);
    EXPECT_EQ(LogLine("Z-RECORD:"), "Z-RECORD: LONG");
}

TEST_F(ExploreFixture, SectorSizeRule) {
    struct Case {
        uint16_t declared;
        const char* sectLine;
        uint16_t sectorBytes;  // after the explore
        uint16_t chunk;
        const char* sizeLine;
    };
    // 3,000 sectors declared, 3,100 readable.
    const Case cases[] = {
        {2048, "SECT (T): 2048 b/s, accept this size", 2048, 32,
         "SIZE (T): 3000 sec (6000 Kb) - 0% room used"},
        {2352, "SECT (T): 2352 b/s, accept this size", 2352, 28,
         "SIZE (T): 3000 sec (6890 Kb) - 1% room used"},
        {2389, "SECT (T): 2389 b/s, accept this size", 2389, 27,
         "SIZE (T): 3000 sec (6999 Kb) - 1% room used"},
        {2390, "SECT (T): ABNORMAL 2390 b/s, ", 2048, 32,
         "SIZE (T): 3000 sec (6000 Kb) - 0% room used"},
        {2047, "SECT (T): ABNORMAL 2047 b/s, ", 2048, 32,
         "SIZE (T): 3000 sec (6000 Kb) - 0% room used"},
        {0, "SECT (T): ABNORMAL 0 b/s, ", 2048, 32, "SIZE (T): 3000 sec (6000 Kb) - 0% room used"},
        {512, "SECT (T): ABNORMAL 512 b/s, ", 2048, 32,
         "SIZE (T): 3000 sec (6000 Kb) - 0% room used"},
    };
    for (const Case& c : cases) {
        InsertScripted(3000, 3100, c.declared);
        ChunkSectors = 32;
        DiscExplore(DiscInfo);
        EXPECT_EQ(LogLine("SECT (T):"), c.sectLine) << c.declared;
        EXPECT_EQ(LogLine("SIZE (T):"), c.sizeLine) << c.declared;
        EXPECT_EQ(DiscInfo.SectorBytes, c.sectorBytes) << c.declared;
        EXPECT_EQ(ChunkSectors, c.chunk) << c.declared;
        EXPECT_EQ(DiscInfo.DiscSectors, 3099u) << c.declared;
        EXPECT_EQ(DiscInfo.DiscKb, 3099u * c.sectorBytes / 1024) << c.declared;
        std::filesystem::remove(dir / "trevik.log");
    }
    // The restored size counts 2 KB a sector in 64 bits, whole for an absurd declaration too.
    InsertScripted(0x90000000u, 3100, 4096);
    DiscExplore(DiscInfo);
    EXPECT_EQ(LogLine("SIZE (T):"), "SIZE (T): 2415919104 sec (4831838208 Kb) - 715827% room used");
}

struct CeilingCase {
    const char* what;
    std::function<bool(uint32_t)> reads;
    uint32_t lastAsked;
};

void PrintTo(const CeilingCase& c, std::ostream* os) {
    *os << c.what;
}

struct DriversPastTheCeiling : ExploreFixture, ::testing::WithParamInterface<CeilingCase> {};

// The program ends in the box, and the drive was never asked for a sector past the ceiling
// but the two reads of one probe beyond its first.
TEST_P(DriversPastTheCeiling, EndTheProgram) {
    const CeilingCase& c = GetParam();
    InsertScripted(1990, c.reads);
    EXPECT_EQ(ExploreExitCode(), 2);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), c.lastAsked);
    for (const uint32_t sector : asked) {
        EXPECT_LE(sector, kExploreCeiling);
    }
    EXPECT_EQ(LogLine("SIZE (T):"), "SIZE (T): 1990 sec (3980 Kb) - 0% room used");
    EXPECT_EQ(LogLine("SIZE (E):"), "");
    EXPECT_EQ(LogLine("Z-RECORD:"), "");
}

// A driver that reads everything on a disc that says it is longer than a CD of 80 minutes:
// the search runs on past its medium's last sector by a step and the margin, and no further.
TEST_F(ExploreFixture, ADriverThatReadsEverythingIsCaughtAboveItsMediumsEnd) {
    struct Case {
        pc::Medium medium;
        uint32_t lastAsked;  // the last probe's first read, below the ceiling
    };
    const Case cases[] = {
        {pc::Medium{pc::MediumKind::Cd, pc::TrackPath::None, 0, 80 * 60 * 75}, 360000},
        {pc::MediumOfImage(90 * 60 * 75), 440000},
        {pc::MediumOfImage(99 * 60 * 75), 480000},
        {pc::MediumOfImage(2'295'104), 2'320'000},
        {pc::Medium{pc::MediumKind::BdDual, pc::TrackPath::Opposite, 12'219'392, 24'438'784},
         24'480'000},
    };
    for (const Case& c : cases) {
        asked.clear();
        InsertScripted(
            1990, [](uint32_t) { return true; }, 2048, c.medium);
        EXPECT_EQ(ExploreExitCode(), 2) << c.medium.sectors;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.lastAsked) << c.medium.sectors;
        // The probes reached past the medium's last sector by at least a step less one.
        EXPECT_GT(asked.back() + 40000, c.medium.Facts().kind == pc::MediumKind::Cd
                                            ? c.medium.sectors
                                            : c.medium.Facts().capacitySectors)
            << c.medium.sectors;
    }
}

// A disc that fills its medium to the last sector is measured to its end on every medium.
TEST_F(ExploreFixture, AFullDiscOfALongMediumIsMeasuredToItsEnd) {
    for (const uint32_t sectors : {90u * 60 * 75, 99u * 60 * 75, 2'295'104u, 4'173'824u}) {
        InsertScripted(
            sectors, [sectors](uint32_t s) { return s < sectors; }, 2048,
            pc::MediumOfImage(sectors));
        DiscExplore(DiscInfo);
        EXPECT_EQ(DiscInfo.DiscSectors, sectors - 1) << sectors;
        EXPECT_EQ(DiscInfo.DiscKb, uint64_t{sectors - 1} * 2) << sectors;
    }
}

// Reads that fail after a jump beyond sector 2,000 but never in order: the search stops near
// 2,000 and the walk would read on for ever.
bool ReadsOnInOrder(uint32_t sector) {
    static uint32_t last = 0;
    const bool ok = sector < 2000 || sector == last + 1;
    last = sector;
    return ok;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriversPastTheCeiling,
    ::testing::Values(
        CeilingCase{"reads everything", [](uint32_t) { return true; }, 360000},
        CeilingCase{"one sector past the search's reach", [](uint32_t s) { return s <= 360000; },
                    360000},
        // The probe at sector 0 fails too, so the position goes back below 0 and wraps.
        CeilingCase{"reads nothing", [](uint32_t) { return false; }, 2666},
        CeilingCase{"reads on in order", ReadsOnInOrder, kExploreCeiling}),
    [](const ::testing::TestParamInfo<CeilingCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// The simulated drive, with the disc it synthesises or an image: what the trace says the
// drive delivered is the truth the explore is checked against.
struct SimulatedExplore : ExploreFixture {
    std::FILE* trace = nullptr;
    pc::SimulatedDrive* drive = nullptr;

    void TearDown() override {
        ExploreFixture::TearDown();
        if (trace != nullptr) {
            std::fclose(trace);
        }
    }
    void Insert(pc::SimProfile profile, std::unique_ptr<pc::ImageSource> image = nullptr) {
        auto sim = std::make_unique<pc::SimulatedDrive>(std::move(profile), std::move(image));
        drive = sim.get();
        machine.SetCdSource(std::move(sim));
        CdDrive = 3;
        ASSERT_EQ(ReadDiscInfo(DiscInfo), kDiscInfoByReadVtoc);
        if (trace != nullptr) {
            std::fclose(trace);
        }
        trace = std::tmpfile();
        drive->SetTrace(trace);
    }
    struct TracedRead {
        uint32_t sector;
        unsigned result;
    };
    std::vector<TracedRead> TracedReads() {
        std::fflush(trace);
        std::rewind(trace);
        std::vector<TracedRead> reads;
        char line[512];
        std::fgets(line, sizeof line, trace);  // header
        while (std::fgets(line, sizeof line, trace) != nullptr) {
            double timeMs = 0;
            char kind[8] = {};
            unsigned sector = 0;
            unsigned count = 0;
            unsigned result = 0;
            if (std::sscanf(line, "%lf,%7[a-z],%u,%u,%u", &timeMs, kind, &sector, &count,
                            &result) == 5 &&
                std::string(kind) == "read") {
                EXPECT_EQ(count, 1u);
                reads.push_back({sector, result});
            }
        }
        return reads;
    }
    // The highest sector the drive delivered, before the read of the middle.
    uint32_t LastDelivered(const std::vector<TracedRead>& reads) {
        uint32_t last = 0;
        for (size_t i = 0; i + 1 < reads.size(); ++i) {
            if (reads[i].result == 0 && reads[i].sector > last) {
                last = reads[i].sector;
            }
        }
        return last;
    }
    static pc::SimProfile Preset(const std::string& name) {
        pc::SimProfile profile;
        EXPECT_TRUE(pc::FindSimPreset(name, profile));
        return profile;
    }
};

TEST_F(SimulatedExplore, PostGapsOfTheSyntheticDisc) {
    struct Case {
        uint32_t postGap;
        const char* preset;
        const char* line;
    };
    const Case cases[] = {
        {0, "52x", "Z-RECORD: NONE FOUND"},
        {19, "1x", "Z-RECORD: NONE FOUND"},
        {150, "24x", "Z-RECORD: STANDARD"},
        {350, "8x", "Z-RECORD: LONG"},
    };
    for (const Case& c : cases) {
        pc::SimProfile profile = Preset(c.preset);
        profile.disc.sectors = 61234;
        profile.disc.postGapSectors = c.postGap;
        Insert(profile);
        DiscExplore(DiscInfo);
        const auto reads = TracedReads();
        ASSERT_GE(reads.size(), 3u) << c.postGap;
        // The walk ends on the first sector past the medium, the head goes to the middle.
        EXPECT_EQ(reads[reads.size() - 2].sector, drive->MediumSectors()) << c.postGap;
        EXPECT_NE(reads[reads.size() - 2].result, 0u) << c.postGap;
        EXPECT_EQ(LastDelivered(reads), drive->MediumSectors() - 1) << c.postGap;
        EXPECT_EQ(reads.back().sector, (drive->MediumSectors() - 1) / 2) << c.postGap;
        EXPECT_EQ(DiscInfo.DiscSectors, drive->MediumSectors() - 1) << c.postGap;
        EXPECT_EQ(LogLine("SIZE (T):"), "SIZE (T): " + std::to_string(61234 - c.postGap) +
                                            " sec (" + std::to_string((61234 - c.postGap) * 2) +
                                            " Kb) - 18% room used")
            << c.postGap;
        EXPECT_EQ(LogLine("SIZE (E):"), "SIZE (E): 61233 sec (122466 Kb) - 18% room used")
            << c.postGap;
        EXPECT_EQ(LogLine("Z-RECORD:"), c.line) << c.postGap;
        std::filesystem::remove(dir / "trevik.log");
    }
}

TEST_F(SimulatedExplore, DeclaredSectorSizes) {
    for (const uint16_t bytes : {uint16_t{2352}, uint16_t{4096}}) {
        pc::SimProfile profile = Preset("24x");
        profile.disc.sectors = 30000;
        profile.disc.sectorBytes = bytes;
        Insert(profile);
        DiscExplore(DiscInfo);
        const uint16_t kept = bytes == 2352 ? 2352 : 2048;
        EXPECT_EQ(DiscInfo.SectorBytes, kept) << bytes;
        EXPECT_EQ(ChunkSectors, bytes == 2352 ? 28 : 32) << bytes;
        EXPECT_EQ(DiscInfo.DiscSectors, drive->MediumSectors() - 1) << bytes;
        EXPECT_EQ(DiscInfo.DiscKb, (drive->MediumSectors() - 1) * kept / 1024) << bytes;
        std::filesystem::remove(dir / "trevik.log");
    }
}

TEST_F(SimulatedExplore, FakeReadDriverEndsWithTheBox) {
    pc::SimProfile profile = Preset("52x");
    profile.faults.fakeRead = true;
    Insert(profile);
    EXPECT_EQ(ExploreExitCode(), 2);
    const auto reads = TracedReads();
    ASSERT_FALSE(reads.empty());
    // Every probe of 40,000 read, up to the last one within the ceiling.
    EXPECT_EQ(reads.size(), 9u);
    EXPECT_EQ(reads.back().sector, 360000u);
    EXPECT_EQ(LogLine("Z-RECORD:"), "");
}

TEST_F(SimulatedExplore, ImagesOfTheMasteringTools) {
    if (!testing_support::HaveProgram("genisoimage")) {
        GTEST_SKIP() << "genisoimage is not installed";
    }
    const auto content = testing_support::MakeContent(dir);
    const auto iso = dir / "disc.iso";
    ASSERT_TRUE(testing_support::Run("genisoimage -quiet -V TREVIK_DISC -p PREPARER -o " +
                                     testing_support::Quote(iso) + " " +
                                     testing_support::Quote(content)));
    const auto declared = static_cast<uint32_t>(std::filesystem::file_size(iso) / 2048);
    struct Case {
        uint32_t appended;  // sectors added to the image behind its declared end
        const char* line;
    };
    const Case cases[] = {{0, "Z-RECORD: NONE FOUND"}, {150, "Z-RECORD: STANDARD"}};
    for (const Case& c : cases) {
        std::filesystem::resize_file(iso, uintmax_t{declared + c.appended} * 2048);
        std::string error;
        auto image = pc::ImageSource::Open(iso.string(), error);
        ASSERT_NE(image, nullptr) << error;
        Insert(Preset("24x"), std::move(image));
        ASSERT_EQ(DiscInfo.DiscSectors, declared);
        DiscExplore(DiscInfo);
        EXPECT_EQ(DiscInfo.DiscSectors, declared + c.appended - 1) << c.appended;
        EXPECT_EQ(LastDelivered(TracedReads()), declared + c.appended - 1) << c.appended;
        EXPECT_EQ(LogLine("Z-RECORD:"), c.line) << c.appended;
        std::filesystem::remove(dir / "trevik.log");
    }
}

// The window of an explore of the synthetic disc with a standard post-gap.
TEST_F(SimulatedExplore, ExploreWindowGolden) {
    pc::SimProfile profile = Preset("24x");
    profile.disc.sectors = 333150;
    Insert(profile);
    DiscExplore(DiscInfo);
    const pc::Video& video = machine.video();
    std::vector<png_color> palette(256);
    for (size_t i = 0; i < palette.size(); ++i) {
        const auto scale = [](uint8_t v6) {
            return static_cast<png_byte>((v6 & 0x3F) << 2 | (v6 & 0x3F) >> 4);
        };
        palette[i] = {scale(video.Dac()[i * 3]), scale(video.Dac()[i * 3 + 1]),
                      scale(video.Dac()[i * 3 + 2])};
    }
    const auto vram = video.Vram();
    const std::vector<uint8_t> pixels(vram.begin(), vram.begin() + 640 * 480);
    const auto path = (dir / "explore-window.png").string();
    ASSERT_TRUE(testing_support::WriteIndexedPng(path, 640, 480, palette, pixels));
    testing_support::ExpectMatchesGolden(path, "explore-window");
}

}  // namespace
