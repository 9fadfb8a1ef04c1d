// One disc after another with the real binary over a simulated drive's tray: each disc's
// report under the name of its identifier, with the zones of that disc and no other, the
// summary line per disc, the ways the loop ends and its exit status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/disc_identifier.h"
#include "host/options.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/synthetic_disc.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::ReadFile;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr const char* kTray = R"({"preset": "52x",
  "tray": [
    {"disc": {"sectors": 3000, "title": "FIRST_DISC"}, "errorZones": [{"first": 1200, "count": 40}]},
    {"disc": {"sectors": 2500, "title": "SECOND_DISC"}},
    {"disc": {"sectors": 4000, "title": "THIRD_DISC"},
     "errorZones": [{"first": 3000, "count": 16}, {"first": 100, "count": 8}],
     "slowZones": [{"first": 500, "count": 64, "minMs": 300, "maxMs": 300}]}
  ]})";

class EachDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(dir.path() / "tray.json") << kTray;
        std::filesystem::create_directory(dir.path() / "reports");
        testing_support::CopyTitlePicture(dir.path());
        std::string error;
        ASSERT_TRUE(pc::ParseSimProfile(kTray, "tray.json", profile, error)) << error;
    }

    // The identifier of a tray entry, from the bytes of its disc's descriptor and its size.
    std::string TrueIdentifier(size_t entry) const {
        std::array<uint8_t, pc::kSectorBytes> descriptor{};
        pc::SyntheticDisc(profile.tray[entry].disc).ReadSector(16, descriptor.data());
        const auto identity = host::ReadDiscIdentity(descriptor, profile.tray[entry].disc.sectors);
        return identity ? host::DiscIdentifier(*identity) : std::string();
    }

    // The reports in the folder, by the identifier that starts their names.
    std::map<std::string, json> Reports() const {
        std::map<std::string, json> reports;
        for (const auto& file : std::filesystem::directory_iterator(dir.path() / "reports")) {
            const std::string name = file.path().filename().string();
            reports[name.substr(0, name.find('-'))] = json::parse(ReadFile(file.path()));
        }
        return reports;
    }

    std::vector<std::string> Run(const std::string& mode, std::vector<std::string> extra,
                                 int& status) const {
        std::vector<std::string> args = {"--sim",   "tray.json",   "--batch",      mode,
                                         "--quiet", "--each-disc", "--report-dir", "reports"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = RunTrevik(dir.path(), args);
        status = run.exitCode;
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = run.out.substr(at, end - at);
            if (line.starts_with("disc")) {
                lines.push_back(line);
            }
        }
        EXPECT_TRUE(run.err.empty()) << run.err;
        return lines;
    }

    TempDir dir;
    pc::SimProfile profile;
};

