// The hardware test on every preset of the simulated drive, on a fake machine: each figure
// against the drive's own record of the same reads and its ground-truth queries. Prints one
// row of the measured-vs-truth table of the user's guide (docs/guide.md) per preset.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "cdrom/cdrom.h"
#include "disc/disc_info.h"
#include "gfx/startup.h"
#include "hwtest/hwtest.h"
#include "main/program.h"
#include "pc/cd/sim_geometry.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/hwtest_truth.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"
#include "tester/program_state.h"

namespace {

using testing_support::HwTruth;
using testing_support::Range;

// The simulated drive, with a record of every read and the time the drive spent on it.
class RecordingDrive final : public pc::CdSource {
  public:
    explicit RecordingDrive(std::unique_ptr<pc::SimulatedDrive> drive) : drive_(std::move(drive)) {}
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        const uint8_t result = drive_->Read(lba, count, buffer, clock);
        requests.push_back(
            {lba, count, result, static_cast<double>(drive_->LastTiming().TotalNs()) / 1e7});
        return result;
    }
    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        return drive_->ReadVtoc(index, buffer, clock);
    }
    std::string Name() const override { return drive_->Name(); }
    pc::Medium DiscMedium() const override { return drive_->DiscMedium(); }
    const pc::SimulatedDrive& drive() const { return *drive_; }

    std::vector<testing_support::TrueRequest> requests;

  private:
    std::unique_ptr<pc::SimulatedDrive> drive_;
};

// The sustained rate over a span of sectors, in KB per second.
double SustainedKbs(const pc::SimulatedDrive& drive, uint32_t first, uint32_t last) {
    return (drive.RateSectorsPerSecond(first) + drive.RateSectorsPerSecond(last)) / 2 *
           pc::kSectorBytes / 1024;
}

std::string Both(int64_t measured, const Range& truth) {
    return std::to_string(measured) + " (" + truth.Text() + ")";
}

// One hardware test on a fake machine with a simulated drive of this profile: what it
// logged, the drive's record of every read, and the truth of the test's reads.
struct HwRunResult {
    testing_support::HwMeasured m;
    std::vector<std::string> log;  // the lines of hardtest.log
    std::optional<HwTruth> truth;
    std::vector<testing_support::TrueRequest> requests;
    double outerKbs = 0;  // sustained at the outer edge's pass, and at the inner edge's
    double innerKbs = 0;
    uint32_t bufferKb = 0;
    uint32_t keptKb = 0;  // what the buffer keeps of a block read again: buffer less read-ahead
    // The farthest any place of the test lies, in mm, from the radius of the CD's sector it
    // stands for, by the drive's own geometry; and the radii of the random series' reads.
    double worstPlaceMm = 0;
    double randomMinMm = 0, randomMaxMm = 0;
    uint32_t declaredSectors = 0;
};

