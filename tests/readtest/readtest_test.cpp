// The read test's library: the sector map against a plain per-sector oracle, the map file
// against the rescue tools' own reader, and the reading phases against the simulated drive's
// ground truth and its own record of requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cd/simulated_drive.h"
#include "readtest/analysis.h"
#include "readtest/map_file.h"
#include "readtest/map_tools.h"
#include "readtest/read_test.h"
#include "readtest/sector_map.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using readtest::Area;
using readtest::SectorMap;
using readtest::SectorState;

// The map's runs expanded to one state per sector.
std::vector<SectorState> Expand(const SectorMap& map) {
    std::vector<SectorState> states;
    for (const Area& area : map.Areas()) {
        states.insert(states.end(), area.count, area.state);
    }
    return states;
}

TEST(SectorMap, FollowsAPlainArrayOfStatesAndKeepsNoTwoNeighbouringRunsAlike) {
    constexpr uint64_t kSectors = 97;
    SectorMap map(kSectors);
    std::vector<SectorState> oracle(kSectors, SectorState::NonTried);
    uint64_t seed = 12345;
    auto next = [&seed](uint64_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % below;
    };
    for (int i = 0; i < 2000; ++i) {
        const uint64_t first = next(kSectors + 3);
        const uint64_t count = next(12);
        const SectorState state = readtest::kSectorStates[next(5)];
        map.Set(first, count, state);
        for (uint64_t s = first; s < first + count && s < kSectors; ++s) {
            oracle[s] = state;
        }
        ASSERT_EQ(Expand(map), oracle) << "after Set(" << first << ", " << count << ")";
        const std::vector<Area> areas = map.Areas();
        for (size_t a = 1; a < areas.size(); ++a) {
            ASSERT_NE(areas[a].state, areas[a - 1].state);
        }
        for (const SectorState counted : readtest::kSectorStates) {
            ASSERT_EQ(map.Count(counted),
                      static_cast<uint64_t>(std::count(oracle.begin(), oracle.end(), counted)));
        }
        const uint64_t probe = next(kSectors);
        ASSERT_EQ(map.At(probe), oracle[probe]);
        // The first area of the state at or after probe, found by walking the oracle.
        const std::optional<Area> found = map.FindFrom(probe, state);
        uint64_t s = probe;
        while (s < kSectors && oracle[s] != state) {
            ++s;
        }
        if (s == kSectors) {
            ASSERT_FALSE(found);
        } else {
            uint64_t e = s;
            while (e < kSectors && oracle[e] == state) {
                ++e;
            }
            ASSERT_TRUE(found);
            ASSERT_EQ(*found, (Area{s, e - s, state}));
        }
    }
    // A disc found longer than it seemed: the new sectors are counted as not tried.
    const uint64_t nonTried = map.Count(SectorState::NonTried);
    map.Grow(kSectors + 10);
    EXPECT_EQ(map.Count(SectorState::NonTried), nonTried + 10);
}

TEST(MapFile, ReadsBackWhatItWritesAndRefusesBrokenMaps) {
    SectorMap map(100);
    map.Set(0, 10, SectorState::Finished);
    map.Set(10, 1, SectorState::Bad);
    map.Set(20, 5, SectorState::NonTrimmed);
    map.Set(30, 2, SectorState::NonScraped);
    const std::string text = readtest::FormatMap(map, {0x5000, '*', 1}, "test");
    const readtest::MapRead back = readtest::ParseMap(text, 100);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.map.Areas(), map.Areas());
    EXPECT_EQ(back.position.currentPos, 0x5000u);
    EXPECT_EQ(back.position.status, '*');

    // A map of the rescue tools without the pass column, in decimal, ending early.
    const readtest::MapRead theirs = readtest::ParseMap("# x\n0 ?\n0 4096 +\n4096 2048 -\n", 10);
    ASSERT_EQ(theirs.error, "");
    EXPECT_EQ(theirs.map.Areas(), (std::vector<Area>{{0, 2, SectorState::Finished},
                                                     {2, 1, SectorState::Bad},
                                                     {3, 7, SectorState::NonTried}}));

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: no current position and status"},
        {"0x0 x 1\n", "line 1: the current status is not one of ?*/-FG+"},
        {"0x0 + 1\n0x800 0x800 +\n", "line 2: the area does not start where the one before ends"},
        {"0x0 + 1\n0x0 0x200 +\n", "line 2: the area is not of whole 2048-byte sectors"},
        {"0x0 + 1\n0x0 0x0 +\n", "line 2: the area is empty"},
        {"0x0 + 1\n0x0 0x800 F\n", "line 2: the status is not one of ?*/-+"},
        {"0x0 + 1\n0x0 0xg00 +\n", "line 2: the position or the size is not a number"},
        {"0x0 + 1\n0x0 0xFFFFFFFFFFFFFFFFF +\n",
         "line 2: the position or the size is not a number"},
        {"0x0 + 1\n0x0 0x800\n", "line 2: expected an area: position, size and status"},
        {"0x0 + 1\n0x0 0x80000000800 +\n",
         "line 2: the area ends beyond the largest disc a sector number reaches"},
    };
    for (const Case& c : cases) {
        const readtest::MapRead read = readtest::ParseMap(c.text, 10);
        EXPECT_EQ(read.error, c.error) << c.text;
        EXPECT_EQ(read.map.Sectors(), 10u) << c.text;
    }
}

