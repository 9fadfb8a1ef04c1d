// The hardware test on fake machines with scripted drives: the refusals, the order and sectors
// of its reads, the error exit, the block-request and head-fault findings, the random series,
// the cache rule, the spindle evaluation and verdict, and a graph that stays in its window.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "gfx/draw.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "hwtest/hwtest.h"
#include "hwtest/hwtest_phases.h"
#include "main/program.h"
#include "pc/cd/cd_source.h"
#include "pc/cd/sim_geometry.h"
#include "pc/cd/synthetic_disc.h"
#include "pc/clock.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/hwtest_truth.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"
#include "surface/test_screen.h"
#include "tester/program_state.h"
#include "tester/test_state.h"
#include "timing/timer.h"

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

// A drive whose every answer and every time is set by the test.
class ScriptedDrive final : public pc::CdSource {
  public:
    uint32_t mediumSectors = 333000;
    bool fakeRead = false;            // reads past the end of the medium succeed
    uint16_t unstableAfterProbe = 0;  // reads that fail after a read past the end
    std::function<uint8_t(uint32_t, uint16_t)> failCode = [](uint32_t, uint16_t) { return 0; };
    // Sectors delivered of a successful request.
    std::function<uint16_t(uint32_t, uint16_t)> delivered = [](uint32_t, uint16_t n) { return n; };
    // 1 ms a request plus 0.5 ms a sector: a pass of 50 x 16 sectors takes 45 hundredths.
    std::function<uint64_t(uint32_t, uint16_t)> costNs = [](uint32_t, uint16_t n) {
        return kNsPerMs + n * kNsPerMs / 2;
    };
    // Called when a read has taken its time, before it answers.
    std::function<void(uint32_t, uint16_t, pc::Clock&)> after = [](uint32_t, uint16_t, pc::Clock&) {
    };
    std::vector<std::pair<uint32_t, uint16_t>> reads;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        reads.emplace_back(lba, count);
        clock.Wait(costNs(lba, count));
        after(lba, count, clock);
        if (unstableLeft_ > 0) {
            --unstableLeft_;
            return kNotReady;
        }
        if (lba >= mediumSectors && !fakeRead) {
            unstableLeft_ = unstableAfterProbe;
            return kNotReady;
        }
        if (const uint8_t code = failCode(lba, count); code != 0) {
            return code;
        }
        for (uint32_t i = 0; i < delivered(lba, count); ++i) {
            pc::FillSectorPattern(lba + i, buffer + i * pc::kSectorBytes);
        }
        return 0;
    }
    std::string Name() const override { return "scripted drive"; }

  private:
    static constexpr uint8_t kNotReady = static_cast<uint8_t>(pc::CdError::NotReady);
    uint16_t unstableLeft_ = 0;
};

struct HwFixture : ::testing::Test {
    testing_support::TempDir dir;
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};
    std::vector<uint8_t> transfer = std::vector<uint8_t>(kTransferBufferBytes);
    ScriptedDrive* drive = nullptr;

    void SetUp() override {
        ResetProgramState();
        auto scripted = std::make_unique<ScriptedDrive>();
        drive = scripted.get();
        machine.SetCdSource(std::move(scripted));
        DebugMode = 0;
        SetGraphicsMode(kModeVesa640x480);
        CdDrive = 3;
        TransferBuffer = transfer.data();
        DiscInfo = DiscInfoRecord{};
        DiscInfo.SectorBytes = 2048;
        DiscInfo.DiscSectors = 333000;
        DiscInfo.Checksum = 123456789;
        DriverQuirk = kQuirkNone;
    }
    void TearDown() override {
        TransferBuffer = nullptr;
        try {
            SetGraphicsMode(kModeText);
        } catch (const pc::Exit&) {
        }
    }
    // A whole test; the verdict waits for a key, which is there.
    void RunTest() {
        machine.keyboard().Push(13);
        HardwareTest(DiscInfo);
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        const std::string log = testing_support::ReadFile(dir.path() / "hardtest.log");
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find("\r\n", at);
            lines.push_back(log.substr(at, end - at));
            at = end == std::string::npos ? log.size() : end + 2;
        }
        return lines;
    }
    bool Logged(const std::string& line) const {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool LogFileExists() const { return std::filesystem::exists(dir.path() / "hardtest.log"); }
    // Pixels of a colour on a result row, right of the labels.
    int PixelsOnRow(uint16_t y, uint8_t colour) const {
        MouseHide();
        int n = 0;
        for (uint16_t py = y; py < y + 10; ++py) {
            for (uint16_t px = kResultX; px < 530; ++px) {
                n += GetPixel(px, py) == colour;
            }
        }
        return n;
    }
};