HwRunResult RunHardwareTest(const pc::SimProfile& profile) {
    HwRunResult result;
    testing_support::TempDir dir;
    auto recording =
        std::make_unique<RecordingDrive>(std::make_unique<pc::SimulatedDrive>(profile, nullptr));
    RecordingDrive& drive = *recording;

    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};
    ResetProgramState();
    machine.SetCdSource(std::move(recording));
    DebugMode = 0;
    SetGraphicsMode(kModeVesa640x480);
    std::vector<uint8_t> transfer(kTransferBufferBytes);
    TransferBuffer = transfer.data();
    CdDrive = 3;
    EXPECT_GE(ReadDiscInfo(DiscInfo), 0);
    machine.keyboard().Push(13);
    HardwareTest(DiscInfo);
    TransferBuffer = nullptr;
    try {
        SetGraphicsMode(kModeText);
    } catch (const pc::Exit&) {
    }

    result.requests = drive.requests;
    const testing_support::HwPlan plan = testing_support::PlanFor(pc::SimMediumFacts(profile));
    if (const auto first = testing_support::FindHardwareTest(drive.requests, 0, 0, plan)) {
        result.truth = testing_support::TruthOfHardwareTest(drive.requests, *first, 0, plan);
    }
    result.declaredSectors = profile.disc.DeclaredSectors();
    const std::string log = testing_support::ReadFile(dir.path() / "hardtest.log");
    result.m = testing_support::ParseHardwareLog(log);
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        result.log.push_back(log.substr(at, end - at));
    }
    // The sustained rate over the reads of the outer pass and of the inner run.
    const uint32_t runSectors = 800 * plan.runFactor;
    const uint32_t outer = result.truth ? result.truth->outerSector[0] : 295000;
    result.outerKbs = SustainedKbs(drive.drive(), outer + plan.transferSectors, outer + runSectors);
    result.innerKbs = SustainedKbs(drive.drive(), 0, runSectors - 1);
    if (result.truth) {
        const HwTruth& t = *result.truth;
        const auto mm = [&drive](uint32_t sector) { return drive.drive().RadiusAt(sector) * 1000; };
        const auto place = [&](uint32_t sector, uint32_t cdSector) {
            result.worstPlaceMm = std::max(
                result.worstPlaceMm, std::abs(mm(sector) - pc::sim::RadiusAt(cdSector) * 1000));
        };
        for (size_t k = 0; k < t.sequentialSectors.size(); ++k) {
            place(t.sequentialSectors[k], static_cast<uint32_t>(2000 * k));
        }
        place(t.blockSector, 140000);
        for (const uint32_t sector : t.outerSector) {
            place(sector, 295000);
        }
        place(t.readBackSector, 295000);
        const uint32_t cacheFirst[6] = {290000, 285000, 280000, 275000, 270000, 265000};
        for (int step = 0; step < 6; ++step) {
            place(t.cacheSector[step], cacheFirst[step]);
        }
        result.randomMinMm = 1e9;
        for (const uint32_t sector : t.randomSectors) {
            result.randomMinMm = std::min(result.randomMinMm, mm(sector));
            result.randomMaxMm = std::max(result.randomMaxMm, mm(sector));
        }
    }
    result.bufferKb = drive.drive().BufferKb();
    result.keptKb = (profile.BufferSectors() - profile.ReadAheadSectors()) * 2;
    return result;
}

// The step averages as the program takes them: the three passes' times / 3.
int64_t StepAvg(const testing_support::HwMeasured& m, int k) {
    return (m.stepTime[k][0] + m.stepTime[k][1] + m.stepTime[k][2]) / 3;
}
int64_t StepSum(const testing_support::HwMeasured& m, int from, int to) {
    int64_t sum = 0;
    for (int k = from; k <= to; ++k) {
        sum += StepAvg(m, k);
    }
    return sum;
}

TEST(HardwareTestTruth, EveryPresetAgainstTheDrive) {
    std::cout << "| preset | sequential ms | random ms | outer KB/s | sustained outer | inner KB/s "
                 "| sustained inner | read-back KB/s | seek back | cache found | buffer KB "
                 "| ADV SYNC | MECHANIC |\n";
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        ASSERT_GT(profile.disc.DeclaredSectors(), 302000u) << "a disc the test accepts";
        const HwRunResult run = RunHardwareTest(profile);
        const auto& m = run.m;
        ASSERT_TRUE(run.truth.has_value()) << "the reads follow the test's order";
        const HwTruth& truth = *run.truth;
        testing_support::ExpectMatchesTruth(m, truth);

        // No series can beat the medium: the drive streams at most at its sustained rate.
        EXPECT_LE(m.outerAvg, run.outerKbs * 1.03);
        EXPECT_LE(m.inner, run.innerKbs * 1.03);
        EXPECT_EQ(truth.probeSector, 360000u);

        const auto text = [](const std::optional<std::string>& s) { return s ? *s : "open"; };
        const auto found = truth.CacheFound();
        const auto sync = truth.AdvancedSync();
        char row[600];
        std::snprintf(row, sizeof row,
                      "| %s | %s | %s | %s | %.0f | %s | %.0f | %s | %s | %s | %u | %s | %s |\n",
                      preset.c_str(), Both(m.sequential, truth.Sequential()).c_str(),
                      Both(m.random, truth.Random()).c_str(),
                      Both(m.outerAvg, truth.OuterAvg()).c_str(), run.outerKbs,
                      Both(m.inner, truth.Inner()).c_str(), run.innerKbs,
                      Both(m.readBack, truth.ReadBack()).c_str(),
                      Both(m.seekBackAvg, truth.SeekBackAvg()).c_str(),
                      (std::to_string(m.cacheFound) + " (" +
                       (found ? std::to_string(*found) : std::string("open")) + ")")
                          .c_str(),
                      run.bufferKb,
                      (std::to_string(m.advancedSync) + " (" +
                       (sync ? std::to_string(int{*sync}) : std::string("open")) + ")")
                          .c_str(),
                      (m.mechanic + " (" +
                       (truth.Mechanic() == m.mechanic ? "=" : text(truth.Mechanic())) + ")")
                          .c_str());
        std::cout << row;
    }
}

