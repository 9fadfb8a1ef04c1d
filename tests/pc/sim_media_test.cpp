// The simulated drive's DVDs and BDs: the medium from the profile, the spiral laid out by the
// medium's pitch, velocity and data zone, errors in whole error-correction blocks, and the
// layer break of a dual-layer disc with its focus jump.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pc/cd/medium.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "sim_pc.h"
#include "support/temp_dir.h"

namespace {

using testing_support::SimPc;

pc::SimProfile Parsed(const std::string& json) {
    pc::SimProfile profile;
    std::string error;
    EXPECT_TRUE(pc::ParseSimProfile(json, "test.json", profile, error)) << error;
    return profile;
}

TEST(SimMedia, TheProfileNamesTheMediumAndADiscOfItsCapacity) {
    struct Case {
        const char* json;
        pc::MediumKind kind;
        pc::TrackPath path;
        uint32_t sectors;
    };
    const Case cases[] = {
        {R"({"preset": "24x"})", pc::MediumKind::Cd, pc::TrackPath::None, 333'000},
        {R"({"preset": "dvd-4x", "disc": {"medium": "dvd"}})", pc::MediumKind::DvdSingle,
         pc::TrackPath::None, 2'295'104},
        {R"({"preset": "dvd-16x", "disc": {"medium": "dvd", "layers": 2}})",
         pc::MediumKind::DvdDual, pc::TrackPath::Opposite, 4'173'824},
        {R"({"preset": "dvd-4x", "disc": {"medium": "dvd", "layers": 2, "trackPath": "parallel"}})",
         pc::MediumKind::DvdDual, pc::TrackPath::Parallel, 4'173'824},
        {R"({"preset": "bd-12x", "disc": {"medium": "bd", "sectors": 1000000}})",
         pc::MediumKind::BdSingle, pc::TrackPath::None, 1'000'000},
        {R"({"preset": "bd-12x", "disc": {"medium": "bd", "layers": 2}})", pc::MediumKind::BdDual,
         pc::TrackPath::Opposite, 24'438'784},
        {R"({"preset": "dvd-16x", "disc": {"medium": "cd"}})", pc::MediumKind::Cd,
         pc::TrackPath::None, 333'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const pc::SimProfile profile = Parsed(c.json);
        EXPECT_EQ(profile.disc.medium, c.kind);
        EXPECT_EQ(profile.disc.trackPath, c.path);
        EXPECT_EQ(profile.disc.sectors, c.sectors);
        const pc::SimulatedDrive drive(profile, nullptr);
        const pc::Medium medium = drive.DiscMedium();
        EXPECT_EQ(medium.kind, c.kind);
        EXPECT_EQ(medium.trackPath, c.path);
        EXPECT_EQ(medium.sectors, c.sectors);
        // Half the disc, on a whole block, for two layers; none for one.
        const uint64_t block = pc::FactsOf(c.kind).eccBlockSectors;
        const uint64_t half = (c.sectors / 2 + block - 1) / block * block;
        EXPECT_EQ(medium.layerBreakSector, c.path == pc::TrackPath::None ? 0 : half);
    }
}

TEST(SimMedia, ImpossibleMediaAreRefusedByKey) {
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"preset": "dvd-4x", "disc": {"medium": "hd"}})", "disc.medium"},
        {R"({"preset": "dvd-4x", "disc": {"medium": "cd", "layers": 2}})", "disc.layers"},
        {R"({"preset": "dvd-4x", "disc": {"medium": "dvd", "layers": 3}})", "disc.layers"},
        {R"({"preset": "dvd-4x", "disc": {"trackPath": "opposite"}})", "disc.trackPath"},
        {R"({"preset": "dvd-4x", "disc": {"sectors": 2295105}})", "disc.sectors"},
        {R"({"preset": "dvd-16x-dl", "disc": {"layerBreak": 2100008}})", "disc.layerBreak"},
        {R"({"preset": "dvd-16x-dl", "disc": {"layerBreak": 1000000}})", "disc.layerBreak"},
        {R"({"preset": "dvd-4x", "disc": {"layerBreak": 1000000}})", "disc.layerBreak"},
        {R"({"seek": {"layerChangeMs": 2001}})", "seek.layerChangeMs"},
        // Sectors go up to the capacity of the disc's medium: 450,000 on a CD.
        {R"({"errorZones": [{"first": 2000000}]})", "errorZones[0].first"},
        {R"({"preset": "dvd-16x", "errorZones": [{"first": 2295105}]})", "errorZones[0].first"},
        {R"({"preset": "bd-12x", "slowZones": [{"first": 12219393}]})", "slowZones[0].first"},
        {R"({"events": [{"event": "badZone", "atRequest": 5, "first": 2000000}]})",
         "events[0].first"},
        // 24x CAV on a BD would turn at 19,400 rpm.
        {R"({"preset": "bd-12x", "spindle": {"speed": 24}})", "spindle.speed"},
        // 16x CLV on a DVD would turn its spindle at 22,000 rpm at the inner edge.
        {R"({"preset": "dvd-4x", "spindle": {"speed": 16}})", "spindle.speed"},
    };
    for (const Case& c : cases) {
        pc::SimProfile profile;
        std::string error;
        EXPECT_FALSE(pc::ParseSimProfile(c.json, "test.json", profile, error)) << c.json;
        EXPECT_NE(error.find(std::string("key '") + c.key + "'"), std::string::npos)
            << c.json << ": " << error;
    }
}

