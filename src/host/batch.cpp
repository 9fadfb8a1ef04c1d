#include "host/batch.h"

#include <array>
#include <cctype>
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

constexpr uint64_t kBytesPerMb = 1024 * 1024;

// The source as the opening line names it.
std::string SourceText(const report::Source& source) {
    const std::string device = source.path.empty() ? source.name : source.path;
    if (source.kind == "simulated") {
        return "simulated drive '" + source.profile + "'" +
               (source.path.empty() ? std::string() : " on image '" + source.path + "'");
    }
    if (source.kind == "image") {
        return "image '" + source.path + "'";
    }
    if (source.kind == "device") {
        std::string identity;
        for (const std::string* field : {&source.vendor, &source.model, &source.revision}) {
            if (!field->empty()) {
                identity += (identity.empty() ? "" : " ") + *field;
            }
        }
        return "drive " + device + (identity.empty() ? std::string() : " (" + identity + ")");
    }
    return "no CD";
}

std::string MediumText(const report::Medium& medium) {
    std::string kind = medium.kind;
    for (char& ch : kind) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return medium.layers > 1 ? kind + " of " + std::to_string(medium.layers) + " layers" : kind;
}

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

std::string TestedLine(const report::Source& source, const std::optional<report::Medium>& medium,
                       const std::optional<std::string>& title,
                       const std::optional<uint64_t>& sectors, const char* mode) {
    std::string disc = "no disc";
    if (medium) {
        disc = title ? "disc '" + Trimmed(*title) + "'" : std::string("disc");
        disc += ", " + MediumText(*medium);
        if (sectors) {
            disc += ", " + std::to_string(*sectors) + " sectors (" +
                    std::to_string(*sectors * pc::kSectorBytes / kBytesPerMb) + " MB)";
        }
    }
    return "source: " + TerminalText(SourceText(source)) + "; " + TerminalText(disc) + "; mode " +
           mode + "\n";
}

BatchDriver::BatchDriver(BatchMode mode, ProgressStyle style, std::FILE* out, RunRecorder* recorder,
                         MediumRate medium)
    : mode_(mode), out_(out), progress_(style, out, medium), recorder_(recorder) {}

void BatchDriver::Tested(const report::Source& source,
                         const std::optional<report::Medium>& medium) {
    source_ = source;
    medium_ = medium;
    told_ = true;
}

void BatchDriver::SayTested() {
    if (!told_ || saidTested_ || progress_.Style() == ProgressStyle::None) {
        return;
    }
    saidTested_ = true;
    std::optional<std::string> title;
    std::optional<uint64_t> sectors;
    if (recorder_ != nullptr) {
        const report::Disc& found = recorder_->Report().disc;
        title = found.title;
        if (found.sectors && *found.sectors >= 0) {
            sectors = static_cast<uint64_t>(*found.sectors);
        }
    }
    progress_.ClearForLine();
    std::fputs(TestedLine(source_, medium_, title, sectors, BatchModeName(mode_)).c_str(), out_);
    std::fflush(out_);
}

void BatchDriver::ShowFigure(const std::string& name, int64_t value) {
    if (progress_.Style() == ProgressStyle::None) {
        return;
    }
    SayTested();
    std::string figure = name.substr(report::keys::kHardware.size());
    if (figure.ends_with(report::keys::kHardwareList)) {
        figure.resize(figure.size() - report::keys::kHardwareList.size());
    }
    progress_.ClearForLine();
    std::fprintf(out_, "hardware: %s %lld\n", TerminalText(figure).c_str(),
                 static_cast<long long>(value));
    std::fflush(out_);
}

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
            SayTested();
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
            // The hardware test has no passes to show: each of its figures is shown as its
            // phase measures it.
            if (std::string_view(name).starts_with(report::keys::kHardware)) {
                ShowFigure(name, event.value);
            }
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

void BatchDriver::Finish(int status, const SectorSet* delivered) {
    if (progress_.Style() == ProgressStyle::None) {
        return;
    }
    progress_.EndLine();
    // A run that ended before its test says what it was to test all the same.
    SayTested();
    if (recorder_ != nullptr) {
        if (const report::Hardware* hardware =
                recorder_->Report().hardware ? &*recorder_->Report().hardware : nullptr) {
            for (const report::Figure& figure : hardware->figures) {
                std::string values;
                for (const int64_t value : figure.values) {
                    values += (values.empty() ? "" : ", ") + std::to_string(value);
                }
                std::fprintf(out_, "figure: %s %s\n", TerminalText(figure.name).c_str(),
                             values.c_str());
            }
        }
        if (delivered != nullptr) {
            const report::Coverage coverage =
                CoverageOf(*delivered, recorder_->Report().disc.sectors);
            if (const std::optional<uint64_t> share = coverage.Tenths()) {
                const uint64_t tenths = *share;
                std::fprintf(out_, "coverage: %llu of %llu sectors read (%llu.%llu%%)\n",
                             static_cast<unsigned long long>(coverage.sectors),
                             static_cast<unsigned long long>(*coverage.of),
                             static_cast<unsigned long long>(tenths / 10),
                             static_cast<unsigned long long>(tenths % 10));
            } else {
                std::fprintf(out_, "coverage: %llu sectors read\n",
                             static_cast<unsigned long long>(coverage.sectors));
            }
        }
        for (const report::Zone& zone : MergeZones(recorder_->Report().zones)) {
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