// The DVD and BD presets: every figure against the truth of the same reads, every place of
// the test at the radius of the CD's sector it stands for, and the rates against the drive's
// ground truth: the outer and inner rates within 2% of what the drive sustains there (or of
// what its interface delivers to a request of 32 sectors, where that is less: the 12x BD's
// 66,600 KB/s burst and 0.5 ms a command cap it at 43.8 MB/s), no drive fault on an honest
// drive, and the cache found where the buffer delivers faster than the disc.
TEST(HardwareTestTruth, EveryMediaPresetAgainstTheDrive) {
    std::cout
        << "| preset | sequential ms | random ms | outer KB/s | deliverable outer | inner KB/s "
           "| deliverable inner | read-back KB/s | seek back | cache found | buffer KB "
           "| ADV SYNC | MECHANIC |\n";
    for (const std::string& preset : pc::SimMediaPresetNames()) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        const HwRunResult run = RunHardwareTest(profile);
        const auto& m = run.m;
        // What the interface delivers to back-to-back requests of 64 KB from the buffer.
        const double requestKbs =
            64.0 / (profile.commandUs / 1e6 + 64.0 / profile.burstKbPerSecond);
        const double outerTruth = std::min(run.outerKbs, requestKbs);
        const double innerTruth = std::min(run.innerKbs, requestKbs);
        std::cout << preset << ": outer " << m.outerAvg << " against " << outerTruth
                  << " (sustained " << run.outerKbs << "), inner " << m.inner << " against "
                  << innerTruth << "\n";
        EXPECT_NEAR(static_cast<double>(m.outerAvg), outerTruth, outerTruth * 0.02);
        EXPECT_NEAR(static_cast<double>(m.inner), innerTruth, innerTruth * 0.02);
        if (profile.mode == pc::SpindleMode::Cav) {
            // The inner edge reads at its own radius's share of the outer rate.
            EXPECT_LT(m.inner, m.outerAvg * 0.6);
        }
        for (const std::string& line : run.log) {
            EXPECT_EQ(line.find("POSSIBLE FAKE"), std::string::npos) << line;
        }
        EXPECT_EQ(m.mechanic, "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE");

        if (!run.truth.has_value()) {
            ADD_FAILURE() << "the reads do not follow the test's order";
            continue;
        }
        const HwTruth& truth = *run.truth;
        testing_support::ExpectMatchesTruth(m, truth);
        // The places by the drive's geometry, whose disc is written a hair tighter than the
        // medium's nominal spiral where its capacity needs it.
        EXPECT_LT(run.worstPlaceMm, 0.05);
        EXPECT_GT(run.randomMinMm, pc::sim::RadiusAt(0) * 1000 - 0.05);
        EXPECT_LT(run.randomMaxMm, pc::sim::RadiusAt(299700) * 1000 + 0.05);
        EXPECT_EQ(truth.probeSector, run.declaredSectors + 27000);
        EXPECT_FALSE(truth.probeRead);
        // A block read again comes back at the interface's rate: a cache where that beats the
        // outer edge by the margin (50 KB/s of a CD's 1x, scaled), the size the buffer keeps.
        const double margin = static_cast<double>(truth.plan.Scaled(50));
        if (requestKbs > outerTruth * 1.05 + margin) {
            EXPECT_EQ(m.cacheFound, 256) << "the buffer keeps " << run.keptKb << " KB";
        } else if (requestKbs < outerTruth + margin) {
            EXPECT_EQ(m.cacheFound, 0);
        }

        const auto found = truth.CacheFound();
        const auto sync = truth.AdvancedSync();
        char row[600];
        std::snprintf(row, sizeof row,
                      "| %s | %s | %s | %s | %.0f | %s | %.0f | %s | %s | %s | %u | %s | %s |\n",
                      preset.c_str(), Both(m.sequential, truth.Sequential()).c_str(),
                      Both(m.random, truth.Random()).c_str(),
                      Both(m.outerAvg, truth.OuterAvg()).c_str(), outerTruth,
                      Both(m.inner, truth.Inner()).c_str(), innerTruth,
                      Both(m.readBack, truth.ReadBack()).c_str(),
                      Both(m.seekBackAvg, truth.SeekBackAvg()).c_str(),
                      (std::to_string(m.cacheFound) + " (" +
                       (found ? std::to_string(*found) : std::string("open")) + ")")
                          .c_str(),
                      run.bufferKb,
                      (std::to_string(m.advancedSync) + " (" +
                       (sync ? std::to_string(int{*sync}) : std::string("open")) + ")")
                          .c_str(),
                      m.mechanic.c_str());
        std::cout << row;
    }
}