// The spiral of a full disc of each medium starts at the inner edge of the data zone and ends
// at its outer edge, and a CAV drive reads the medium's 1x rate times its speed there.
TEST(SimMedia, AFullDiscFillsTheDataZoneAndCavReadsNTimesTheMediumsRateAtItsEdge) {
    const char* presets[] = {"dvd-16x", "dvd-16x-dl", "bd-12x"};
    for (const char* preset : presets) {
        SCOPED_TRACE(preset);
        SimPc pc(preset);
        const pc::MediumFacts& facts = pc::FactsOf(pc.drive->DiscMedium().kind);
        const uint32_t layerEnd =
            pc.drive->LayerBreak() > 0 ? pc.drive->LayerBreak() : pc.drive->MediumSectors();
        EXPECT_NEAR(pc.drive->RadiusAt(0) * 1000, facts.innerRadiusMm, 1e-9);
        EXPECT_NEAR(pc.drive->RadiusAt(layerEnd - 1) * 1000, facts.outerRadiusMm, 0.01);
        // The turns across the data zone are its width over the track pitch.
        const double turns = pc.drive->geometry().TurnsAt(layerEnd);
        const double zoneTurns =
            (facts.outerRadiusMm - facts.innerRadiusMm) * 1000 / facts.trackPitchUm;
        EXPECT_NEAR(turns, zoneTurns, zoneTurns * 1e-3);
        const double speed = pc.drive->profile().speed;
        const uint32_t outer = layerEnd - 40;
        ASSERT_EQ(pc.Read(outer, 32), 0);
        const double bytesPerSecond =
            32.0 * pc::kSectorBytes * 1e9 / static_cast<double>(pc.drive->LastTiming().transferNs);
        EXPECT_NEAR(bytesPerSecond, speed * static_cast<double>(facts.rate1xBytesPerSecond),
                    bytesPerSecond * 2e-3);
        // The inner edge turns at the same rpm: the rate falls with the radius.
        ASSERT_EQ(pc.Read(0, 32), 0);
        const double innerRate =
            32.0 * pc::kSectorBytes * 1e9 / static_cast<double>(pc.drive->LastTiming().transferNs);
        EXPECT_NEAR(innerRate / bytesPerSecond, facts.innerRadiusMm / facts.outerRadiusMm, 2e-3);
        EXPECT_LE(pc::SimMaxRpm(pc.drive->profile()), pc::kMaxSimRpm);
    }
}

