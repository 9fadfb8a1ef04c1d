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

#include "pc/report_event.h"

namespace pc {
class Machine;
}

namespace host {

enum class BatchMode : uint8_t { Fast, Smart, Full, Explore, Hardware };

// The mode named on the command line, if it is one.
std::optional<BatchMode> ParseBatchMode(std::string_view name);
const char* BatchModeName(BatchMode mode);

// Exit statuses of a batch run, beside 0 for a clean disc or a drive that passed; none of
// them is a code the program or the host uses otherwise.
constexpr int kExitUnstable = 80;     // unstable tracks, no read errors
constexpr int kExitErrors = 81;       // read errors, the disc still usable
constexpr int kExitFailed = 82;       // failed, not readable, or the test gave no result
constexpr int kExitInterrupted = 83;  // a pass broken off before its end
constexpr int kExitRefused = 84;      // the hardware test refused to run on this disc
constexpr int kExitNoDisc = 85;       // no CD-ROM drive, or no disc after the retries
constexpr int kExitBadVtoc = 86;      // the disc's descriptors could not be read
constexpr int kExitDriveFault = 87;   // the hardware test found a fault of the drive

// How often "Insert CD and press ENTER" and "Bad VTOC - change CD and press ENTER" are
// answered with ENTER before the run gives up, and the machine time waited before each.
constexpr uint8_t kDiscRetries = 3;
constexpr uint64_t kRetryWaitNs = 2'000'000'000;

enum class ProgressStyle : uint8_t {
    None,   // --quiet
    Lines,  // standard error is not a terminal
    Bar,    // one line redrawn in place
};

class RunRecorder;

class BatchDriver {
  public:
    BatchDriver(BatchMode mode, ProgressStyle style, std::FILE* out, RunRecorder* recorder);

    // The program waits for a key and the keyboard is empty: push the answer of this screen.
    void Answer(pc::Machine& machine);
    // A message box appeared: its title and text go to the progress output (a batch run has
    // no screen to show them) and into the report's warnings.
    void MessageBox(std::string_view title, std::string_view text);
    void Report(pc::Machine& machine, const pc::ReportEvent& event);
    // The run's exit status, from the program's own exit code.
    int ExitStatus(int programCode) const;
    // Why a hardware run was refused without the program's own refusal (a disc the program
    // tested with EXPLORE instead), for standard error; empty otherwise.
    std::string RefusalNote() const;
    // Why the run ended before the test gave its result (the driver's own reason, else the
    // last message box shown); nothing when the test gave one.
    std::optional<std::string> EndedEarly(int programCode) const;
    // Ends the progress bar's line, and prints the closing summary: the recorded zones with
    // the files the recorder found for them, and the verdict.
    void Finish(int status);

  private:
    enum class Phase : uint8_t { Intro, Menu, Test, Done };
    enum class Outcome : uint8_t { None, NoDisc, BadVtoc };
    void EnterMenu();
    void Push(pc::Machine& machine, bool escape, bool extended = false, uint8_t scan = 0);
    void Progress(pc::Machine& machine, bool passEnds);

    BatchMode mode_;
    ProgressStyle style_;
    std::FILE* out_;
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
    // The progress: the current pass, its steps done, the tenth last printed as a line.
    std::string pass_;
    uint32_t passSteps_ = 0;
    uint32_t done_ = 0;
    uint32_t errors_ = 0;
    uint32_t unstables_ = 0;
    uint64_t passStartNs_ = 0;
    int lastTenth_ = -1;
    int lastPercent_ = -1;
    bool barShown_ = false;
};

}  // namespace host