TEST(MapFile, TheRescueToolsReadItWithTheSameTotals) {
    if (!testing_support::HaveProgram("ddrescuelog")) {
        GTEST_SKIP() << "ddrescuelog (Debian gddrescue) is not installed";
    }
    testing_support::TempDir dir;
    SectorMap map(1000);
    map.Set(0, 500, SectorState::Finished);
    map.Set(3, 1, SectorState::Bad);
    map.Set(700, 64, SectorState::NonTrimmed);
    map.Set(800, 2, SectorState::NonScraped);
    map.Set(999, 1, SectorState::Bad);
    const auto path = dir / "m.map";
    ASSERT_EQ(readtest::SaveMapFile(path.string(), readtest::FormatMap(map, {0, '?', 1}, "test")),
              "");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
    std::string ours;
    for (const SectorState state : readtest::kSectorStates) {
        ours += std::string(1, static_cast<char>(state)) + " " + std::to_string(map.Count(state)) +
                " " + std::to_string(map.AreaCount(state)) + "\n";
    }
    EXPECT_EQ(testing_support::ToolTotals(path), ours);
    const testing_support::ProcessResult bad =
        testing_support::RunProcess("ddrescuelog", {"-b2048", "-l-", path.string()}, dir.path());
    EXPECT_EQ(bad.out, "3\n999\n");
}

// A simulated 52x drive with its own synthetic disc of sectors sectors.
std::unique_ptr<pc::SimulatedDrive> Drive(uint32_t sectors,
                                          std::vector<pc::SimErrorZone> errors = {},
                                          const std::string& preset = "52x") {
    pc::SimProfile profile;
    EXPECT_TRUE(pc::FindSimPreset(preset, profile));
    profile.disc.sectors = sectors;
    profile.disc.postGapSectors = 0;
    profile.errorZones = std::move(errors);
    profile.slowZones.clear();
    return std::make_unique<pc::SimulatedDrive>(profile, nullptr);
}

// Every request the drive served, from its own trace: sector and count.
struct TracedRead {
    uint64_t sector = 0;
    uint64_t count = 0;
};
std::vector<TracedRead> TraceRows(std::FILE* trace) {
    std::rewind(trace);
    std::vector<TracedRead> rows;
    char line[512];
    bool header = true;
    while (std::fgets(line, sizeof line, trace) != nullptr) {
        if (header) {
            header = false;
            continue;
        }
        double time = 0;
        char request[16] = {};
        unsigned long long sector = 0;
        unsigned long long count = 0;
        if (std::sscanf(line, "%lf,%15[^,],%llu,%llu", &time, request, &sector, &count) == 4) {
            rows.push_back({sector, count});
        }
    }
    return rows;
}