// A bad sector spoils its whole block: a read stops in front of the block and delivers the
// sectors before it, and the sectors of the block after the bad one fail too. On a CD the
// bad sector alone is bad.
TEST(SimMedia, AnErrorSpoilsItsWholeErrorCorrectionBlock) {
    struct Case {
        const char* medium;
        uint32_t bad;
        uint32_t readFrom;
        uint32_t delivered;  // before the error
        uint32_t goodFrom;   // the first sector after the bad block
    };
    const Case cases[] = {
        {"cd", 100'005, 99'990, 15, 100'006},
        {"dvd", 100'005, 99'990, 10, 100'016},
        {"bd", 99'990, 99'960, 8, 100'000},  // the block of 99,968 to 99,999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medium);
        SimPc pc(Parsed(std::string(R"({"preset": "dvd-16x", "spindle": {"speed": 8},
                                        "errors": {"slowDown": false}, "disc": {"medium": ")") +
                        c.medium + R"("}, "errorZones": [{"first": )" + std::to_string(c.bad) +
                        R"(, "count": 1}]})"));
        EXPECT_NE(pc.Read(c.readFrom, 32), 0);
        EXPECT_EQ(pc.drive->LastTiming().delivered, c.delivered);
        EXPECT_NE(pc.Read(c.goodFrom - 1, 1), 0);
        EXPECT_EQ(pc.Read(c.goodFrom, 16), 0);
    }
}

// Zones and events anywhere on a DVD or BD; a marginal sector is retried with its block.
TEST(SimMedia, ZonesReachTheWholeDiscAndAMarginalSectorSlowsItsBlock) {
    SimPc pc(Parsed(R"({"preset": "bd-12x",
                        "slowZones": [{"first": 12000005, "count": 1, "minMs": 40, "maxMs": 40}],
                        "events": [{"event": "badZone", "atRequest": 3, "first": 11000000}]})"));
    ASSERT_EQ(pc.Read(11'999'992, 8), 0);  // the block before
    EXPECT_EQ(pc.drive->LastTiming().retryNs, 0u);
    ASSERT_EQ(pc.Read(12'000'000, 4), 0);  // the marginal sector's block, before it
    EXPECT_EQ(pc.drive->LastTiming().retryNs, 40 * pc::kNsPerMs);
    ASSERT_EQ(pc.Read(12'000'032, 8), 0);  // the next block
    EXPECT_EQ(pc.drive->LastTiming().retryNs, 0u);
    EXPECT_NE(pc.Read(11'000'016, 1), 0);  // the zone put in by the event spoils its block
}

// A read across the layer break pays the focus jump where the second layer starts: beside
// the first layer's end on an opposite track path (a lens jump), at the inner edge on a
// parallel one (a full stroke).
TEST(SimMedia, AReadAcrossTheLayerBreakPaysTheLayerChange) {
    for (const char* path : {"opposite", "parallel"}) {
        SCOPED_TRACE(path);
        SimPc pc(Parsed(std::string(R"({"preset": "dvd-16x-dl", "seek": {"layerChangeMs": 90},
                                        "disc": {"trackPath": ")") +
                        path + R"("}})"));
        const uint32_t lb = pc.drive->LayerBreak();
        ASSERT_EQ(lb, 2'086'912u);
        const bool opposite = std::string(path) == "opposite";
        EXPECT_NEAR(pc.drive->RadiusAt(lb) * 1000, opposite ? 58.0 : 24.0, 0.01);
        EXPECT_NEAR(pc.drive->RadiusAt(pc.drive->MediumSectors() - 1) * 1000,
                    opposite ? 24.0 : 58.0, 0.01);

        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        pc.drive->SetTrace(file);
        ASSERT_EQ(pc.Read(lb - 64, 16), 0);  // the head on the first layer, near its end
        const pc::SimTiming predicted = pc.drive->PredictRead(lb - 16, 32, 0);
        ASSERT_EQ(pc.Read(lb - 16, 32), 0);
        const pc::SimTiming seen = pc.drive->LastTiming();
        EXPECT_EQ(seen.delivered, 32u);
        EXPECT_EQ(seen.TotalNs(), predicted.TotalNs());
        // The seek is the layer change and the jump to the second layer's first track.
        EXPECT_EQ(seen.seekNs, pc.drive->SeekTimeNs(lb - 1, lb));
        const double seekMs = static_cast<double>(seen.seekNs) / 1e6;
        if (opposite) {
            EXPECT_GE(seekMs, 90.0);
            EXPECT_LE(seekMs, 92.0);
        } else {
            const pc::SimProfile& p = pc.drive->profile();
            EXPECT_NEAR(seekMs, 90.0 + p.seekBaseMs + p.seekStrokeMs * std::pow(34.0 / 33, 0.6),
                        8.0);
        }
        // The trace books it as seek in the crossing read's row.
        std::rewind(file);
        char line[256];
        std::vector<std::string> rows;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            rows.emplace_back(line);
        }
        pc.drive->SetTrace(nullptr);
        std::fclose(file);
        ASSERT_EQ(rows.size(), 3u);
        double traceSeek = 0;
        ASSERT_EQ(std::sscanf(rows[2].c_str(),
                              "%*[^,],%*[^,],%*[^,],%*[^,],%*[^,],%*[^,],%*[^,],%lf", &traceSeek),
                  1)
            << rows[2];
        EXPECT_NEAR(traceSeek, seekMs, 0.002);
        // Reading on in the second layer follows its spiral: no further layer change.
        ASSERT_EQ(pc.Read(lb + 16, 16), 0);
        EXPECT_EQ(pc.drive->LastTiming().seekNs, 0u);
    }
}

// Read-ahead stops at the layer break: the first read of the second layer changes layer even
// after the host has read the first to its end.
TEST(SimMedia, ReadAheadStopsAtTheLayerBreak) {
    SimPc pc("dvd-16x-dl");
    const uint32_t lb = pc.drive->LayerBreak();
    ASSERT_EQ(pc.Read(lb - 32, 16), 0);
    pc.Idle(pc::kNsPerSecond);
    const pc::SimBufferRange held = pc.drive->BufferedAt(pc.machine.clock().NowNs());
    EXPECT_EQ(held.end, lb);
    ASSERT_EQ(pc.Read(lb - 16, 16), 0);
    EXPECT_EQ(pc.drive->LastTiming().transferNs, 0u);
    ASSERT_EQ(pc.Read(lb, 16), 0);
    EXPECT_GE(pc.drive->LastTiming().seekNs, 100 * pc::kNsPerMs);
}

// A name that is no preset is answered with every preset, the DVD and BD ones too.
TEST(SimMedia, AnUnknownPresetListsTheDvdAndBdPresets) {
    pc::SimProfile profile;
    std::string error;
    EXPECT_FALSE(pc::LoadSimProfile("/nonexistent/dvd-32x", profile, error));
    for (const std::string& name : pc::SimMediaPresetNames()) {
        EXPECT_NE(error.find(", " + name), std::string::npos) << error;
    }
}

}  // namespace

// The synthetic disc of a DVD or BD fills the medium and its descriptor declares every sector:
// those media have no readable post-gap beyond the file system's end. A CD keeps its 150
// sectors; a profile that names the medium again gets the gap of that medium.
TEST(SimMedia, TheSyntheticDiscDeclaresTheCapacityOfItsMediumAndACdKeepsItsPostGap) {
    struct Case {
        const char* json;
        uint32_t sectors;   // what the drive reads
        uint32_t declared;  // what the descriptor says
    };
    const Case cases[] = {
        {R"({"preset": "dvd-4x"})", 2'295'104, 2'295'104},
        {R"({"preset": "dvd-16x"})", 2'295'104, 2'295'104},
        {R"({"preset": "dvd-16x-dl"})", 4'173'824, 4'173'824},
        {R"({"preset": "bd-12x"})", 12'219'392, 12'219'392},
        {R"({"preset": "bd-12x", "disc": {"medium": "bd", "layers": 2}})", 24'438'784, 24'438'784},
        {R"({"preset": "8x", "spindle": {"mode": "cav"}, "disc": {"medium": "dvd"}})", 2'295'104,
         2'295'104},
        {R"({"preset": "dvd-16x", "disc": {"medium": "cd"}})", 333'000, 332'850},
        {R"({"preset": "24x"})", 333'000, 332'850},
        // A gap asked for is a gap.
        {R"({"preset": "dvd-16x", "disc": {"postGapSectors": 20}})", 2'295'104, 2'295'084},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SimPc pc(Parsed(c.json));
        EXPECT_EQ(pc.drive->MediumSectors(), c.sectors);
        // The primary descriptor's volume space size, both byte orders, as the drive reads it.
        ASSERT_EQ(pc.Read(16, 1), 0);
        uint32_t little = 0;
        std::memcpy(&little, pc.buffer.data() + 80, 4);
        const uint8_t* big = pc.buffer.data() + 84;
        const uint32_t bigValue = (uint32_t{big[0]} << 24) | (uint32_t{big[1]} << 16) |
                                  (uint32_t{big[2]} << 8) | uint32_t{big[3]};
        EXPECT_EQ(little, c.declared);
        EXPECT_EQ(bigValue, c.declared);
        // The last sector reads and the one after it does not.
        EXPECT_EQ(pc.Read(c.sectors - 1, 1), 0);
        EXPECT_NE(pc.Read(c.sectors, 1), 0);
    }
}

// An image larger than any disc of the profile's medium is refused, with the presets whose
// disc holds it: a CD drive cannot read a DVD, and laying a DVD's sectors on a CD's spiral
// would make up a disc that does not exist. An image that fits is read on the profile's own
// medium.
TEST(SimMedia, ADriveRefusesAnImageLargerThanItsMediumAndNamesTheDrivesThatHoldIt) {
    struct Case {
        const char* preset;
        uint32_t sectors;
        const char* named;  // nullptr: accepted
        pc::MediumKind kind;
    };
    const Case cases[] = {
        {"52x", 2'295'104,
         "(the size of a DVD of one layer): use a drive whose disc holds it "
         "(dvd-4x, dvd-16x, dvd-16x-dl, bd-12x)",
         pc::MediumKind::Cd},
        {"1x", 445'501, "dvd-4x, dvd-16x, dvd-16x-dl, bd-12x", pc::MediumKind::Cd},
        {"dvd-16x", 4'173'824,
         "(the size of a DVD of two layers): use a drive whose disc holds "
         "it (dvd-16x-dl, bd-12x)",
         pc::MediumKind::DvdSingle},
        {"dvd-16x-dl", 12'219'392, "(bd-12x)", pc::MediumKind::DvdDual},
        {"bd-12x", 24'438'784, "no preset's disc holds it", pc::MediumKind::BdSingle},
        // Images that fit: the longest CD, a DVD's data on a dual-layer disc or on a BD.
        {"52x", 445'500, nullptr, pc::MediumKind::Cd},
        {"dvd-16x-dl", 2'295'104, nullptr, pc::MediumKind::DvdDual},
        {"bd-12x", 2'295'104, nullptr, pc::MediumKind::BdSingle},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + std::to_string(c.sectors));
        const std::string path = (dir / "disc.iso").string();
        { std::ofstream create(path, std::ios::binary); }
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(uint64_t{c.sectors} * 2048)), 0);
        std::string error;
        auto image = pc::ImageSource::Open(path, error);
        ASSERT_NE(image, nullptr) << error;
        auto drive = pc::MakeSimulatedDrive(c.preset, std::move(image), error);
        if (c.named == nullptr) {
            ASSERT_NE(drive, nullptr) << error;
            EXPECT_EQ(drive->DiscMedium().kind, c.kind);
            EXPECT_EQ(drive->DiscMedium().sectors, c.sectors);
            continue;
        }
        EXPECT_EQ(drive, nullptr);
        const pc::MediumFacts& facts = pc::FactsOf(c.kind);
        const uint64_t holds =
            c.kind == pc::MediumKind::Cd ? uint64_t{99} * 60 * 75 : facts.capacitySectors;
        EXPECT_EQ(error.rfind(std::string("the simulated drive ") + c.preset, 0), 0u) << error;
        EXPECT_NE(error.find("at most " + std::to_string(holds) + " sectors"), std::string::npos)
            << error;
        EXPECT_NE(error.find("'" + path + "' has " + std::to_string(c.sectors)), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}