// The reads of a whole test on a healthy drive in the order the test issues them, written out
// phase by phase.
std::vector<std::pair<uint32_t, uint16_t>> ExpectedReads(uint32_t start,
                                                         const std::vector<uint32_t>& random) {
    std::vector<std::pair<uint32_t, uint16_t>> r;
    for (uint32_t s = start; s < 300000; s += 2000) {
        r.emplace_back(s, 1);
    }
    for (const uint32_t s : random) {
        r.emplace_back(s, 1);
    }
    r.emplace_back(140000, 16);
    r.emplace_back(140000, 32);
    for (int pass = 0; pass < 3; ++pass) {
        r.emplace_back(295000, 1);
        for (uint32_t k = 1; k <= 50; ++k) {
            r.emplace_back(295000 + 16 * k, 16);
        }
        r.emplace_back(start, 1);
        for (uint32_t s = start; s < start + 1536; s += 16) {
            r.emplace_back(s, 16);
        }
    }
    r.emplace_back(start, 1);
    for (uint32_t k = 0; k < 50; ++k) {
        r.emplace_back(start + 16 * k, 16);
    }
    r.emplace_back(295000, 1);
    for (uint32_t k = 1; k <= 25; ++k) {
        r.emplace_back(295000 + 15 * k, 16);
    }
    const std::tuple<uint32_t, uint16_t, int> cache[] = {{290000, 4, 1},  {285000, 8, 1},
                                                         {280000, 16, 1}, {275000, 16, 2},
                                                         {270000, 16, 4}, {265000, 16, 8}};
    for (const auto& [first, count, n] : cache) {
        for (int rep = 0; rep < 12; ++rep) {
            for (int i = 0; i < n; ++i) {
                r.emplace_back(first + 16 * i, count);
            }
        }
    }
    r.emplace_back(360000, 1);
    r.emplace_back(start, 1);
    return r;
}

// The run-time's generator, written out plainly: s = s x 22,695,477 + 1, bits 16 to 30.
std::vector<uint32_t> ReferenceRandomSectors(uint32_t start, uint32_t& state) {
    std::vector<uint32_t> sectors;
    for (int i = 0; i < 50; ++i) {
        state = state * 22695477u + 1u;
        const int32_t r = static_cast<int32_t>((state >> 16) & 0x7FFF);
        sectors.push_back(start + static_cast<uint32_t>(1000 * r / 32768) * 300);
    }
    return sectors;
}

TEST_F(HwFixture, HealthyDriveReadsInTheTestsOrderAndLogsEveryPhase) {
    RunTest();
    uint32_t state = 1;
    EXPECT_EQ(drive->reads, ExpectedReads(0, ReferenceRandomSectors(0, state)));
    const auto log = Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "\xDA" + std::string(58, '\xC4') + "\xBF");
    EXPECT_EQ(log[1], "\xB3                  TREVIK V3.00a by MORVAL - HARDWARE TEST \xB3");
    EXPECT_EQ(log[2], "\xC0" + std::string(58, '\xC4') + "\xD9");
    EXPECT_EQ(log[3], "FOUND: 333000 SECTORS ON TEST DISK");
    EXPECT_EQ(log.back(), std::string(55, '\xC4'));
    // 50 x 16 sectors at 9 ms a read are 45 hundredths: 160,000 / 45 = 3,555, within the
    // clock's steps and the drawing between the reads.
    const auto measured =
        testing_support::ParseHardwareLog(testing_support::ReadFile(dir.path() / "hardtest.log"));
    EXPECT_TRUE(testing_support::RateRange(160000, 45).Holds(measured.outerAvg))
        << measured.outerAvg;
    EXPECT_TRUE(Logged("CREATIVE BUG NOT FOUND."));
    EXPECT_EQ(ChunkSectors, 32);
}