TEST_F(EachDisc, EveryDiscOfTheTrayIsReadAndReportedWithItsOwnZones) {
    int status = -1;
    const std::vector<std::string> lines = Run("read", {"--wait-disc", "30"}, status);
    // The worst of the discs: read errors on two of them.
    EXPECT_EQ(status, 81);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "discs tested: 3, no new disc for 30 s");
    const std::map<std::string, json> reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    const int statuses[] = {81, 0, 81};
    for (size_t i = 0; i < 3; ++i) {
        const pc::SimTrayDisc& truth = profile.tray[i];
        const std::string id = TrueIdentifier(i);
        ASSERT_EQ(reports.count(id), 1u) << "disc " << i;
        EXPECT_TRUE(lines[i].starts_with(
            "disc " + std::to_string(i + 1) + ": " + id + " \"" + truth.disc.title + "\", " +
            std::to_string(truth.disc.sectors) + " sectors: exit status " +
            std::to_string(statuses[i]) + ", report reports/" + id + "-"))
            << lines[i];
        const json& read = reports.at(id).at("read");
        EXPECT_EQ(reports.at(id).at("exitCode"), statuses[i]);
        EXPECT_EQ(read.at("sectors"), truth.disc.sectors);
        // The bad areas are exactly the entry's error zones, in the order of the disc.
        std::map<uint32_t, uint32_t> bad;
        for (const json& area : read.at("badAreas")) {
            bad[area.at("first").get<uint32_t>()] = area.at("sectors").get<uint32_t>();
        }
        std::map<uint32_t, uint32_t> trueBad;
        for (const pc::SimErrorZone& zone : truth.errorZones) {
            trueBad[zone.firstSector] = zone.sectorCount;
        }
        EXPECT_EQ(bad, trueBad) << "disc " << i;
        // A slow zone is found where the entry has one, to the request around it.
        ASSERT_EQ(read.at("slowZones").size(), truth.slowZones.size()) << "disc " << i;
        for (size_t z = 0; z < truth.slowZones.size(); ++z) {
            const uint32_t first = read["slowZones"][z].at("first");
            const uint32_t sectors = read["slowZones"][z].at("sectors");
            EXPECT_LE(first, truth.slowZones[z].firstSector);
            EXPECT_GE(first + sectors,
                      truth.slowZones[z].firstSector + truth.slowZones[z].sectorCount);
            EXPECT_LE(sectors, truth.slowZones[z].sectorCount + 2 * 32);
        }
    }
}

TEST_F(EachDisc, TheProgramTestsEachDiscAndTheLoopStopsAtTheDiscsAskedFor) {
    int status = -1;
    const std::vector<std::string> lines = Run("full", {"--discs", "2"}, status);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "discs tested: 2, 2 discs done");
    const std::map<std::string, json> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    int worst = 0;
    for (size_t i = 0; i < 2; ++i) {
        const std::string id = TrueIdentifier(i);
        ASSERT_EQ(reports.count(id), 1u) << "disc " << i;
        const json& report = reports.at(id);
        // The program read the descriptor of this disc, not of the one before.
        std::string title = report.at("disc").at("title");
        title.erase(title.find_last_not_of(' ') + 1);
        EXPECT_EQ(title, profile.tray[i].disc.title);
        const int code = report.at("exitCode");
        worst = std::max(worst, code);
        EXPECT_NE(lines[i].find(": exit status " + std::to_string(code) + ", "), std::string::npos)
            << lines[i];
        // Error zones only where the disc has them.
        for (const json& zone : report.at("zones")) {
            if (zone.at("kind") == "error") {
                ASSERT_FALSE(profile.tray[i].errorZones.empty()) << "disc " << i;
                const pc::SimErrorZone& truth = profile.tray[i].errorZones[0];
                EXPECT_GE(zone.at("first").get<uint32_t>() + zone.at("length").get<uint32_t>(),
                          truth.firstSector);
                EXPECT_LE(zone.at("first").get<uint32_t>(), truth.firstSector + truth.sectorCount);
            }
        }
    }
    EXPECT_EQ(reports.at(TrueIdentifier(0)).at("exitCode"), 82);  // 40 bad sectors of 3000
    EXPECT_EQ(reports.at(TrueIdentifier(1)).at("exitCode"), 0);
    EXPECT_EQ(status, worst);
}