TEST(ReadTest, FindsExactlyTheDrivesBadSectorsAtTheStartTheMiddleAndTheEnd) {
    constexpr uint32_t kSectors = 20'000;
    const std::vector<pc::SimErrorZone> zones = {{0, 1}, {9'990, 7}, {kSectors - 1, 1}};
    auto drive = Drive(kSectors, zones);
    ASSERT_EQ(drive->MediumSectors(), kSectors);
    pc::VirtualClock clock;
    SectorMap map(kSectors);
    readtest::ReadTest test(*drive, clock, map, readtest::OptionsFor(drive->DiscMedium(), 64, 1, 0),
                            nullptr);
    const readtest::ReadSummary summary = test.Run();
    EXPECT_EQ(summary.end, readtest::ReadEnd::Finished);
    EXPECT_EQ(test.Position().status, '+');
    std::vector<SectorState> truth(kSectors, SectorState::Finished);
    for (const pc::SimErrorZone& zone : zones) {
        for (uint32_t s = zone.firstSector; s < zone.firstSector + zone.sectorCount; ++s) {
            truth[s] = SectorState::Bad;
        }
    }
    EXPECT_EQ(Expand(map), truth);
    // The clock moved by the drive's own time of every request.
    EXPECT_EQ(summary.endNs - summary.startNs, clock.NowNs());
}

TEST(ReadTest, ADvdsBadSectorsAreWholeBlocksAndItsRequestsWholeBlocksToo) {
    constexpr uint32_t kSectors = 8'000;
    auto drive = Drive(kSectors, {{4'100, 3}}, "dvd-16x");
    ASSERT_EQ(drive->EccBlockSectors(), 16u);
    pc::VirtualClock clock;
    SectorMap map(kSectors);
    const readtest::ReadOptions options = readtest::OptionsFor(drive->DiscMedium(), 40, 1, 0);
    EXPECT_EQ(options.requestSectors, 32u);  // 40 KB up to two whole blocks
    std::FILE* trace = std::tmpfile();
    drive->SetTrace(trace);
    readtest::ReadTest test(*drive, clock, map, options, nullptr);
    test.Run();
    drive->SetTrace(nullptr);
    EXPECT_EQ(map.Areas(), (std::vector<Area>{{0, 4'096, SectorState::Finished},
                                              {4'096, 16, SectorState::Bad},
                                              {4'112, kSectors - 4'112, SectorState::Finished}}));
    for (const TracedRead& row : TraceRows(trace)) {
        EXPECT_EQ(row.sector % 16, 0u);
        EXPECT_EQ(row.count % 16, 0u);
    }
    std::fclose(trace);
}

TEST(ReadTest, SkipsPastALongBadZoneAndComesBackToItAfterTheFirstPass) {
    constexpr uint32_t kSectors = 40'000;
    const std::vector<pc::SimErrorZone> zones = {{10'000, 3'000}};
    auto drive = Drive(kSectors, zones);
    pc::VirtualClock clock;
    SectorMap map(kSectors);
    struct Phases : readtest::ReadEvents {
        std::vector<std::pair<readtest::ReadPhase, uint64_t>> firstSectors;
        uint64_t copyRequestsInZone = 0;
        void RequestDone(const readtest::ReadRequest& r, const SectorMap&) override {
            if (firstSectors.empty() || firstSectors.back().first != r.phase) {
                firstSectors.push_back({r.phase, r.sector});
            }
            if (r.phase == readtest::ReadPhase::Copy && r.sector >= 10'000 && r.sector < 13'000) {
                ++copyRequestsInZone;
            }
        }
    } phases;
    readtest::ReadTest test(*drive, clock, map, readtest::OptionsFor(drive->DiscMedium(), 64, 0, 0),
                            &phases);
    test.Run();
    // Two failed requests, then skips of 128, 256, 400 (a hundredth of the disc), ... sectors.
    EXPECT_LT(phases.copyRequestsInZone, 20u);
    ASSERT_GE(phases.firstSectors.size(), 4u);
    EXPECT_EQ(phases.firstSectors[0].first, readtest::ReadPhase::Copy);
    EXPECT_EQ(phases.firstSectors[1].first, readtest::ReadPhase::CopySkipped);
    EXPECT_EQ(phases.firstSectors[2].first, readtest::ReadPhase::Trim);
    EXPECT_EQ(phases.firstSectors[3].first, readtest::ReadPhase::Scrape);
    EXPECT_EQ(map.Areas(), (std::vector<Area>{{0, 10'000, SectorState::Finished},
                                              {10'000, 3'000, SectorState::Bad},
                                              {13'000, kSectors - 13'000, SectorState::Finished}}));
}

TEST(ReadTest, StoppedByItsTimeBoundAndGoneOnFromItsMapReadsEverySectorOnce) {
    constexpr uint32_t kSectors = 12'000;
    auto drive = Drive(kSectors);
    std::FILE* trace = std::tmpfile();
    drive->SetTrace(trace);
    pc::VirtualClock clock;
    SectorMap map(kSectors);
    const pc::Medium medium = drive->DiscMedium();
    readtest::ReadTest first(*drive, clock, map,
                             readtest::OptionsFor(medium, 64, 1, 2 * pc::kNsPerSecond), nullptr);
    EXPECT_EQ(first.Run().end, readtest::ReadEnd::MaxTime);
    const uint64_t done = map.Count(SectorState::Finished);
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, kSectors);
    const readtest::MapRead back =
        readtest::ParseMap(readtest::FormatMap(map, first.Position(), "stopped"), kSectors);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.position.status, '?');
    SectorMap again = back.map;
    readtest::ReadTest second(*drive, clock, again, readtest::OptionsFor(medium, 64, 1, 0),
                              nullptr);
    EXPECT_EQ(second.Run().end, readtest::ReadEnd::Finished);
    drive->SetTrace(nullptr);
    EXPECT_EQ(again.Count(SectorState::Finished), kSectors);
    std::vector<int> reads(kSectors, 0);
    for (const TracedRead& row : TraceRows(trace)) {
        for (uint64_t s = row.sector; s < row.sector + row.count; ++s) {
            ++reads.at(s);
        }
    }
    std::fclose(trace);
    EXPECT_EQ(reads, std::vector<int>(kSectors, 1));
}

// A whole read over drive with the analysis fed its requests, and the copying passes'
// requests in which the drive's own trace shows the retries of marginal sectors.
struct AnalysedRead {
    std::unique_ptr<readtest::RequestAnalysis> analysis;
    std::vector<TracedRead> tracedSlow;
    uint32_t requestSectors = 0;
    uint64_t endNs = 0;  // the run's end on the machine's clock
};
AnalysedRead ReadAndAnalyse(pc::SimulatedDrive& drive, uint32_t requestKb = 64) {
    std::FILE* trace = std::tmpfile();
    drive.SetTrace(trace);
    pc::VirtualClock clock;
    SectorMap map(drive.MediumSectors());
    AnalysedRead out;
    out.analysis =
        std::make_unique<readtest::RequestAnalysis>(drive.DiscMedium(), drive.MediumSectors());
    struct Feed : readtest::ReadEvents {
        readtest::RequestAnalysis* analysis = nullptr;
        std::vector<bool> copying;  // per request of the run
        void RequestDone(const readtest::ReadRequest& r, const SectorMap&) override {
            analysis->Add(r);
            copying.push_back(r.phase == readtest::ReadPhase::Copy ||
                              r.phase == readtest::ReadPhase::CopySkipped);
        }
    } feed;
    feed.analysis = out.analysis.get();
    const readtest::ReadOptions options = readtest::OptionsFor(drive.DiscMedium(), requestKb, 1, 0);
    out.requestSectors = options.requestSectors;
    readtest::ReadTest test(drive, clock, map, options, &feed);
    test.Run();
    out.analysis->Finish();
    out.endNs = clock.NowNs();
    drive.SetTrace(nullptr);
    std::rewind(trace);
    char line[512];
    size_t row = 0;
    EXPECT_NE(std::fgets(line, sizeof line, trace), nullptr);  // the header
    while (std::fgets(line, sizeof line, trace) != nullptr) {
        // time_ms,request,sector,count,result,duration,command,seek,spindle,latency,transfer,
        // buffer,retry_ms
        unsigned long long sector = 0;
        unsigned long long count = 0;
        unsigned result = 0;
        double parts[8] = {};
        const int fields =
            std::sscanf(line, "%*f,%*[^,],%llu,%llu,%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &sector,
                        &count, &result, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                        &parts[5], &parts[6], &parts[7]);
        EXPECT_EQ(fields, 11) << line;
        // A request whose time holds a seek or the spindle's change is not judged: its
        // retries hide in it.
        const bool plain = parts[2] == 0 && parts[3] == 0;
        if (row < feed.copying.size() && feed.copying[row] && result == 0 && plain &&
            parts[7] > 0) {
            out.tracedSlow.push_back({sector, count});
        }
        ++row;
    }
    EXPECT_EQ(row, feed.copying.size());
    std::fclose(trace);
    return out;
}

// Each of the profile's slow zones comes out as one zone that holds every request the drive
// retried in it, and no zone lies beyond a true one by more than a request, or by what the
// drive reads while it holds its lower speed after the zone.
void ExpectZonesCoverTheDrivesOwn(const pc::SimProfile& profile, const AnalysedRead& read) {
    const std::vector<readtest::SlowZone>& zones = read.analysis->SlowZones();
    ASSERT_FALSE(read.tracedSlow.empty());
    for (const TracedRead& slow : read.tracedSlow) {
        const bool covered = std::any_of(zones.begin(), zones.end(), [&](const auto& zone) {
            return zone.first <= slow.sector && slow.sector + slow.count <= zone.first + zone.count;
        });
        EXPECT_TRUE(covered) << "the drive retried sectors " << slow.sector << "+" << slow.count
                             << " outside every zone found";
    }
    ASSERT_EQ(zones.size(), profile.slowZones.size());
    for (size_t i = 0; i < zones.size(); ++i) {
        const pc::SimSlowZone& truth = profile.slowZones[i];
        // Sectors the drive reads while it holds its lower speed (sectors per second at 1x).
        const uint64_t held = static_cast<uint64_t>(truth.holdSpeed * 75.0 *
                                                    static_cast<double>(truth.holdMs) / 1000.0);
        EXPECT_LE(zones[i].first, uint64_t{truth.firstSector} + read.requestSectors) << i;
        EXPECT_GE(zones[i].first + read.requestSectors, truth.firstSector) << i;
        EXPECT_LE(zones[i].first + zones[i].count,
                  uint64_t{truth.firstSector} + truth.sectorCount + held + 2 * read.requestSectors)
            << i;
        EXPECT_GE(zones[i].first + zones[i].count, uint64_t{truth.firstSector} + truth.sectorCount)
            << i;
    }
}

TEST(Analysis, FindsTheDrivesSlowZonesAndNothingElse) {
    constexpr uint32_t kSectors = 60'000;
    pc::SimProfile profile;
    ASSERT_TRUE(pc::FindSimPreset("52x", profile));
    profile.disc.sectors = kSectors;
    profile.disc.postGapSectors = 0;
    profile.errorZones.clear();
    profile.slowZones = {{20'000, 40, 200, 300, 0, 0}, {45'000, 200, 100, 200, 0, 0}};
    pc::SimulatedDrive drive(profile, nullptr);
    const AnalysedRead read = ReadAndAnalyse(drive);
    ExpectZonesCoverTheDrivesOwn(profile, read);
    const readtest::RequestAnalysis& analysis = *read.analysis;
    for (const readtest::SlowZone& zone : analysis.SlowZones()) {
        EXPECT_LT(zone.BytesPerSecond(), zone.expectedBytesPerSecond / 2);
    }
    const readtest::Histogram& h = analysis.Histo();
    EXPECT_EQ(h.failed, 0u);
    EXPECT_GT(h.slower, 0u);  // the marginal sectors' retries of 100 ms and more
    EXPECT_GT(h.oneRevolution, h.slower + h.fewRevolutions);
    // On a CAV drive the outer part reads faster than the inner.
    EXPECT_GT(analysis.OuterBytesPerSecond(), analysis.InnerBytesPerSecond());

    // Small discs, whose twentieth is less than a few requests: a zone of a few requests,
    // and one of eleven (in which the middle requests were once judged against the slow ones
    // around them and the zone came out as its two ends).
    for (const auto& [sectors, zone] :
         {std::pair{4'000u, pc::SimSlowZone{2'000, 100, 100, 200, 0, 0}},
          std::pair{3'000u, pc::SimSlowZone{600, 320, 300, 300, 0, 0}}}) {
        SCOPED_TRACE(zone.sectorCount);
        profile.disc.sectors = sectors;
        profile.slowZones = {zone};
        pc::SimulatedDrive small(profile, nullptr);
        ExpectZonesCoverTheDrivesOwn(profile, ReadAndAnalyse(small));
    }
}

TEST(Analysis, ASlowZoneLongerThanTheJudgingWindowComesOutWholeOnTheDemoAndOnADvd) {
    pc::SimProfile demo;
    ASSERT_TRUE(pc::FindSimPreset("demo", demo));
    {
        SCOPED_TRACE("demo");
        pc::SimulatedDrive drive(demo, nullptr);
        ExpectZonesCoverTheDrivesOwn(demo, ReadAndAnalyse(drive));
    }
    {
        // Requests of one sector: the first that reads after the bad zone waits for its sector
        // to come round again after the failure, many times its own transfer.
        SCOPED_TRACE("demo, 2 KB requests");
        pc::SimulatedDrive drive(demo, nullptr);
        ExpectZonesCoverTheDrivesOwn(demo, ReadAndAnalyse(drive, 2));
    }
    // A 16x DVD: zones at the very start, of 2% of the disc, and short, none held.
    pc::SimProfile dvd;
    ASSERT_TRUE(pc::FindSimPreset("dvd-16x", dvd));
    dvd.disc.sectors = 400'000;
    dvd.errorZones.clear();
    dvd.slowZones = {
        {0, 3'000, 60, 120, 0, 0}, {150'000, 8'000, 60, 200, 0, 0}, {300'000, 100, 100, 200, 0, 0}};
    {
        SCOPED_TRACE("dvd-16x");
        pc::SimulatedDrive drive(dvd, nullptr);
        ExpectZonesCoverTheDrivesOwn(dvd, ReadAndAnalyse(drive));
    }
}

TEST(Analysis, TheInnerAndOuterRatesAreTheDrivesAtThoseRadiiWhateverFailsOrSlowsNearThem) {
    struct Case {
        const char* preset;
        uint32_t sectors;  // 0: the preset's disc
        // A bad zone within the outer tenth, where the drive's slow-down after it has ended
        // before the edge, and a slow zone within the inner tenth.
        uint32_t badAt;
        uint32_t slowAt;
    };
    const Case cases[] = {
        {"52x", 0, 300'000, 8'000},  // CAV, slowing to 26x for 10 s after errors
        {"12x", 0, 310'000, 8'000},  // CLV
        {"dvd-16x", 800'000, 725'000, 20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(c.preset, profile));
        if (c.sectors != 0) {
            profile.disc.sectors = c.sectors;
        }
        profile.errorZones = {{c.badAt, 500}};
        profile.slowZones = {{c.slowAt, 2'000, 60, 200, 0, 0}};
        pc::SimulatedDrive drive(profile, nullptr);
        const AnalysedRead read = ReadAndAnalyse(drive);
        const uint32_t last = drive.MediumSectors() - 1;
        ASSERT_GT(c.badAt, last - last / 10);
        // The drive's own rate at either edge, once any slow-down has ended.
        const double later = static_cast<double>(read.endNs + 60 * pc::kNsPerSecond);
        const double inner =
            drive.RateAt(0, static_cast<uint64_t>(later)) * static_cast<double>(pc::kSectorBytes);
        const double outer = drive.RateAt(last, static_cast<uint64_t>(later)) *
                             static_cast<double>(pc::kSectorBytes);
        EXPECT_NEAR(read.analysis->InnerBytesPerSecond(), inner, 0.03 * inner);
        EXPECT_NEAR(read.analysis->OuterBytesPerSecond(), outer, 0.03 * outer);
    }
}

TEST(Analysis, ADualLayerDiscsLayerChangeIsNoSlowZoneAndItsOuterRateIsAtTheBreak) {
    // Opposite track paths: the second layer runs from the outside in, so the outer edge of
    // the disc is where the layers meet, and the last sector lies at the inner edge again.
    pc::SimProfile profile;
    ASSERT_TRUE(pc::FindSimPreset("dvd-16x-dl", profile));
    profile.disc.sectors = 1'200'000;
    pc::SimulatedDrive drive(profile, nullptr);
    const uint32_t layerBreak = drive.LayerBreak();
    ASSERT_GT(layerBreak, 0u);
    ASSERT_GT(drive.RadiusAt(layerBreak - 1), drive.RadiusAt(0) + 0.01);
    const AnalysedRead read = ReadAndAnalyse(drive);
    EXPECT_TRUE(read.analysis->SlowZones().empty())
        << "a zone at " << read.analysis->SlowZones().front().first << " (the layers meet at "
        << layerBreak << ")";
    const auto later = read.endNs + 60 * pc::kNsPerSecond;
    const double inner = drive.RateAt(0, later) * static_cast<double>(pc::kSectorBytes);
    const double outer =
        drive.RateAt(layerBreak - 1, later) * static_cast<double>(pc::kSectorBytes);
    ASSERT_GT(outer, 1.2 * inner);
    EXPECT_NEAR(read.analysis->InnerBytesPerSecond(), inner, 0.03 * inner);
    EXPECT_NEAR(read.analysis->OuterBytesPerSecond(), outer, 0.03 * outer);
}

}  // namespace