// On a DVD or a BD the places that stand for places on a CD (the block requests at 140,000,
// the outer edge at 295,000 and its read-back run) are read at the same radius: the radius of
// the CD's sector by the simulated CD's spiral, against that of the sector read on a full disc
// of the medium, whose published capacity fills its data zone from 24 to 58 mm. The timed
// runs there read 32 sectors a request, twice the medium's 1x over a CD's (rounded up) times
// as much as on a CD.
TEST_F(HwFixture, ThePlacesOfACdAreReadAtTheSameRadiusOnADvdAndABd) {
    for (const pc::MediumKind kind :
         {pc::MediumKind::DvdSingle, pc::MediumKind::DvdDual, pc::MediumKind::BdSingle}) {
        const uint64_t capacity = pc::FactsOf(kind).capacitySectors;
        SCOPED_TRACE(capacity);
        SetUp();
        DiscInfo.Medium = pc::Medium{kind, pc::TrackPath::None, 0, capacity};
        DiscInfo.DiscSectors = static_cast<uint32_t>(capacity);
        drive->mediumSectors = static_cast<uint32_t>(capacity);
        RunTest();
        const uint64_t rate1x = pc::FactsOf(kind).rate1xBytesPerSecond;
        const uint32_t runFactor = 2 * static_cast<uint32_t>((rate1x + 153599) / 153600);
        const uint32_t passReads = 800 * runFactor / 32;
        const uint32_t readBackReads = 400 * runFactor / 32;
        // Each read of 32 sectors takes 1 ms + 16 ms.
        const auto measured = testing_support::ParseHardwareLog(
            testing_support::ReadFile(dir.path() / "hardtest.log"));
        EXPECT_TRUE(testing_support::RateRange(160000 * runFactor, passReads * 1.7, 0)
                        .Holds(measured.outerAvg))
            << measured.outerAvg;
        // A dual-layer DVD holds its capacity on two layers; the first layer's half fills the
        // data zone.
        const double zoneSectors = static_cast<double>(capacity) / pc::FactsOf(kind).layers;
        const auto radiusMm = [zoneSectors](uint32_t sector) {
            return std::sqrt(24.0 * 24.0 + sector / zoneSectors * (58.0 * 58.0 - 24.0 * 24.0));
        };
        // The block requests: the only reads of 32 sectors, after one of 16 at the same place.
        const auto block = std::find_if(drive->reads.begin(), drive->reads.end(),
                                        [](const auto& r) { return r.second == 32; });
        ASSERT_NE(block, drive->reads.end());
        EXPECT_EQ(std::prev(block)->first, block->first);
        EXPECT_NEAR(radiusMm(block->first), pc::sim::RadiusAt(140000) * 1000, 0.1);
        // The outer edge: the head is moved there, then the pass's reads of 32 follow it; the
        // read-back run starts there too, each read 31 on from the one before.
        std::vector<uint32_t> moves;
        for (size_t i = 0; i + readBackReads < drive->reads.size(); ++i) {
            const auto [lba, count] = drive->reads[i];
            if (count == 1 && i + passReads < drive->reads.size() &&
                drive->reads[i + 1] == std::make_pair(lba + 32, uint16_t{32}) &&
                drive->reads[i + passReads] == std::make_pair(lba + 32 * passReads, uint16_t{32})) {
                moves.push_back(lba);
            }
            if (count == 1 && drive->reads[i + 1] == std::make_pair(lba + 31, uint16_t{32}) &&
                drive->reads[i + readBackReads] ==
                    std::make_pair(lba + 31 * readBackReads, uint16_t{32})) {
                moves.push_back(lba);
            }
        }
        ASSERT_EQ(moves.size(), 4u);
        for (const uint32_t outer : moves) {
            EXPECT_EQ(outer, moves[0]);
        }
        EXPECT_NEAR(radiusMm(moves[0]), pc::sim::RadiusAt(295000) * 1000, 0.1);
        // At the start of an error-correction block.
        EXPECT_EQ(moves[0] % pc::FactsOf(kind).eccBlockSectors, 0u);
        TearDown();
    }
}

