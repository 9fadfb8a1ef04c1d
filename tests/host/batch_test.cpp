#include "host/batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/cd_open.h"
#include "host/key_script.h"
#include "host/run_report.h"
#include "pc/machine.h"

namespace {

using host::BatchDriver;
using host::BatchMode;
using host::kCdMedium;
using host::kEnterKey;
using host::kEscKey;
using host::ProgressStyle;

struct Driver : ::testing::Test {
    pc::Machine machine{pc::Profile{}, pc::MakeClock(true)};
    host::RunRecorder recorder;

    // The keys the driver gives at the next wait, as read by the program.
    static std::vector<uint8_t> Keys(pc::Machine& m) {
        std::vector<uint8_t> keys;
        while (m.keyboard().HasKey()) {
            keys.push_back(m.keyboard().Take(m.clock().NowNs()));
        }
        return keys;
    }
    void Event(BatchDriver& driver, const pc::ReportEvent& event) {
        recorder.Record(machine, event);
        driver.Report(machine, event);
    }
    void StartHeader(BatchDriver& driver) {
        Event(driver, {.kind = pc::ReportKind::LogLine, .name = "trevik.log", .text = "header"});
    }
};

TEST_F(Driver, ChoosesTheModeAndLeavesTheScanAlone) {
    BatchDriver driver(BatchMode::Full, ProgressStyle::None, stderr, &recorder, kCdMedium);
    driver.Answer(machine);  // the title
    driver.Answer(machine);  // the warning
    EXPECT_EQ(Keys(machine), (std::vector<uint8_t>{kEnterKey, kEnterKey}));
    StartHeader(driver);
    // FULL is the third icon: two steps right, then ENTER.
    std::vector<uint8_t> keys;
    for (int i = 0; i < 3; ++i) {
        driver.Answer(machine);
        const auto k = Keys(machine);
        keys.insert(keys.end(), k.begin(), k.end());
    }
    const auto right = static_cast<uint8_t>(pc::ScanCode::Right);
    EXPECT_EQ(keys, (std::vector<uint8_t>{0, right, 0, right, kEnterKey}));
    // The test polls its keys between reads: a key would break the pass.
    driver.Answer(machine);
    EXPECT_TRUE(Keys(machine).empty());
    // The boxes that let the test go on are answered and counted as warnings.
    driver.MessageBox("ERROR", "Disk not ready");
    driver.Answer(machine);
    EXPECT_EQ(Keys(machine), std::vector<uint8_t>{kEnterKey});
    driver.MessageBox("ERROR", "Log file not found...");
    driver.Answer(machine);
    EXPECT_EQ(Keys(machine), std::vector<uint8_t>{kEnterKey});
    EXPECT_EQ(recorder.Report().warnings,
              (std::vector<std::string>{"Disk not ready", "Log file not found..."}));
    // After the verdict every key is ESC: out of the report, then the closing screen.
    Event(driver, {.kind = pc::ReportKind::Verdict,
                   .text = "RESUME: some unstabilities found, no",
                   .text2 = "        reading errors acquired. Good.",
                   .log = "RESUME: some unstabilities found, no errors acquired. Use carefully."});
    driver.Answer(machine);
    EXPECT_EQ(Keys(machine), std::vector<uint8_t>{kEscKey});
    EXPECT_EQ(driver.ExitStatus(0), host::kExitUnstable);
    // The program's and the host's own codes are kept.
    EXPECT_EQ(driver.ExitStatus(124), 124);
}

TEST_F(Driver, RetriesTheDiscPromptsThenGivesUp) {
    struct Case {
        const char* box;
        int status;
    };
    for (const Case c : {Case{"Insert CD and press ENTER", host::kExitNoDisc},
                         Case{"Bad VTOC - change CD and press ENTER", host::kExitBadVtoc}}) {
        SCOPED_TRACE(c.box);
        BatchDriver driver(BatchMode::Smart, ProgressStyle::None, stderr, &recorder, kCdMedium);
        StartHeader(driver);
        driver.Answer(machine);
        driver.Answer(machine);
        Keys(machine);  // the menu's choice
        for (int retry = 0; retry < host::kDiscRetries; ++retry) {
            driver.MessageBox("ERROR", c.box);
            const uint64_t shown = machine.clock().NowNs();
            driver.Answer(machine);
            EXPECT_TRUE(Keys(machine).empty()) << "a moment for the disc first";
            machine.clock().Wait(host::kRetryWaitNs - 1);
            driver.Answer(machine);
            EXPECT_TRUE(Keys(machine).empty());
            machine.clock().Wait(1);
            driver.Answer(machine);
            EXPECT_EQ(Keys(machine), std::vector<uint8_t>{kEnterKey});
            EXPECT_EQ(machine.clock().NowNs() - shown, host::kRetryWaitNs);
        }
        driver.MessageBox("ERROR", c.box);
        driver.Answer(machine);
        EXPECT_EQ(Keys(machine), std::vector<uint8_t>{kEscKey});
        EXPECT_EQ(driver.ExitStatus(0), c.status);
    }
}

TEST_F(Driver, ShowsTheProgressAsABarOrAsLines) {
    for (const ProgressStyle style : {ProgressStyle::Bar, ProgressStyle::Lines}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        host::RunRecorder steps;
        BatchDriver driver(BatchMode::Smart, style, out, &steps, kCdMedium);
        const auto event = [&](const pc::ReportEvent& e) {
            steps.Record(machine, e);
            driver.Report(machine, e);
        };
        event({.kind = pc::ReportKind::PassBegins,
               .name = "FLUSH",
               .first = 1000,
               .step = 32,
               .count = 32,
               .steps = 20});
        for (uint32_t i = 0; i < 20; ++i) {
            event({.kind = pc::ReportKind::StepBegins});
            machine.clock().Wait(20'000'000);
            event({.kind = pc::ReportKind::StepDone,
                   .first = 1000 + 32 * i,
                   .count = 32,
                   .result = i == 4 ? 21 : 0});
        }
        event({.kind = pc::ReportKind::PassEnds, .seconds = 0, .result = 21});
        driver.Finish(0);
        std::rewind(out);
        std::string text;
        for (int ch; (ch = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(ch);
        }
        std::fclose(out);
        if (style == ProgressStyle::Bar) {
            // Redrawn in place at every percent that changes, one line ended at the finish.
            EXPECT_EQ(text.find('\n'), text.rfind("\nexit status: 0\n"));
            EXPECT_NE(text.find("\r\033[KFLUSH   50%"), std::string::npos) << text;
        } else {
            // A line at every tenth of the pass (its first step is the 0% line), then the
            // exit status.
            size_t lines = 0;
            for (const char ch : text) {
                lines += ch == '\n' ? 1 : 0;
            }
            EXPECT_EQ(lines, 11u + 1u) << text;
            EXPECT_EQ(text.find('\r'), std::string::npos);
        }
        EXPECT_NE(text.find("FLUSH  100%  sector   1608"), std::string::npos) << text;
        EXPECT_NE(text.find("errors 1"), std::string::npos) << text;
    }
}

}  // namespace

namespace {

// The line that opens a batch run names each kind of source as a user knows it; a run that
// ends before the test says it all the same, with what the program found of the disc.
TEST_F(Driver, SaysWhatItTestsForEveryKindOfSource) {
    const report::Medium dvd{"dvd", 2, "opposite", 4'173'824, 1'385'000, 16};
    struct Case {
        report::Source source;
        std::optional<report::Medium> medium;
        const char* line;
    };
    const Case cases[] = {
        {{"device", "/dev/sr1", "", "sr1", "VENDOR", "MODEL X", "1.02"},
         dvd,
         "source: drive /dev/sr1 (VENDOR MODEL X 1.02); disc 'TITLE', DVD of 2 layers, "
         "4000000 sectors (7812 MB); mode full\n"},
        {{"device", "", "", "/dev/sr0", "", "", ""},
         dvd,
         "source: drive /dev/sr0; disc 'TITLE', DVD of 2 layers, 4000000 sectors (7812 MB); "
         "mode full\n"},
        {{"image", "disc.iso", "", "disc.iso", "", "", ""},
         dvd,
         "source: image 'disc.iso'; disc 'TITLE', DVD of 2 layers, 4000000 sectors (7812 MB); "
         "mode full\n"},
        {{"simulated", "disc.iso", "52x", "52x", "", "", ""},
         dvd,
         "source: simulated drive '52x' on image 'disc.iso'; disc 'TITLE', DVD of 2 layers, "
         "4000000 sectors (7812 MB); mode full\n"},
        {{"none", "", "", "", "", "", ""}, std::nullopt, "source: no CD; no disc; mode full\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        host::RunRecorder found;
        found.Record(machine, {.kind = pc::ReportKind::Text, .name = "title", .text = "TITLE   "});
        found.Record(machine,
                     {.kind = pc::ReportKind::Value, .name = "sectors", .value = 4'000'000});
        BatchDriver driver(BatchMode::Full, ProgressStyle::Lines, out, &found, kCdMedium);
        driver.Tested(c.source, c.medium);
        driver.Finish(85);
        std::rewind(out);
        std::string text;
        for (int ch; (ch = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(ch);
        }
        std::fclose(out);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.line) << text;
        EXPECT_NE(text.find("exit status: 85\n"), std::string::npos) << text;
    }
}

}  // namespace
