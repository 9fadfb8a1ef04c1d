#include "host/batch.h"

#include <array>
#include <cstring>

#include "host/diagnostic.h"
#include "host/key_script.h"
#include "host/run_report.h"
#include "host/terminal_text.h"
#include "pc/cd/cd_source.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "report/report_keys.h"

namespace host {

namespace {

// The boxes whose texts the driver answers in their own ways.
constexpr std::string_view kInsertCd = "Insert CD and press ENTER";
constexpr std::string_view kBadVtoc = "Bad VTOC - change CD and press ENTER";
constexpr std::string_view kNotReady = "Disk not ready";
constexpr std::string_view kLogLost = "Log file not found...";
constexpr std::string_view kNoMscdex = "MSCDEX not found. Exit.";

// The start header is the first line the program logs, after the title and the warning: the
// menu comes next.
constexpr std::string_view kTestLog = "trevik.log";
// The test log's line of a disc too small for the chosen mode, which EXPLORE tests instead.
constexpr std::string_view kSwitchedToExplore = "BAD VTOC FOUND - USE";
constexpr uint32_t kSmallestTestableDisc = 1000;

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

BatchDriver::BatchDriver(BatchMode mode, ProgressStyle style, std::FILE* out, RunRecorder* recorder,
                         MediumRate medium)
    : mode_(mode), out_(out), progress_(style, out, medium), recorder_(recorder) {}

void BatchDriver::Press(pc::Machine& machine, Key key) {
    pc::Keyboard& keyboard = machine.keyboard();
    switch (key) {
        case Key::Enter:
            keyboard.Push(kEnterKey);
            return;
        case Key::Escape:
            keyboard.Push(kEscKey);
            return;
        case Key::Right:
            keyboard.PushExtended(pc::ScanCode::Right);
            return;
    }
}

void BatchDriver::MessageBox(std::string_view title, std::string_view text) {
    pendingBox_ = std::string(text);
    lastBox_ = std::string(title) + ": " + std::string(text);
    if (recorder_ != nullptr) {
        recorder_->AddWarning(pendingBox_);
    }
    progress_.ClearForLine();
    // The program's own box, of its own characters.
    Diagnostic(out_, lastBox_, DiagnosticText::AsIs);
    // A log that cannot be written says so from its first line, the start header: the menu
    // comes next all the same.
    if (phase_ == Phase::Intro && text == kLogLost) {
        EnterMenu();
    }
}

void BatchDriver::EnterMenu() {
    phase_ = Phase::Menu;
    rightsLeft_ = MenuPosition(mode_);
}

void BatchDriver::Answer(pc::Machine& machine) {
    if (!pendingBox_.empty()) {
        const bool insert = pendingBox_ == kInsertCd;
        if (insert || pendingBox_ == kBadVtoc) {
            if (retries_ >= kDiscRetries) {
                outcome_ = insert ? Outcome::NoDisc : Outcome::BadVtoc;
                reason_ = "'" + pendingBox_ + "' still shown after " +
                          std::to_string(kDiscRetries) + " retries";
                phase_ = Phase::Done;
                pendingBox_.clear();
                Press(machine, Key::Escape);
                return;
            }
            // A real drive may need a moment for the disc; on the virtual clock the wait
            // costs nothing.
            const uint64_t now = machine.clock().NowNs();
            if (!retryAtNs_) {
                retryAtNs_ = now + kRetryWaitNs;
            }
            if (now < *retryAtNs_) {
                return;
            }
            retryAtNs_.reset();
            ++retries_;
        } else if (pendingBox_ == kNoMscdex) {
            outcome_ = Outcome::NoDisc;
            reason_ = pendingBox_;
        }
        pendingBox_.clear();
        Press(machine, Key::Enter);
        return;
    }
    switch (phase_) {
        case Phase::Intro:
            Press(machine, Key::Enter);
            return;
        case Phase::Test:
            // A scan polls its keys between reads: a key now would break the pass. The test
            // waits for a key only in its message boxes, answered above.
            return;
        case Phase::Menu:
            if (rightsLeft_ > 0) {
                --rightsLeft_;
                Press(machine, Key::Right);
                return;
            }
            phase_ = Phase::Test;
            Press(machine, Key::Enter);
            return;
        case Phase::Done:
            Press(machine, Key::Escape);
            return;
    }
}

void BatchDriver::Report(pc::Machine& machine, const pc::ReportEvent& event) {
    using pc::ReportKind;
    const std::string name = event.name != nullptr ? event.name : "";
    switch (event.kind) {
        case ReportKind::LogLine:
            if (phase_ == Phase::Intro && name == kTestLog) {
                EnterMenu();
            }
            if (name == kTestLog && event.text != nullptr &&
                std::string_view(event.text).starts_with(kSwitchedToExplore)) {
                switchedToExplore_ = true;
            }
            break;
        case ReportKind::PassBegins:
            progress_.BeginPass(name, event.steps, machine.clock().NowNs());
            break;
        case ReportKind::StepDone:
            errors_ += event.result == static_cast<int32_t>(pc::CdError::NotReady) ? 1u : 0u;
            progress_.Step(machine.clock().NowNs(), Figures());
            break;
        case ReportKind::PassEnds:
            progress_.EndPass(machine.clock().NowNs(), Figures());
            break;
        case ReportKind::Zone:
            unstables_ += name == report::keys::kZoneUnstable ? 1u : 0u;
            break;
        case ReportKind::Verdict:
            phase_ = Phase::Done;
            break;
        case ReportKind::Text:
            if (name == report::keys::kRefused || name == report::keys::kSpindle) {
                phase_ = Phase::Done;
                hardwareDone_ = true;
            }
            break;
        case ReportKind::Value:
            if (name == report::keys::kFailedSector) {
                phase_ = Phase::Done;
                hardwareDone_ = true;
            }
            break;
        default:
            break;
    }
}

ProgressFigures BatchDriver::Figures() const {
    ProgressFigures figures;
    figures.errors = errors_;
    figures.unstables = unstables_;
    if (recorder_ != nullptr && !recorder_->Report().steps.empty()) {
        const report::Step& step = recorder_->Report().steps.back();
        figures.sector = step.sector;
        figures.count = step.count;
        figures.timeUs = step.timeUs;
    }
    return figures;
}

int BatchDriver::ExitStatus(int programCode) const {
    if (programCode != 0) {
        return programCode;
    }
    if (outcome_ == Outcome::NoDisc) {
        return kExitNoDisc;
    }
    if (outcome_ == Outcome::BadVtoc) {
        return kExitBadVtoc;
    }
    if (recorder_ == nullptr) {
        return kExitFailed;
    }
    if (!RefusalNote().empty()) {
        return kExitRefused;
    }
    if (mode_ == BatchMode::Hardware && hardwareDone_) {
        const report::Hardware& hardware = recorder_->HardwareSoFar();
        if (hardware.refused) {
            return kExitRefused;
        }
        if (hardware.failedSector) {
            return kExitFailed;
        }
        return recorder_->HardwareFault() ? kExitDriveFault : 0;
    }
    const auto& verdict = recorder_->Report().verdict;
    if (!verdict) {
        return kExitFailed;
    }
    struct Rule {
        std::string_view prefix;
        int status;
    };
    static constexpr Rule kRules[] = {
        {"USER BREAK", kExitInterrupted},
        {"RESUME: CD read OK", 0},
        {"RESUME: some unstabilities", kExitUnstable},
        {"RESUME: some Errors", kExitErrors},
        {"RESUME: TrashCan", kExitFailed},
        {"RESUME: CD-ROM not read", kExitFailed},
        {"FAILED:", kExitFailed},
    };
    for (const Rule& rule : kRules) {
        if (StartsWith(verdict->first, rule.prefix)) {
            return rule.status;
        }
    }
    return kExitFailed;
}

std::string BatchDriver::RefusalNote() const {
    if (mode_ != BatchMode::Hardware || !switchedToExplore_) {
        return {};
    }
    return "the hardware test refused the disc: under " + std::to_string(kSmallestTestableDisc) +
           " sectors, it was tested with EXPLORE";
}

void BatchDriver::HostEnded(const std::string& why) {
    hostReason_ = why;
}

std::optional<std::string> BatchDriver::EndedEarly(int programCode) const {
    if (!reason_.empty()) {
        return reason_;
    }
    if (!hostReason_.empty()) {
        return hostReason_;
    }
    const bool result =
        programCode == 0 && recorder_ != nullptr &&
        (mode_ == BatchMode::Hardware ? hardwareDone_ : recorder_->Report().verdict.has_value());
    if (result) {
        return std::nullopt;
    }
    if (!lastBox_.empty()) {
        return lastBox_;
    }
    if (programCode != 0) {
        return "the program ended with exit code " + std::to_string(programCode);
    }
    return std::string("the program ended before the test gave a result");
}

void BatchDriver::Finish(int status) {
    if (progress_.Style() == ProgressStyle::None) {
        return;
    }
    progress_.EndLine();
    if (recorder_ != nullptr) {
        for (const report::Zone& zone : recorder_->Report().zones) {
            std::fprintf(out_, "zone: %s at sector %u, %u sectors\n",
                         TerminalText(zone.kind).c_str(), zone.first, zone.length);
            for (const std::string& path : zone.files) {
                std::fprintf(out_, "  in %s\n", TerminalText(path).c_str());
            }
        }
        if (const auto& verdict = recorder_->Report().verdict) {
            std::fprintf(out_, "verdict: %s\n",
                         TerminalText(verdict->log ? *verdict->log : verdict->first).c_str());
        }
    }
    if (!reason_.empty()) {
        std::fprintf(out_, "no test: %s\n", TerminalText(reason_).c_str());
    }
    if (!discId_.empty()) {
        std::fprintf(out_, "disc: %s\n", discId_.c_str());
    }
    std::fprintf(out_, "exit status: %d\n", status);
    std::fflush(out_);
}

}  // namespace host
