#pragma once
// A batch run: one whole test with no key script. The driver answers every screen that waits
// for a key (the title, the warning, the menu's choice, the message boxes, the report and the
// hardware test's windows, the closing screen), shows the progress on standard error, and
// turns the test's verdict into the exit status.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/batch_mode.h"
#include "host/exit_status.h"
#include "host/progress_line.h"
#include "host/sector_set.h"
#include "pc/report_event.h"
#include "report/run_report.h"

namespace pc {
class Machine;
}

namespace host {

// How often "Insert CD and press ENTER" and "Bad VTOC - change CD and press ENTER" are
// answered with ENTER before the run gives up, and the machine time waited before each.
constexpr uint8_t kDiscRetries = 3;
constexpr uint64_t kRetryWaitNs = 2'000'000'000;

class RunRecorder;

// The opening line of a batch run: what it tests ("source: simulated drive 'demo'; disc
// 'TITLE', CD, 332850 sectors (650 MB); mode smart"), with its newline.
std::string TestedLine(const report::Source& source, const std::optional<report::Medium>& medium,
                       const std::optional<std::string>& title,
                       const std::optional<uint64_t>& sectors, const char* mode);

class BatchDriver {
  public:
    // The progress goes to out in style, its rate in the x of the medium read.
    BatchDriver(BatchMode mode, ProgressStyle style, std::FILE* out, RunRecorder* recorder,
                MediumRate medium);

    // What the run tests: its source and what the source says the disc is, for the line that
    // opens the test (with the disc's title and size as the program finds them).
    void Tested(const report::Source& source, const std::optional<report::Medium>& medium);
    // The program waits for a key and the keyboard is empty: push the answer of this screen.
    void Answer(pc::Machine& machine);
    // A message box appeared: its title and text go to the progress output (a batch run has
    // no screen to show them) and into the report's warnings.
    void MessageBox(std::string_view title, std::string_view text);
    void Report(pc::Machine& machine, const pc::ReportEvent& event);
    // The host, not the program, ended the run (a signal): that is why it ended early, unless
    // the driver had given up already.
    void HostEnded(const std::string& why);
    // The run's exit status, from the program's own exit code.
    int ExitStatus(int programCode) const;
    // Why a hardware run was refused without the program's own refusal (a disc the program
    // tested with EXPLORE instead), for standard error; empty otherwise.
    std::string RefusalNote() const;
    // Why the run ended before the test gave its result (the driver's own reason, else the
    // last message box shown); nothing when the test gave one.
    std::optional<std::string> EndedEarly(int programCode) const;
    // Ends the progress bar's line, and prints the closing summary: the hardware test's
    // figures, the share of the disc the drive delivered (null: no CD source), the recorded
    // zones merged where they touch with the files the recorder found for them, and the
    // verdict.
    void Finish(int status, const SectorSet* delivered = nullptr);
    // The shelf's name of the disc, shown in the closing summary before the exit status.
    void SetDiscId(std::string id) { discId_ = std::move(id); }

  private:
    enum class Phase : uint8_t { Intro, Menu, Test, Done };
    enum class Outcome : uint8_t { None, NoDisc, BadVtoc };
    void EnterMenu();
    // The keys the driver answers with: a screen's Enter or Esc, and the menu's Right.
    enum class Key : uint8_t { Enter, Escape, Right };
    void Press(pc::Machine& machine, Key key);
    // Where the pass stands, from the step the recorder has just recorded.
    ProgressFigures Figures() const;
    // The line that says what the run tests, once, before the test's first progress.
    void SayTested();
    // One of the hardware test's figures (its report key), as the test measures it.
    void ShowFigure(const std::string& name, int64_t value);

    BatchMode mode_;
    std::FILE* out_;
    ProgressLine progress_;
    RunRecorder* recorder_;
    Phase phase_ = Phase::Intro;
    Outcome outcome_ = Outcome::None;
    uint8_t rightsLeft_ = 0;
    std::string pendingBox_;
    // The last box shown, as "TITLE: text".
    std::string lastBox_;
    uint8_t retries_ = 0;
    std::optional<uint64_t> retryAtNs_;
    bool hardwareDone_ = false;
    // The program switched a disc too small for any other mode to EXPLORE.
    bool switchedToExplore_ = false;
    // Why the run gave up before the test, for the closing summary.
    std::string reason_;
    std::string hostReason_;  // why the host ended the run, if it did
    // The run's read errors and unstable zones so far, for the progress.
    uint32_t errors_ = 0;
    uint32_t unstables_ = 0;
    report::Source source_;
    std::optional<report::Medium> medium_;
    // Tested was called, and the line was said.
    bool told_ = false;
    bool saidTested_ = false;
    std::string discId_;
};

}  // namespace host