TEST_F(HwFixture, RefusalsDrawThreeRedLinesAndLogNothing) {
    struct Case {
        const char* name;
        uint16_t quirk;
        uint8_t debug;
        uint32_t sectors;
        uint16_t bytes;
        bool refused;
    };
    const Case cases[] = {
        {"Windows 95 driver", kQuirkFallenRead, 0, 333000, 2048, true},
        {"OS/2 driver", kQuirkVtocShifted, 0, 333000, 2048, true},
        {"exactly 302,000 sectors", 0, 0, 302000, 2048, true},
        {"2352-byte sectors", 0, 0, 333000, 2352, true},
        {"302,001 sectors", 0, 0, 302001, 2048, false},
        {"OS/2 driver in the debug mode", kQuirkVtocShifted, 2, 333000, 2048, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        drive->reads.clear();
        DriverQuirk = c.quirk;
        DebugMode = c.debug;
        DiscInfo.DiscSectors = c.sectors;
        DiscInfo.SectorBytes = c.bytes;
        if (c.refused) {
            HardwareTest(DiscInfo);
            EXPECT_FALSE(LogFileExists());
            EXPECT_TRUE(drive->reads.empty());
            for (const uint16_t row : {kRowSize, kRowSequence, kRowRandom}) {
                EXPECT_GT(PixelsOnRow(row, kColorError), 20) << "row " << row;
            }
        } else {
            RunTest();
            EXPECT_TRUE(Logged("FOUND: " + std::to_string(c.sectors) + " SECTORS ON TEST DISK"));
            EXPECT_EQ(Log().back(), std::string(55, '\xC4'));
        }
    }
}

// The pixels of one colour in a result row, as (x, y) pairs.
std::set<std::pair<uint16_t, uint16_t>> ColourOnRow(uint16_t row, uint8_t colour) {
    MouseHide();
    std::set<std::pair<uint16_t, uint16_t>> pixels;
    for (uint16_t y = row; y < row + 10; ++y) {
        for (uint16_t x = kResultX; x < 530; ++x) {
            if (GetPixel(x, y) == colour) {
                pixels.emplace(x, y);
            }
        }
    }
    return pixels;
}

// A DVD or a BD must reach the radius of a CD's 302,000th sector (55.6 mm by the nominal
// spiral): a disc that ends there is refused with the CD's line for its own medium, one block
// more is tested. A CD keeps its designed threshold and line.
TEST_F(HwFixture, TheSmallestDiscIsOneThatReachesTheRadiusOfACdOf302000Sectors) {
    struct Case {
        pc::MediumKind kind;
        const char* mediumName;
    };
    const Case cases[] = {{pc::MediumKind::Cd, "CD"},
                          {pc::MediumKind::DvdSingle, "DVD"},
                          {pc::MediumKind::DvdDual, "DVD"},
                          {pc::MediumKind::BdSingle, "BD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediumName);
        const pc::MediumFacts& facts = pc::FactsOf(c.kind);
        const uint32_t smallest = SameRadiusSector(302000, pc::Medium{c.kind});
        if (c.kind != pc::MediumKind::Cd) {
            const double zoneSectors = static_cast<double>(facts.capacitySectors) / facts.layers;
            const double mm =
                std::sqrt(24.0 * 24.0 + smallest / zoneSectors * (58.0 * 58.0 - 576.0));
            EXPECT_NEAR(mm, pc::sim::RadiusAt(302000) * 1000, 0.1);
        } else {
            EXPECT_EQ(smallest, 302000u);
        }
        for (const uint32_t sectors : {smallest, smallest + facts.eccBlockSectors}) {
            SetUp();
            DiscInfo.Medium = pc::Medium{c.kind, pc::TrackPath::None, 0, sectors};
            DiscInfo.DiscSectors = sectors;
            drive->mediumSectors = sectors;
            if (sectors == smallest) {
                std::filesystem::remove(dir.path() / "hardtest.log");
                RunTest();  // with a key for the verdict, should the disc not be refused
                EXPECT_FALSE(LogFileExists());
                EXPECT_TRUE(drive->reads.empty());
                // The second line, against the same text drawn in an empty row of the window.
                auto shown = ColourOnRow(kRowSequence, kColorError);
                char line[64];
                std::snprintf(line, sizeof line, "REQUIRED %s %uMB (%u sec) OR", c.mediumName,
                              sectors / 500, sectors);
                constexpr uint16_t kEmptyRow = kRowCache + 2 * kRowPitch;
                ASSERT_TRUE(ColourOnRow(kEmptyRow, kColorError).empty());
                DrawColor = kColorError;
                TextOpaque = 0;
                PrintAt(kResultX, kEmptyRow, "%s", line);
                std::set<std::pair<uint16_t, uint16_t>> drawn;
                for (const auto& [x, y] : ColourOnRow(kEmptyRow, kColorError)) {
                    drawn.emplace(x, static_cast<uint16_t>(y - (kEmptyRow - kRowSequence)));
                }
                EXPECT_FALSE(shown.empty());
                EXPECT_EQ(shown, drawn) << line;
                if (c.kind == pc::MediumKind::Cd) {
                    EXPECT_STREQ(line, "REQUIRED CD 604MB (302000 sec) OR");
                }
            } else {
                RunTest();
                EXPECT_TRUE(Logged("FOUND: " + std::to_string(sectors) + " SECTORS ON TEST DISK"));
            }
            TearDown();
        }
    }
}

// Rates are whole on a DVD or a BD, where a drive may pass 65,535 KB/s: a drive that reads 64 KB
// in 0.34 ms is logged at its rate there, and stays at the 16-bit top on a CD. On every medium
// the outer edge's time of one step (EXT) is the pass time in the step's share: a drive that
// reads every request of the same size in the same time has EXT equal to INT.
TEST_F(HwFixture, RatesAndTheOuterStepTimeOnEveryMedium) {
    struct Case {
        pc::MediumKind kind;
        uint32_t runFactor;
    };
    const Case cases[] = {
        {pc::MediumKind::Cd, 1}, {pc::MediumKind::DvdSingle, 20}, {pc::MediumKind::BdSingle, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto sectors = static_cast<uint32_t>(pc::FactsOf(c.kind).capacitySectors);
        for (const bool fast : {true, false}) {
            SetUp();
            DiscInfo.Medium = pc::Medium{c.kind, pc::TrackPath::None, 0, sectors};
            DiscInfo.DiscSectors = sectors;
            drive->mediumSectors = sectors;
            if (fast) {
                drive->costNs = [](uint32_t, uint16_t n) { return 20'000 + n * uint64_t{10'000}; };
            }
            RunTest();
            const auto m = testing_support::ParseHardwareLog(
                testing_support::ReadFile(dir.path() / "hardtest.log"));
            const std::string base = Log()[Log().size() - 4];
            long ext = -1, intTime = -1, delay = -1;
            ASSERT_EQ(
                std::sscanf(base.c_str(), "SPINDLE ACCEL (BASE TIMING): EXT:%ld INT:%ld DELAY:%ld",
                            &ext, &intTime, &delay),
                3)
                << base;
            if (fast) {
                const uint16_t n = c.kind == pc::MediumKind::Cd ? 16 : 32;
                const uint32_t reads = 800 * c.runFactor / n;
                const double passHundredths = reads * (20'000 + n * 10'000.0) / 1e7;
                const int64_t limit = c.kind == pc::MediumKind::Cd ? 65535 : 0;
                EXPECT_TRUE(testing_support::RateRange(160000 * c.runFactor, passHundredths, limit)
                                .Holds(m.outerAvg))
                    << m.outerAvg;
                if (c.kind == pc::MediumKind::Cd) {
                    EXPECT_EQ(m.outerAvg, 65535);
                } else {
                    EXPECT_GT(m.outerAvg, 65535);
                }
            } else {
                EXPECT_GT(intTime, 5);
                EXPECT_NEAR(ext, intTime, 1) << base;
            }
            TearDown();
        }
    }
}

TEST_F(HwFixture, FallenReadDriverInTheDebugModeStartsEverySeriesAtSector16) {
    DebugMode = 2;
    DriverQuirk = kQuirkFallenRead;
    RunTest();
    uint32_t state = 1;
    EXPECT_EQ(drive->reads, ExpectedReads(16, ReferenceRandomSectors(16, state)));
    const auto log = Log();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[3], "WINDOWS-95 DRIVER BUG DETECTED! POSSIBLE FALSE RESULTS!");
    EXPECT_EQ(log[4], "FOUND: 333000 SECTORS ON TEST DISK");
}

TEST_F(HwFixture, DosWarningsInTheLog) {
    struct Case {
        uint8_t major, minor;
        const char* warning;
    };
    for (const Case& c : {Case{20, 30, "OS/2 MULTITASK DETECTED! POSSIBLE FALSE RESULTS!"},
                          Case{7, 0, "WINDOWS-95 (MSDOS 7.0) DETECTED! POSSIBLE FALSE RESULTS!"},
                          Case{7, 10, nullptr}}) {
        SCOPED_TRACE(c.major);
        std::filesystem::remove(dir.path() / "hardtest.log");
        DosMajor = c.major;
        DosMinor = c.minor;
        // A disc that fails at once keeps the run short: only the header matters here.
        drive->failCode = [](uint32_t, uint16_t) { return uint8_t{21}; };
        HardwareTest(DiscInfo);
        const auto log = Log();
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[3], c.warning != nullptr ? c.warning : "FOUND: 333000 SECTORS ON TEST DISK");
    }
}

