// The report model written as JSON and read back: every field survives, the text checks out
// against the format's schema, and a report that breaks the format is refused with where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/report_json.h"
#include "report/steps_csv.h"
#include "support/json_schema.h"

namespace {

using nlohmann::json;

const json& Schema() {
    static const json schema = [] {
        std::ifstream in(std::filesystem::path(TREVIK_SOURCE_DIR) / "docs/report.schema.json");
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }();
    return schema;
}

// A report with every field given, texts outside ASCII among them, and numbers at the ends of
// their ranges.
report::RunReport Full() {
    report::RunReport r;
    r.tool.version = "3.0";
    r.mode = "smart";
    r.started = "2026-12-26T03:14:15+01:00";
    r.clock = "real";
    r.source = {"device", "/dev/sr0", "", "sr0", "VENDOR", "MODEL \xc3\xa9", "1.00"};
    r.medium = report::Medium{"dvd", 2, "opposite", 4'173'824, 1'385'000, 16};
    r.disc.title = "CAF\xc3\x89 \xe2\x96\x88";
    r.disc.maker = "";
    r.disc.comments = "  blanks  ";
    r.disc.date = "14-MAY-1997";
    r.disc.sectors = 333000;
    r.disc.kb = 666000;
    r.disc.sectorBytes = 2048;
    r.disc.roomUsed = 100;
    r.disc.sessions = 1;
    r.disc.descriptor = 0;
    r.disc.checksum = 65535;
    r.disc.fileSystem = report::FileSystem{true, false, true, false};
    r.plan = "SMART MODE - standard 2-phase test";
    r.leadout = "ERROR";
    r.passes.push_back({"FLUSH", 0, 332999, 32, 32, 10406, 10407u, "OK", 93u});
    r.passes.push_back({"WALKER", 16, 332983, 1000, 1, 333, std::nullopt, "", std::nullopt});
    r.steps.push_back({"FLUSH", 0, 32, 1, UINT64_MAX, UINT32_MAX, 0});
    r.steps.push_back({"FLUSH", UINT32_MAX, 0, 0, 0, 0, 21});
    r.zones.push_back({"error", 100, 4294967295u, {"/", "/caf\xc3\xa9.bin"}});
    r.zones.push_back({"unstable", 0, 1, {}});
    r.mergedZones = r.zones;
    r.summary = {1, 2, 3, 4, 0, 93};
    r.verdict = report::Verdict{"SOME ERRORS", "USE CAREFULLY", "RESUME: ..."};
    report::Hardware hw;
    hw.refused = std::nullopt;
    hw.failedSector = 12;
    hw.synchro = "ADVANCED SYNCHRO NOT SUPPORTED";
    hw.spindle = "ORDINARY LOW-SPEED DRIVE";
    hw.figures = {{"sequentialSeekMs", {110}, false},
                  {"outerPassKbs", {4000, 4100, 4200}, true},
                  {"cacheKbs", {}, true}};
    hw.log = {"\xe2\x94\x82 box \xe2\x94\x82", "FOUND: 333000 SECTORS ON TEST DISK"};
    r.hardware = hw;
    r.coverage = report::Coverage{UINT64_MAX, 333000};
    r.warnings = {"Disk not ready", "\xc3\xa9"};
    r.exitCode = 81;
    r.endedEarly = "ERROR: VFX not found in current directory!";
    report::Read read;
    read.sectors = 4'173'824;
    read.requestSectors = 32;
    read.unitSectors = 16;
    read.retries = 1;
    read.maxTimeUs = UINT64_MAX;
    read.resumed = true;
    read.ended = "maxTime";
    read.timeUs = 123'456'789;
    read.requestCount = 2;
    read.requests = std::vector<report::ReadRequest>{{"copy", 1, 0, 32, 1500, 0},
                                                     {"scrape", 2, UINT64_MAX, 1, 0, 255}};
    read.curve = {{0, 4096, 2000, 128, 0, 0.1, 1.0 / 3}, {4096, 32, 0, 1, 1, 0, 0}};
    read.areas = {{"nonTried", 1, 2048, 1},
                  {"finished", 4'173'807, 8'548'356'096, 2},
                  {"nonTrimmed", 0, 0, 0},
                  {"nonScraped", 0, 0, 0},
                  {"bad", 16, 32'768, 1}};
    read.badAreas = {{100, 16, {"/caf\xc3\xa9.bin"}, {}, {}, {}}};
    read.slowZones = {{2'000'000, 4096, {}, 5432.25, 11080.078125, 3.9}};
    read.histogram = {1, 2, 3, 4};
    read.coverage = {4'173'807, 4'173'824, 99.99959};
    read.rates = {20000.5, std::nullopt, 1e-3, 14.8, std::nullopt, 0, 0, 4'173'792};
    read.layerBreak = 2'086'912;
    read.areaList = std::vector<report::ReadArea>{
        {0, 100, "finished"}, {100, 16, "bad"}, {116, 4'173'708, "finished"}};
    read.volumeTitle = "CAF\xc3\x89_DISC";
    r.read = read;
    return r;
}

// The same report with every field that can be null or empty so.
report::RunReport Empty() {
    report::RunReport r;
    r.mode = "window";
    r.source.kind = "none";
    return r;
}

TEST(ReportJson, AFullAndAnEmptyReportReadBackAsTheyWere) {
    for (const report::RunReport& model : {Full(), Empty()}) {
        const std::string text = report::ToJson(model);
        const json parsed = json::parse(text);
        EXPECT_EQ(testing_support::CheckSchema(parsed, Schema()), "") << text;
        const report::ReadReport back = report::FromJson(text);
        ASSERT_EQ(back.error, "") << text;
        const report::RunReport& r = back.report;
        EXPECT_TRUE(r.source == model.source && r.disc == model.disc && r.passes == model.passes &&
                    r.steps == model.steps && r.zones == model.zones)
            << text;
        EXPECT_TRUE(r.summary == model.summary && r.verdict == model.verdict &&
                    r.hardware == model.hardware && r.warnings == model.warnings)
            << text;
        EXPECT_TRUE(r == model) << text;
        EXPECT_EQ(report::ToJson(back.report), text);
        EXPECT_EQ(report::StepsCsv(back.report), report::StepsCsv(model));
    }
}

TEST(ReportJson, TextsFromOutsideAreWrittenAsUtf8AndStaySo) {
    // A Latin-1 path and file name: UTF-8 in the file, and the same file when written again.
    report::RunReport model = Empty();
    model.source.path = "/discs/caf\xe9.iso";
    model.zones.push_back({"error", 1, 2, {"/d\xe9j\xe0.txt"}});
    const std::string text = report::ToJson(model);
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed["source"]["path"], "/discs/caf\xc3\xa9.iso");
    EXPECT_EQ(parsed["zones"][0]["files"][0], "/d\xc3\xa9j\xc3\xa0.txt");
    const report::ReadReport back = report::FromJson(text);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.report.source.path, "/discs/caf\xc3\xa9.iso");
    EXPECT_EQ(report::ToJson(back.report), text);
}

TEST(ReportJson, KeysALaterFormatAddsArePassedOver) {
    // In the file's own order: the figures keep the order the test gave them.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(report::ToJson(Full()));
    j["readTest"] = {{"kind", "full"}};
    j["disc"]["layers"] = 2;
    const report::ReadReport back = report::FromJson(j.dump());
    ASSERT_EQ(back.error, "");
    EXPECT_TRUE(back.report == Full());
}

// A report of this format written before the medium was recorded has no key for it, and
// reads back without one; a medium that is there must be whole.
TEST(ReportJson, TheMediumIsReadWhenItIsThere) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(report::ToJson(Full()));
    EXPECT_EQ(j["medium"]["rate1xBytesPerSecond"], 1'385'000);
    j.erase("medium");
    report::ReadReport back = report::FromJson(j.dump());
    ASSERT_EQ(back.error, "");
    report::RunReport expected = Full();
    expected.medium.reset();
    EXPECT_TRUE(back.report == expected);
    j["medium"] = {{"kind", "bd"}, {"layers", 1}};
    back = report::FromJson(j.dump());
    EXPECT_EQ(back.error, "$.medium: no key \"trackPath\"");
}

// The keys format 1 gained later: a report from before has none and reads back without them;
// the percent is written from the sectors, rounded down to a tenth.
TEST(ReportJson, TheAddedKeysAreReadWhenTheyAreThere) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(report::ToJson(Full()));
    for (const char* key : {"started", "clock", "coverage", "mergedZones"}) {
        j.erase(key);
    }
    j["read"].erase("layerBreak");
    j["read"].erase("areaList");
    j["read"].erase("volumeTitle");
    report::ReadReport back = report::FromJson(j.dump());
    ASSERT_EQ(back.error, "");
    report::RunReport expected = Full();
    expected.started.reset();
    expected.clock.reset();
    expected.coverage.reset();
    expected.mergedZones.clear();
    expected.read->layerBreak.reset();
    expected.read->areaList.reset();
    expected.read->volumeTitle.reset();
    EXPECT_TRUE(back.report == expected);