// The cache series finds what the drive's buffer keeps of a block read again (the buffer less
// the read-ahead that shares it), to the test's sizes: the largest of 8 to 256 KB that fits.
TEST(HardwareTestTruth, CacheFoundIsTheBufferTheDriveKeeps) {
    for (const std::string& preset : pc::SimPresetNames()) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        const HwRunResult run = RunHardwareTest(profile);
        uint16_t expected = 0;
        for (const uint16_t kb : testing_support::kCacheKb) {
            if (kb <= run.keptKb) {
                expected = kb;
            }
        }
        std::cout << preset << ": cache found " << run.m.cacheFound << " KB, kept " << run.keptKb
                  << " KB of " << run.bufferKb << " KB, rates";
        for (const int64_t rate : run.m.cache) {
            std::cout << " " << rate;
        }
        std::cout << "\n";
        EXPECT_EQ(run.m.cacheFound, expected);
    }
}

constexpr const char* kTrueHighSpeed = "HIGH ACCELERATION SPINDLE - TRUE HIGH-SPEED DRIVE";
constexpr const char* kLowAcceleration =
    "LOW ACCELERATION SPINDLE - POSSIBLE FAKE HIGH-SPEED DRIVE";

// The spindle rule only ever catches a spindle still speeding up at the end of the steps: on
// every preset, of every medium, the MECHANIC line is the one the comparison of the first two steps
// with the last three gives, and the last three steps are within 2 ticks of the three and the six
// before them.
TEST(HardwareTestTruth, SpindleVerdictOfEveryPresetIsTheFirstAgainstLastRule) {
    std::vector<std::string> presets = pc::SimPresetNames();
    presets.insert(presets.end(), pc::SimMediaPresetNames().begin(),
                   pc::SimMediaPresetNames().end());
    for (const std::string& preset : presets) {
        SCOPED_TRACE(preset);
        pc::SimProfile profile;
        ASSERT_TRUE(pc::FindSimPreset(preset, profile));
        const HwRunResult run = RunHardwareTest(profile);
        const auto& m = run.m;
        if (m.advancedSync != 1) {
            continue;  // the step comparison is not made
        }
        const int64_t gap = StepSum(m, 6, 8) - StepSum(m, 9, 11);
        const int64_t longGap = StepSum(m, 3, 5) - StepSum(m, 9, 11);
        std::cout << preset << ": steps 6-8 minus steps 9-11 = " << gap
                  << " ticks, steps 3-5 minus steps 9-11 = " << longGap << " ticks\n";
        EXPECT_LE(gap, 2);
        EXPECT_LE(longGap, 2);
        EXPECT_EQ(m.mechanic,
                  StepSum(m, 0, 1) < StepSum(m, 9, 11) ? kTrueHighSpeed : kLowAcceleration);
    }
}