TEST_F(EachDisc, SigintEndsAfterTheCurrentDiscWithEveryFinishedReportKept) {
    // Discs large enough that each one's read takes a while on the host, so that the signal
    // comes while one is being tested.
    std::ofstream(dir.path() / "tray.json") << R"({"preset": "52x", "tray": [
        {"disc": {"sectors": 300000, "title": "A"}}, {"disc": {"sectors": 300000, "title": "B"}},
        {"disc": {"sectors": 300000, "title": "C"}}, {"disc": {"sectors": 300000, "title": "D"}},
        {"disc": {"sectors": 300000, "title": "E"}}, {"disc": {"sectors": 300000, "title": "F"}}]})";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string bin = testing_support::TrevikBinary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::chdir(dir.path().c_str()) != 0) {
            ::_exit(127);
        }
        ::execl(bin.c_str(), bin.c_str(), "--sim", "tray.json", "--batch", "read", "--quiet",
                "--each-disc", "--report-dir", "reports", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    bool signalled = false;
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
        if (!signalled && text.find("disc 1:") != std::string::npos) {
            ::kill(pid, SIGINT);
            signalled = true;
        }
    }
    ::close(out[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(signalled) << text;
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGINT);
    // The disc under test when the signal came was finished, and no other was begun.
    const size_t done = Reports().size();
    EXPECT_GE(done, 1u);
    EXPECT_LT(done, 6u);
    EXPECT_NE(text.find("discs tested: " + std::to_string(done) + ", stopped by a signal\n"),
              std::string::npos)
        << text;
    for (const auto& [id, report] : Reports()) {
        EXPECT_EQ(report.at("read").at("ended"), "finished") << id;
        EXPECT_EQ(report.at("exitCode"), 0) << id;
    }
}

// A loop that cannot write its reports ends before its first disc, and leaves no shelf of
// its own behind.
TEST_F(EachDisc, AReportFolderThatIsNotThereEndsTheLoopBeforeTheShelfIsMade) {
    const auto run =
        RunTrevik(dir.path(), {"--sim", "tray.json", "--batch", "fast", "--quiet", "--each-disc",
                               "--report-dir", "missing", "--db", "shelf.sqlite"});
    EXPECT_EQ(run.exitCode, 73);
    EXPECT_NE(run.err.find("cannot write into the report folder 'missing'"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shelf.sqlite"));
    EXPECT_TRUE(run.out.empty()) << run.out;
}

TEST(EachDiscOptions, BelongTogether) {
    struct Case {
        std::vector<std::string_view> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--each-disc", "--report-dir", "r"},
         "'--each-disc' tests each disc in a batch run: it needs '--batch MODE'"},
        {{"--batch", "fast", "--each-disc"},
         "'--each-disc' writes each disc's report into a folder: it needs '--report-dir DIR'"},
        {{"--batch", "fast", "--discs", "3"}, "'--discs' belongs to '--each-disc'"},
        {{"--batch", "fast", "--wait-disc=3"}, "'--wait-disc' belongs to '--each-disc'"},
        {{"--batch", "fast", "--each-disc", "--report-dir", "r", "--report", "a.json"},
         "'--each-disc' writes a report per disc into '--report-dir': it excludes '--report'"},
        {{"--batch", "fast", "--each-disc", "--report-dir", "r", "--html", "p.html"},
         "'--each-disc' writes a report per disc into '--report-dir': it excludes '--html'"},
        {{"--batch", "fast", "--each-disc", "--report-dir", "r", "--no-cd"},
         "'--each-disc' tests the discs of a drive: it excludes '--no-cd'"},
        {{"--batch", "fast", "--each-disc", "--report-dir", "r", "--discs", "0"},
         "--discs: '0' is not a number of discs: expected 1 to 100000"},
        {{"--batch", "fast", "--each-disc", "--report-dir", "r", "--wait-disc", "1m"},
         "--wait-disc: '1m' is not a time: expected 1 to 604800 seconds"},
        {{"--batch", "read", "--each-disc", "--report-dir", "r", "--discs", "4", "--wait-disc",
          "20"},
         ""},
    };
    for (const Case& c : cases) {
        const host::ParseResult parsed = host::ParseCommandLine(c.args);
        EXPECT_EQ(parsed.error, c.error) << c.args[0];
    }
    const host::ParseResult good = host::ParseCommandLine(cases[std::size(cases) - 1].args);
    EXPECT_TRUE(good.options.eachDisc);
    EXPECT_EQ(good.options.discCount, 4u);
    EXPECT_EQ(good.options.waitDiscNs, 20'000'000'000ull);
    EXPECT_EQ(host::ParseCommandLine(std::vector<std::string_view>{}).options.waitDiscNs,
              host::kDefaultWaitDiscSeconds * 1'000'000'000ull);
}

}  // namespace