    struct Case {
        report::Coverage coverage;
        nlohmann::json percent;
    };
    const Case cases[] = {
        {{2, 3}, 66.6},
        {{332849, 332850}, 99.9},
        {{332850, 332850}, 100.0},
        {{0, 332850}, 0.0},
        {{UINT64_MAX, UINT64_MAX}, 100.0},
        {{UINT64_MAX / 2, UINT64_MAX}, 49.9},
        {{12, std::nullopt}, nullptr},
    };
    for (const Case& c : cases) {
        report::RunReport r = Empty();
        r.coverage = c.coverage;
        const json written = json::parse(report::ToJson(r));
        EXPECT_EQ(written["coverage"]["percent"], c.percent) << written["coverage"].dump();
        EXPECT_EQ(written["coverage"]["sectors"], c.coverage.sectors);
    }
    j["coverage"] = {{"sectors", 1}, {"of", 2}, {"percent", "half"}};
    EXPECT_EQ(report::FromJson(j.dump()).error, "$.coverage.percent: expected a number");
}

TEST(ReportJson, AReportThatBreaksTheFormatIsRefusedWithWhere) {
    struct Case {
        const char* what;
        const char* pointer;  // the key changed; removed when value is missing
        json value;
        bool remove;
        const char* error;
    };
    const Case cases[] = {
        {"another format", "/version", 2, false, "$.version: a report of format 2"},
        {"no tool", "/tool", nullptr, true, "$: no key \"tool\""},
        {"a number for a text", "/mode", 5, false, "$.mode: expected a text"},
        {"null for a text that is always there", "/source/path", nullptr, false,
         "$.source.path: expected a text"},
        {"a text for a figure", "/disc/sectors", "333000", false,
         "$.disc.sectors: expected a whole number"},
        {"a fraction", "/steps/0/timeCs", 1.5, false, "$.steps[0].timeCs: expected a whole number"},
        {"beyond 32 bits", "/steps/1/sector", 4294967296ull, false,
         "$.steps[1].sector: expected a whole number that a 32-bit field holds"},
        {"below 0 for a sector", "/zones/0/first", -1, false,
         "$.zones[0].first: expected a whole number"},
        {"beyond an int32 result", "/steps/0/result", 2147483648ll, false,
         "$.steps[0].result: expected a whole number that a 32-bit field holds"},
        {"an empty state", "/passes/1/state", "", false,
         "$.passes[1].state: expected null for no text"},
        {"a flag as a number", "/disc/fileSystem/joliet", 1, false,
         "$.disc.fileSystem.joliet: expected true or false"},
        {"one verdict line", "/verdict/screen", json::array({"ONE"}), false,
         "$.verdict.screen: expected its two lines"},
        {"a zone without files", "/zones/1/files", nullptr, true, "$.zones[1]: no key \"files\""},
        {"a step as a list", "/steps/0", json::array(), false, "$.steps[0]: expected an object"},
        {"a figure as a text", "/hardware/figures/sequentialSeekMs", "110", false,
         "$.hardware.figures.sequentialSeekMs: expected a whole number"},
        {"a list's value as a text", "/hardware/figures/outerPassKbs/2", "x", false,
         "$.hardware.figures.outerPassKbs[2]: expected a whole number"},
        {"warnings as a text", "/warnings", "none", false, "$.warnings: expected an array"},
        {"a log line as a number", "/hardware/log/1", 7, false,
         "$.hardware.log[1]: expected a text"},
        {"a read part as a list", "/read", json::array(), false, "$.read: expected an object"},
        {"a read without its curve", "/read/curve", nullptr, true, "$.read: no key \"curve\""},
        {"a rate as a text", "/read/curve/1/kbs", "fast", false,
         "$.read.curve[1].kbs: expected a number"},
        {"requests as a text", "/read/requests", "many", false,
         "$.read.requests: expected an array or null"},
        {"a request's sector below 0", "/read/requests/0/sector", -1, false,
         "$.read.requests[0].sector: expected a whole number"},
        {"a slow zone without its rate", "/read/slowZones/0/kbs", nullptr, true,
         "$.read.slowZones[0]: no key \"kbs\""},
        {"an area's count as a text", "/read/areas/bad/sectors", "16", false,
         "$.read.areas.bad.sectors: expected a whole number"},
        {"resumed as a number", "/read/resumed", 0, false,
         "$.read.resumed: expected true or false"},
        {"a layer break as a fraction", "/read/layerBreak", 0.5, false,
         "$.read.layerBreak: expected a whole number"},
        {"an area before the one before it", "/read/areaList/2/first", 50, false,
         "$.read.areaList[2]: expected an area after the one before it"},
        {"an empty area", "/read/areaList/0/sectors", 0, false,
         "$.read.areaList[0]: expected an area after the one before it"},
        {"an area list as an object", "/read/areaList", json::object(), false,
         "$.read.areaList: expected an array"},
        {"a volume title as a number", "/read/volumeTitle", 7, false,
         "$.read.volumeTitle: expected a text"},
    };
    const json good = json::parse(report::ToJson(Full()));
    for (const Case& c : cases) {
        json bad = good;
        const json::json_pointer at(c.pointer);
        if (c.remove) {
            bad[at.parent_pointer()].erase(at.back());
        } else {
            bad[at] = c.value;
        }
        const std::string error = report::FromJson(bad.dump()).error;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    EXPECT_EQ(report::FromJson("{\"version\": 1").error, "not JSON");
    EXPECT_EQ(report::FromJson("[1]").error, "$: expected an object");
    // A text that is no UTF-8 is no JSON text.
    EXPECT_EQ(report::FromJson("{\"version\": 1, \"mode\": \"\xe9\"}").error, "not JSON");
}

}  // namespace