// A 12x CLV drive whose spindle speeds up ever more slowly: the verdict never gets better as
// the spindle gets slower, and a spindle still speeding up through the last steps is LA.
TEST(HardwareTestTruth, SlowerSpindleNeverGetsABetterVerdict) {
    pc::SimProfile preset;
    ASSERT_TRUE(pc::FindSimPreset("12x", preset));
    ASSERT_EQ(preset.accelRpmPerSecond, 13000);
    struct Case {
        double rpmPerSecond;
        const char* mechanic;
    };
    const Case cases[] = {
        {13000, kTrueHighSpeed},  {8000, kTrueHighSpeed},   {4000, kTrueHighSpeed},
        {3000, kLowAcceleration}, {2000, kLowAcceleration}, {1500, kLowAcceleration},
        {1000, kLowAcceleration}, {800, kLowAcceleration},  {500, kLowAcceleration},
        {300, kLowAcceleration},  {200, kLowAcceleration},  {100, kLowAcceleration},
    };
    bool low = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rpmPerSecond);
        pc::SimProfile profile = preset;
        profile.accelRpmPerSecond = c.rpmPerSecond;
        const HwRunResult run = RunHardwareTest(profile);
        const auto& m = run.m;
        std::cout << c.rpmPerSecond << " rpm/s: steps 0-1 " << StepSum(m, 0, 1) << ", 6-8 "
                  << StepSum(m, 6, 8) << ", 9-11 " << StepSum(m, 9, 11) << ": " << m.mechanic
                  << "\n";
        ASSERT_EQ(m.advancedSync, 1);
        EXPECT_EQ(m.mechanic, c.mechanic);
        if (low) {
            EXPECT_EQ(m.mechanic, kLowAcceleration) << "a slower spindle got a better verdict";
        }
        low = low || m.mechanic == kLowAcceleration;
    }
}

