// Profiles of the simulated drive: the presets, and JSON files that override them, with a
// clear message for every mistake in a file.

#include "pc/cd/sim_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

struct PresetCase {
    const char* name;
    pc::SpindleMode mode;
    double speed;
    uint32_t bufferKb;
    uint32_t spinUpMs;
};

TEST(SimProfile, PresetsCarryTheFiguresOfTheirGeneration) {
    const PresetCase cases[] = {
        {"1x", pc::SpindleMode::Clv, 1, 32, 1000},
        {"2x", pc::SpindleMode::Clv, 2, 64, 1000},
        {"4x", pc::SpindleMode::Clv, 4, 256, 1500},
        {"8x", pc::SpindleMode::Clv, 8, 256, 2000},
        {"12x", pc::SpindleMode::Clv, 12, 256, 2000},
        {"16x", pc::SpindleMode::Pcav, 22, 256, 2000},
        {"24x", pc::SpindleMode::Cav, 24, 128, 2500},
        {"32x", pc::SpindleMode::Cav, 32, 256, 2500},
        {"40x", pc::SpindleMode::Cav, 40, 128, 3000},
        {"48x", pc::SpindleMode::Cav, 48, 128, 3000},
        {"52x", pc::SpindleMode::Cav, 52, 2048, 3000},
        {"demo", pc::SpindleMode::Cav, 24, 128, 2500},
        {"dvd-4x", pc::SpindleMode::Clv, 4, 512, 2500},
        {"dvd-16x", pc::SpindleMode::Cav, 16, 2048, 3000},
        {"dvd-16x-dl", pc::SpindleMode::Cav, 12, 2048, 3000},
        {"bd-12x", pc::SpindleMode::Cav, 12, 4096, 4000},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(c.name, profile));
        EXPECT_EQ(profile.mode, c.mode);
        EXPECT_EQ(profile.speed, c.speed);
        EXPECT_EQ(profile.bufferKb, c.bufferKb);
        EXPECT_EQ(profile.spinUpMs, c.spinUpMs);
        // Every preset is a drive that could be built, and is accepted as a file.
        EXPECT_LE(pc::SimMaxRpm(profile), pc::kMaxSimRpm);
        std::string error;
        pc::SimProfile parsed;
        EXPECT_TRUE(pc::ParseSimProfile(std::string(R"({"preset": ")") + c.name + "\"}", "p.json",
                                        parsed, error))
            << error;
    }
    // The fastest of each kind that passes.
    pc::SimProfile edge;
    std::string error;
    EXPECT_TRUE(
        pc::ParseSimProfile(R"({"spindle": {"mode": "clv", "speed": 16}})", "p.json", edge, error))
        << error;
    EXPECT_TRUE(
        pc::ParseSimProfile(R"({"spindle": {"mode": "cav", "speed": 53}})", "p.json", edge, error))
        << error;
    pc::SimProfile demo;
    ASSERT_TRUE(pc::FindSimPreset("demo", demo));
    EXPECT_EQ(demo.disc.sectors, 333'000u);
    EXPECT_FALSE(demo.errorZones.empty());
    EXPECT_EQ(demo.slowZones.size(), 2u);
    EXPECT_GT(demo.disc.postGapSectors, 0u);
    pc::SimProfile none;
    EXPECT_FALSE(pc::FindSimPreset("3x", none));
}

TEST(SimProfile, AFileOverridesItsPreset) {
    const std::string text = R"({
        "preset": "12x",
        "seed": 7,
        "spindle": {"mode": "pcav", "speed": 20, "capSpeed": 16, "idleSeconds": 30,
                    "readsOnlyAtSpeed": true},
        "seek": {"baseMs": 30, "strokeMs": 200, "exponent": 0.6},
        "buffer": {"sizeKb": 512, "readAheadKb": 64, "dropsDelivered": true},
        "disc": {"sectors": 200000, "postGapSectors": 350, "title": "MY_DISC",
                 "rootDate": "1995-12-31", "joliet": true, "bootRecord": true},
        "errorZones": [{"first": 1000, "count": 5, "code": 12, "retryMs": 100}],
        "slowZones": [{"first": 5000, "count": 10, "minMs": 60, "maxMs": 90}],
        "faults": {"fakeRead": true, "largeRead": "short", "vtoc": "index-plus-one",
                   "unstableHeadReads": 3}
    })";
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(pc::ParseSimProfile(text, "my.json", profile, error)) << error;
    EXPECT_EQ(profile.seed, 7u);
    EXPECT_EQ(profile.mode, pc::SpindleMode::Pcav);
    EXPECT_EQ(profile.capSpeed, 16);
    EXPECT_EQ(profile.spinUpMs, 2000u);  // kept from the preset
    EXPECT_EQ(profile.idleSeconds, 30u);
    EXPECT_EQ(profile.seekExponent, 0.6);
    EXPECT_EQ(profile.bufferKb, 512u);
    EXPECT_EQ(profile.readAheadKb, 64u);
    EXPECT_TRUE(profile.readsOnlyAtSpeed);
    EXPECT_TRUE(profile.dropsDelivered);
    EXPECT_EQ(profile.disc.DeclaredSectors(), 200'000u - 350u);
    EXPECT_EQ(profile.disc.title, "MY_DISC");
    EXPECT_EQ(profile.disc.rootDate.year, 1995);
    EXPECT_EQ(profile.disc.rootDate.day, 31);
    EXPECT_TRUE(profile.disc.joliet);
    ASSERT_EQ(profile.errorZones.size(), 1u);
    EXPECT_EQ(profile.errorZones[0].code, 12);
    ASSERT_EQ(profile.slowZones.size(), 1u);
    EXPECT_EQ(profile.slowZones[0].maxRetryMs, 90u);
    EXPECT_TRUE(profile.faults.fakeRead);
    EXPECT_EQ(profile.faults.largeRead, pc::LargeReadFault::Short);
    EXPECT_EQ(profile.faults.vtoc, pc::VtocFault::IndexPlusOne);
    EXPECT_EQ(profile.faults.unstableHeadReads, 3);
}