TEST_F(HwFixture, ReadErrorInTheSequentialSeriesEndsTheTest) {
    drive->failCode = [](uint32_t lba, uint16_t) {
        return static_cast<uint8_t>(lba == 4000 ? 21 : 0);
    };
    HardwareTest(DiscInfo);
    EXPECT_EQ(Log().back(), "TEST FAILED: ERROR IN 4000 SECTOR, BAD DISK!");
    ASSERT_EQ(drive->reads.size(), 3u) << "sectors 0, 2,000 and 4,000, then nothing";
    EXPECT_EQ(drive->reads.back().first, 4000u);
    EXPECT_GT(PixelsOnRow(kRowSequence, kColorError), 50);
    EXPECT_EQ(PixelsOnRow(kRowRandom, kColorResult), 0) << "later rows stay empty";
}

TEST_F(HwFixture, ErrorInAGroupReportsItsFirstSector) {
    struct Case {
        const char* name;
        uint32_t badSector;
        const char* lastLog;
        uint16_t row;
    };
    const Case cases[] = {
        // The second group of spindle step 2 (sectors 320 to 383).
        {"spindle step", 330, "TEST FAILED: ERROR IN 320 SECTOR, BAD DISK!", kRowTransMin},
        {"outer pass", 295500, "TEST FAILED: ERROR IN 295496 SECTOR, BAD DISK!", kRowTransMax},
        {"64 KB cache step", 275020, "TEST FAILED: ERROR IN 275000 SECTOR, BAD DISK!",
         static_cast<uint16_t>(kRowCache + 3 * kRowPitch)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        const uint32_t bad = c.badSector;
        drive->failCode = [bad](uint32_t lba, uint16_t n) {
            return static_cast<uint8_t>(bad >= lba && bad < lba + n && n > 1 ? 21 : 0);
        };
        HardwareTest(DiscInfo);
        EXPECT_EQ(Log().back(), c.lastLog);
        EXPECT_GT(PixelsOnRow(c.row, kColorError), 50);
    }
}

TEST_F(HwFixture, BlockRequestFindings) {
    struct Case {
        const char* name;
        std::function<uint8_t(uint32_t, uint16_t)> fail;
        std::function<uint16_t(uint32_t, uint16_t)> delivered;
        std::vector<std::string> logged;  // between the seek lines and the outer passes
    };
    const auto none = [](uint32_t, uint16_t) { return uint8_t{0}; };
    const auto all = [](uint32_t, uint16_t n) { return n; };
    const auto block = [](uint32_t lba, uint16_t n) { return lba == 140000 && n >= 16; };
    const Case cases[] = {
        {"32 KB request fails",
         [=](uint32_t l, uint16_t n) {
             return static_cast<uint8_t>(block(l, n) && n == 16 ? 21 : 0);
         },
         all,
         {"CREATIVE BUG NOT FOUND."}},
        {"64 KB request fails",
         [=](uint32_t l, uint16_t n) {
             return static_cast<uint8_t>(block(l, n) && n == 32 ? 21 : 0);
         },
         all,
         {"CREATIVE BUG FOUND: 64K ERROR READING"}},
        {"64 KB request stops after 32 KB",
         none,
         [=](uint32_t l, uint16_t n) { return block(l, n) ? uint16_t{16} : n; },
         {"CREATIVE BUG FOUND: 64K SHORT READING"}},
        {"success with nothing written",
         none,
         [=](uint32_t l, uint16_t n) { return block(l, n) ? uint16_t{0} : n; },
         {"HARD BUG FOUND: 32K-BLOCK NOT READED", "CREATIVE BUG FOUND: 64K NOT READED"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        drive->failCode = c.fail;
        drive->delivered = c.delivered;
        RunTest();
        const auto log = Log();
        const auto seek = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("TRUE RANDOM SEEK", 0) == 0;
        });
        ASSERT_NE(seek, log.end());
        const std::vector<std::string> between(seek + 1, seek + 1 + c.logged.size());
        EXPECT_EQ(between, c.logged);
        EXPECT_EQ(log.back(), std::string(55, '\xC4')) << "the test goes on to the end";
    }
    // The failed 32 KB request leaves the red in force: the 64 KB row is red too. (A failure
    // in the outer pass ends the test with the window still on the screen.)
    drive->failCode = [=](uint32_t l, uint16_t n) {
        return static_cast<uint8_t>((block(l, n) && n == 16) || l == 295016 ? 21 : 0);
    };
    drive->delivered = all;
    HardwareTest(DiscInfo);
    EXPECT_GT(PixelsOnRow(kRowRead32, kColorError), 50);
    EXPECT_GT(PixelsOnRow(kRowRead64, kColorError), 50);
}

TEST_F(HwFixture, HeadFaults) {
    struct Case {
        const char* name;
        uint32_t declared, medium;
        bool fakeRead;
        uint16_t unstable;
        uint32_t probe;
        const char* logged;  // nullptr: neither fault
    };
    const Case cases[] = {
        {"healthy drive", 333000, 333150, false, 0, 360000, nullptr},
        {"fake read", 333000, 333150, true, 0, 360000, "ACER BUG-2 (FAKE READ) FOUND!"},
        {"unstable head", 333000, 333150, false, 1, 360000, "ACER BUG-1 (UNSTABLE HEAD) FOUND!"},
        // A 90-minute disc holds data at 360,000: the probe goes beyond its declared end.
        {"90-minute disc", 405000, 405150, false, 0, 432000, nullptr},
        {"99-minute disc, fake read", 445500, 445650, true, 0, 472500,
         "ACER BUG-2 (FAKE READ) FOUND!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        drive->reads.clear();
        DiscInfo.DiscSectors = c.declared;
        drive->mediumSectors = c.medium;
        drive->fakeRead = c.fakeRead;
        drive->unstableAfterProbe = c.unstable;
        RunTest();
        const auto probe = std::find(drive->reads.begin(), drive->reads.end(),
                                     std::pair<uint32_t, uint16_t>{c.probe, 1});
        EXPECT_NE(probe, drive->reads.end()) << "probe at " << c.probe;
        for (const char* fault :
             {"ACER BUG-1 (UNSTABLE HEAD) FOUND!", "ACER BUG-2 (FAKE READ) FOUND!"}) {
            EXPECT_EQ(Logged(fault), c.logged != nullptr && std::string(fault) == c.logged)
                << fault;
        }
    }
    EXPECT_EQ(FakeReadProbeSector(0xFFFFFFF0u), 0xFFFFFFFFu) << "no wrap past the 32-bit end";
}

TEST_F(HwFixture, RandomSeriesContinuesWithinARunAndRepeatsAcrossRuns) {
    const auto randomReads = [&] {
        EXPECT_GE(drive->reads.size(), 200u);
        if (drive->reads.size() < 200) {
            return std::vector<std::pair<uint32_t, uint16_t>>{};
        }
        return std::vector<std::pair<uint32_t, uint16_t>>(drive->reads.begin() + 150,
                                                          drive->reads.begin() + 200);
    };
    RunTest();
    const auto first = randomReads();
    drive->reads.clear();
    RunTest();
    const auto second = randomReads();
    ResetRandom();  // as a new run of the program starts
    drive->reads.clear();
    RunTest();
    EXPECT_EQ(randomReads(), first);
    EXPECT_NE(second, first);
}

TEST_F(HwFixture, CacheRule) {
    struct Case {
        const char* name;
        uint16_t outer;
        uint16_t rates[6];
        const char* logged;
    };
    const Case cases[] = {
        {"64 KB fastest at outer + 51",
         1000,
         {600, 700, 900, 1051, 1000, 400},
         "FOUND CACHE SIZE: 64 Kb"},
        {"fastest at outer + 50",
         1000,
         {600, 700, 900, 1050, 1000, 400},
         "INTERNAL/EXTERNAL CACHE NOT FOUND!"},
        // Rates the clock cannot tell apart: both blocks came from the buffer.
        {"equal rates keep the larger size",
         1000,
         {600, 700, 1200, 1200, 1200, 400},
         "FOUND CACHE SIZE: 128 Kb"},
        {"64 KB one clock step slower than 32 KB",
         1000,
         {2500, 4000, 8000, 7272, 4210, 4848},
         "FOUND CACHE SIZE: 64 Kb"},
        {"64 KB two clock steps slower than 32 KB",
         1000,
         {2500, 4000, 8000, 6153, 4210, 4848},
         "FOUND CACHE SIZE: 32 Kb"},
        {"256 KB fastest", 1000, {600, 700, 900, 1000, 1100, 1400}, "FOUND CACHE SIZE: 256 Kb"},
        {"every rate 0", 0, {0, 0, 0, 0, 0, 0}, "INTERNAL/EXTERNAL CACHE NOT FOUND!"},
        {"no wrap near the top",
         65500,
         {0, 0, 0, 0, 0, 65535},
         "INTERNAL/EXTERNAL CACHE NOT FOUND!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        HwResults = HwTestResults{};
        HwResults.OuterRateAvg = c.outer;
        std::copy(c.rates, c.rates + 6, HwResults.CacheRate);
        // Each rate's series time: the longest that gives it (10,000 / 2,500 = 4 ticks).
        const uint32_t numerators[6] = {10000, 20000, 40000, 80000, 160000, 320000};
        for (int k = 0; k < 6; ++k) {
            HwResults.CacheTicks[k] =
                static_cast<uint16_t>(c.rates[k] == 0 ? 0 : numerators[k] / c.rates[k]);
        }
        ReportCache();
        EXPECT_EQ(Log().back(), c.logged);
    }
}

// A drive timed to the clock's steps, so that the program measures exactly the series times
// the test chooses: three outer passes of passTicks and a 64 KB cache step of cacheTicks, the
// other cache steps slow.
struct CacheDriveCase {
    const char* name;
    uint32_t passTicks, cacheTicks;
    uint16_t outerAvg, rate64;
    const char* logged;
};

TEST_F(HwFixture, CacheOfADriveAtTheMargin) {
    const CacheDriveCase cases[] = {
        // 160,000 / 80 = 2,000; 80,000 / 39 = 2,051 = 2,000 + 51.
        {"64 KB reads at outer + 51", 80, 39, 2000, 2051, "FOUND CACHE SIZE: 64 Kb"},
        // 160,000 / 99 = 1,616; 80,000 / 48 = 1,666 = 1,616 + 50.
        {"64 KB reads at outer + 50", 99, 48, 1616, 1666, "INTERNAL/EXTERNAL CACHE NOT FOUND!"},
    };
    for (const CacheDriveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        drive->costNs = [](uint32_t lba, uint16_t n) {
            const bool otherCache = lba >= 265000 && lba < 295000 && (lba < 275000 || lba > 275016);
            return otherCache ? 40 * kNsPerMs : kNsPerMs + n * kNsPerMs / 2;
        };
        uint32_t start = 0;
        int read32 = 0, read64 = 0;
        // Just past a step of the clock, so the program's next clock read gives the same value.
        const auto alignToStep = [](pc::Clock& clock) {
            const uint32_t now = ClockTicks();
            while (ClockTicks() == now) {
                clock.Wait(kNsPerMs / 10);
            }
            return ClockTicks();
        };
        const auto waitUntil = [](pc::Clock& clock, uint32_t ticks) {
            while (ClockTicks() < ticks) {
                clock.Wait(kNsPerMs / 10);
            }
        };
        drive->after = [&](uint32_t lba, uint16_t n, pc::Clock& clock) {
            if (lba == 295000 && n == 1) {
                start = alignToStep(clock);
            } else if (lba == 295800 && n == 16) {
                waitUntil(clock, start + c.passTicks);
            } else if (lba == 280000 && n == 16 && ++read32 == 12) {
                start = alignToStep(clock);
            } else if (lba == 275016 && ++read64 == 12) {
                waitUntil(clock, start + c.cacheTicks);
            }
        };
        RunTest();
        EXPECT_EQ(HwResults.OuterRateAvg, c.outerAvg);
        EXPECT_EQ(HwResults.CacheRate[3], c.rate64);
        for (const int other : {0, 1, 2, 4, 5}) {
            EXPECT_LT(HwResults.CacheRate[other], c.rate64) << "the 64 KB step is the fastest";
        }
        EXPECT_TRUE(Logged(c.logged));
    }
}

TEST_F(HwFixture, VerdictMatrix) {
    struct Case {
        const char* name;
        uint16_t seekBack, outer;
        uint16_t first2[2], last3[3];
        const char* sync;
        const char* mechanic;
        uint16_t steps3to8[6] = {};
    };
    const char* found = "ADVANCED SYNCHRO DECODER FEATURE FOUND!";
    const char* high = "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE";
    const char* low = "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE";
    const char* notFound = "ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED.";
    const Case cases[] = {
        {"80 < 81",
         20,
         3000,
         {40, 40},
         {27, 27, 27},
         found,
         "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE"},
        {"80 = 80",
         20,
         3000,
         {40, 40},
         {28, 26, 26},
         found,
         "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE"},
        {"delay of 100",
         100,
         3000,
         {40, 40},
         {27, 27, 27},
         notFound,
         "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE"},
        {"rate of 500",
         20,
         500,
         {40, 40},
         {27, 27, 27},
         notFound,
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE"},
        {"slow and far",
         150,
         300,
         {40, 40},
         {27, 27, 27},
         notFound,
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE"},
        // A spindle still speeding up through the last steps is not at speed there: LA
        // whatever the first steps say, once the fall reaches 3 ticks and 5% of the last three.
        {"still falling: 63 - 60 = 3, 5% of 60",
         20,
         3000,
         {20, 20},
         {20, 20, 20},
         found,
         low,
         {0, 0, 0, 21, 21, 21}},
        {"falling by 3, under 5% of 62",
         20,
         3000,
         {20, 20},
         {21, 21, 20},
         found,
         high,
         {0, 0, 0, 22, 22, 21}},
        {"falling by 2: clock jitter",
         20,
         3000,
         {15, 15},
         {14, 13, 13},
         found,
         high,
         {14, 14, 14, 14, 14, 14}},
        {"rising at the end",
         20,
         3000,
         {20, 20},
         {30, 30, 30},
         found,
         high,
         {20, 20, 20, 20, 20, 20}},
        // So slow that three steps barely differ: the fall from steps 3-5 shows it.
        {"falling from steps 3-5: 88 - 81 = 7",
         20,
         3000,
         {30, 30},
         {27, 27, 27},
         found,
         low,
         {30, 29, 29, 28, 28, 28}},
        {"falling from steps 3-5 by 2",
         20,
         3000,
         {30, 30},
         {27, 27, 27},
         found,
         high,
         {28, 28, 27, 27, 28, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hardtest.log");
        HwResults = HwTestResults{};
        std::copy(c.steps3to8, c.steps3to8 + 6, HwResults.StepAvg + 3);
        HwResults.SeekBackAvg = c.seekBack;
        HwResults.OuterRateAvg = c.outer;
        HwResults.StepAvg[0] = c.first2[0];
        HwResults.StepAvg[1] = c.first2[1];
        std::copy(c.last3, c.last3 + 3, HwResults.StepAvg + 9);
        machine.keyboard().Push(13);
        Verdict();
        const auto log = Log();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], c.sync);
        EXPECT_EQ(log[1], c.mechanic);
        EXPECT_EQ(log[2], std::string(55, '\xC4'));
    }
}

TEST_F(HwFixture, SpindleEvaluationDropsEveryRemainder) {
    HwTestResults& h = HwResults;
    h = HwTestResults{};
    for (int k = 0; k < 12; ++k) {
        h.StepTime[k][0] = static_cast<uint16_t>(30 - k);
        h.StepTime[k][1] = static_cast<uint16_t>(31 - k);
        h.StepTime[k][2] = static_cast<uint16_t>(33 - k);
    }
    const uint16_t seekBack[3] = {40, 41, 43};
    const uint16_t passes[3] = {100, 101, 102};
    std::copy(seekBack, seekBack + 3, h.SeekBackTime);
    std::copy(passes, passes + 3, h.OuterPassTime);
    SpindleEvaluation();
    // Step k averages (94 - 3k) / 3 = 31 - k; steps 6 to 11 sum to 135, / 6 = 22;
    // (303 x 4) / 75 = 16; (124) / 3 = 41.
    const auto log = Log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "SPINDLE ACCEL(1): 30 29 28 27 26 25 24 23 22 21 20 19 (40)");
    EXPECT_EQ(log[2], "SPINDLE ACCEL(3): 33 32 31 30 29 28 27 26 25 24 23 22 (43)");
    EXPECT_EQ(log[3], "SPINDLE ACCEL(A): 31 30 29 28 27 26 25 24 23 22 21 20 (41)");
    EXPECT_EQ(log[4], "SPINDLE ACCEL (BASE TIMING): EXT:16 INT:22 DELAY:41");
}

// A drive that answers in no time at all: every rate is a lower bound, nothing divides by
// zero, and the graph stays inside its window.
TEST_F(HwFixture, InstantDriveShowsLowerBoundsAndAClippedGraph) {
    drive->costNs = [](uint32_t, uint16_t) { return uint64_t{0}; };
    RunTest();
    EXPECT_TRUE(Logged("MAXIMAL RADIUS TRACK: PASS 1 TRANSFER >65535 Kb/s"));
    EXPECT_TRUE(Logged("READ-BACK TRANSFER >65535 Kb/s"));
    EXPECT_TRUE(Logged("SPINDLE ACCEL (BASE TIMING): EXT:0 INT:0 DELAY:0"));
    EXPECT_EQ(Log().back(), std::string(55, '\xC4'));
}

TEST_F(HwFixture, GraphStaysInsideItsWindow) {
    // The outer edge reads ten times faster than the start: av.ext lies far above the window.
    drive->costNs = [](uint32_t lba, uint16_t n) {
        return lba >= 295000 ? n * kNsPerMs / 10 : n * kNsPerMs;
    };
    RunTest();
    MouseHide();
    std::vector<uint8_t> graph(640 * 480);
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            graph[y * 640 + x] = GetPixel(x, y);
        }
    }
    DrawTestScreen();
    MouseHide();
    DrawColor = 112;
    TextBackColor = 223;
    DrawWindow(105, 80, 430, 288, "CD SPINDLE ACCELERATION");
    int outside = 0, curve = 0;
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            const bool inBody = x >= 105 && x < 535 && y >= 80 && y < 368;
            if (!inBody) {
                outside += graph[y * 640 + x] != GetPixel(x, y);
            } else {
                curve += graph[y * 640 + x] == 144;
            }
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(curve, 300) << "the curve is drawn";
}

}  // namespace