// Every verdict branch of the hardware test on a drive that reaches it by its physics, each
// figure also against the truth of its reads: the read-back and cache rows, ADV SYNC and the
// MECHANIC row.
TEST(HardwareTestTruth, EveryVerdictBranchOnADriveThatReachesIt) {
    struct Case {
        const char* what;
        const char* profile;
        const char* readBack;  // the read-back row's log line
        bool cacheFound;
        const char* sync;
        const char* mechanic;
    };
    const char* found = "ADVANCED READ-BACK FEATURE BUFFER FOUND!";
    const char* notSupported = "ADVANCED READ-BACK FEATURE BUFFER NOT SUPPORTED.";
    const char* syncFound = "ADVANCED SYNCHRO DECODER FEATURE FOUND!";
    const char* syncNot = "ADVANCED SYNCHRO DECODER FEATURE NOT SUPPORTED.";
    const Case cases[] = {
        {"a 24x drive", R"({"preset": "24x"})", found, true, syncFound, kTrueHighSpeed},
        {"a 12x spindle that speeds up slowly",
         R"({"preset": "12x", "spindle": {"accelRpmPerSecond": 500}})", found, true, syncFound,
         kLowAcceleration},
        // The spindle must reach the inner edge's speed before the head reads there: the seek
        // back from the outer edge takes the whole speed change, over a second.
        {"an 8x drive that reads only at speed",
         R"({"preset": "8x", "spindle": {"accelRpmPerSecond": 1500, "readsOnlyAtSpeed": true}})",
         found, true, syncNot, "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE"},
        {"a 2x drive that reads only at speed",
         R"({"preset": "2x", "spindle": {"readsOnlyAtSpeed": true}})", found, true, syncNot,
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE"},
        // Each read of the read-back pass starts on a sector the drive has just delivered and
        // no longer holds: it waits a revolution for it, and nothing read again is in the
        // buffer either.
        {"a 24x drive that drops what it delivered",
         R"({"preset": "24x", "buffer": {"dropsDelivered": true}})", notSupported, false, syncFound,
         kTrueHighSpeed},
        {"a 1x drive", R"({"preset": "1x"})", found, true, syncNot,
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::SimProfile profile;
        std::string error;
        ASSERT_TRUE(pc::ParseSimProfile(c.profile, "drive.json", profile, error)) << error;
        const HwRunResult run = RunHardwareTest(profile);
        ASSERT_TRUE(run.truth.has_value()) << "the reads follow the test's order";
        testing_support::ExpectMatchesTruth(run.m, *run.truth);
        const auto logged = [&run](const char* line) {
            return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
        };
        EXPECT_TRUE(logged(c.readBack)) << c.readBack;
        EXPECT_EQ(run.m.cacheFound != 0, c.cacheFound) << run.m.cacheFound;
        EXPECT_TRUE(logged(c.sync)) << c.sync;
        EXPECT_EQ(run.m.mechanic, c.mechanic);
        std::cout << c.what << ": outer " << run.m.outerAvg << ", read-back " << run.m.readBack
                  << ", cache found " << run.m.cacheFound << ", seek back " << run.m.seekBackAvg
                  << "\n";
    }
}

// The verdict rules on DVD drives that reach each branch by their physics, every figure
// against the truth of its reads: a 1x to 3x DVD drive is an ordinary low-speed one (its rate
// below 500 KB/s in a CD's x, scaled: 4,508 KB/s), one that reads only at speed is a possible
// fake (AS), and a spindle that speeds up slowly is one (LA).
TEST(HardwareTestTruth, VerdictBranchesOnDvdDrives) {
    struct Case {
        const char* what;
        const char* profile;
        const char* mechanic;
    };
    const Case cases[] = {
        {"a 2x DVD drive", R"({"preset": "dvd-4x", "spindle": {"speed": 2}})",
         "ORDINARY (OLD-STYLE SYNC) LOW-SPEED (1x,2x,3x) DRIVE"},
        // With a spindle motor slow enough that the seek back from the outer edge takes the
        // whole speed change, over a second, before the head reads there.
        {"a 4x DVD drive that reads only at speed",
         R"({"preset": "dvd-4x", "spindle": {"accelRpmPerSecond": 2500, "readsOnlyAtSpeed": true}})",
         "H-SPEED DRIVE WITHOUT ADV.SYNCHRO - POSSIBLE FAKE"},
        {"a 4x DVD spindle that speeds up slowly",
         R"({"preset": "dvd-4x", "spindle": {"accelRpmPerSecond": 500}})", kLowAcceleration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::SimProfile profile;
        std::string error;
        ASSERT_TRUE(pc::ParseSimProfile(c.profile, "drive.json", profile, error)) << error;
        const HwRunResult run = RunHardwareTest(profile);
        ASSERT_TRUE(run.truth.has_value()) << "the reads follow the test's order";
        testing_support::ExpectMatchesTruth(run.m, *run.truth);
        EXPECT_EQ(run.m.mechanic, c.mechanic);
        std::cout << c.what << ": outer " << run.m.outerAvg << ", seek back " << run.m.seekBackAvg
                  << ", steps 0-1 " << StepSum(run.m, 0, 1) << ", 9-11 " << StepSum(run.m, 9, 11)
                  << "\n";
    }
}

}  // namespace