struct BadCase {
    const char* json;
    const char* key;
};

TEST(SimProfile, MistakesNameTheFileAndTheKey) {
    const BadCase cases[] = {
        {R"({"spindel": {}})", "'spindel': unknown key"},
        {R"({"spindle": {"sped": 4}})", "'spindle.sped': unknown key"},
        {R"({"spindle": {"speed": "fast"}})", "'spindle.speed': expected a number"},
        {R"({"spindle": {"speed": 0}})", "'spindle.speed': expected a number from 1 to 100"},
        {R"({"spindle": {"mode": "zclv"}})", "'spindle.mode': expected one of"},
        {R"({"spindle": {"mode": "pcav"}})", "'spindle.capSpeed'"},
        {R"({"spindle": 5})", "'spindle': expected an object"},
        {R"({"buffer": {"sizeKb": 1.5}})", "'buffer.sizeKb': expected a whole number"},
        {R"({"buffer": {"sizeKb": -4}})", "'buffer.sizeKb': expected a whole number"},
        {R"({"disc": {"title": 12}})", "'disc.title': expected a text"},
        {R"({"disc": {"title": "THIS TITLE IS FAR TOO LONG FOR THE FIELD"}})", "'disc.title'"},
        {R"({"disc": {"rootDate": "97-05-14"}})", "'disc.rootDate': expected a date"},
        {R"({"disc": {"sectors": 1000, "postGapSectors": 1000}})", "'disc.postGapSectors'"},
        {R"({"errorZones": {"first": 5}})", "'errorZones': expected a list"},
        {R"({"errorZones": [{"count": 5}]})", "'errorZones[0].first': missing"},
        {R"({"errorZones": [{"first": 5, "code": 300}]})", "'errorZones[0].code'"},
        {R"({"slowZones": [{"first": 5}, {"first": 9, "minMs": 90, "maxMs": 10}]})",
         "'slowZones[1].maxMs'"},
        {R"({"faults": {"fakeRead": 1}})", "'faults.fakeRead': expected true or false"},
        {R"({"spindle": {"readsOnlyAtSpeed": "yes"}})",
         "'spindle.readsOnlyAtSpeed': expected true or false"},
        {R"({"buffer": {"dropsDelivered": 0}})", "'buffer.dropsDelivered': expected true or false"},
        {R"({"faults": {"vtoc": "weird"}})", "'faults.vtoc': expected one of"},
        {R"({"preset": "3x"})", "'preset': unknown preset"},
        {R"({"serial": 42})", "'serial': expected a text of at most 64 characters"},
        // Drives nobody built: CLV beyond 16x, spindles beyond 10,500 rpm, below single speed.
        {R"({"spindle": {"mode": "clv", "speed": 20}})", "'spindle.speed': a CLV drive"},
        {R"({"spindle": {"mode": "cav", "speed": 54}})", "'spindle.speed': the spindle would"},
        {R"({"spindle": {"mode": "pcav", "speed": 60, "capSpeed": 40}})",
         "'spindle.speed': the spindle would"},
        {R"({"spindle": {"mode": "pcav", "speed": 24, "capSpeed": 1e-300}})",
         "'spindle.capSpeed': expected 0 or a number from 1"},
        {R"({"slowZones": [{"first": 5, "holdSpeed": 1e-300, "holdMs": 1000}]})",
         "'slowZones[0].holdSpeed'"},
        {R"({"errors": {"slowDownSpeed": 0.5}})", "'errors.slowDownSpeed': expected a number"},
        {R"({"preset": "52x", "errors": {"slowDownSpeed": 52}})", "'errors.slowDownSpeed'"},
        {R"({"errors": {"retries": 1000}})", "'errors.retries'"},
        {R"({"seek": {"exponent": 1.4}})", "'seek.exponent': expected a number from 0.5 to 1"},
        {R"({"seek": {"trackMs": 1e6}})", "'seek.trackMs'"},
        {R"({"spindle": {"spinUpMs": 1e12}})", "'spindle.spinUpMs'"},
        {R"([1, 2])", "'(top level)': expected an object"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.json);
        pc::SimProfile profile;
        profile.name = "untouched";
        std::string error;
        EXPECT_FALSE(pc::ParseSimProfile(c.json, "drive.json", profile, error));
        EXPECT_EQ(error.rfind("drive.json: key ", 0), 0u) << error;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
        EXPECT_EQ(profile.name, "untouched");
    }
    pc::SimProfile profile;
    std::string error;
    EXPECT_FALSE(pc::ParseSimProfile("{\"seed\": 1,", "broken.json", profile, error));
    EXPECT_EQ(error, "broken.json: not a valid JSON document");
}

TEST(SimProfile, LoadsAPresetOrAFile) {
    testing_support::TempDir dir;
    const std::string path = (dir / "slow.json").string();
    std::ofstream(path) << R"({"preset": "2x", "faults": {"noDisc": true}})";
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(pc::LoadSimProfile(path, profile, error)) << error;
    EXPECT_EQ(profile.speed, 2);
    EXPECT_TRUE(profile.faults.noDisc);
    ASSERT_TRUE(pc::LoadSimProfile("52x", profile, error));
    EXPECT_EQ(profile.speed, 52);

    EXPECT_FALSE(pc::LoadSimProfile((dir / "missing.json").string(), profile, error));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
    EXPECT_NE(error.find("1x, 2x"), std::string::npos) << error;
}

}  // namespace
