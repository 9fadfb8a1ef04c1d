#include "host/session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/batch.h"
#include "host/diagnostic.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "host/paced_clock.h"
#include "host/run_report.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/mscdex.h"
#include "pc/video.h"

namespace host {

namespace {

// F12 screenshots are numbered trevik-000.png to trevik-999.png.
constexpr unsigned kNumberedShots = 1000;

}  // namespace

Session::Session(SessionConfig config)
    : config_(std::move(config)),
      player_(std::move(config_.script),
              [this](const std::string& file) { SaveShot(*machine_, file); }) {}

int Session::Run(pc::Machine& machine, const ProgramEntry& entry,
                 const std::vector<std::string>& args) {
    machine_ = &machine;
    machine.SetHost(this);
    machine.SetFramePeriodNs(machine.video().FramePeriodNs());

    // The program may keep or even change its arguments, as a C program may.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int code = 0;
    try {
        code = entry(static_cast<int>(storage.size()), argv.data());
    } catch (const pc::Exit& exit) {
        code = exit.code;
        if (!exit.hostMessage.empty()) {
            Diagnostic(config_.diagnostics, exit.hostMessage);
            if (config_.batch != nullptr) {
                config_.batch->HostEnded(exit.hostMessage);
            }
        }
    }
    machine.SetHost(nullptr);
    if (config_.display != nullptr) {
        config_.display->Tone(0);
    }
    WriteFinalScreenshot(machine);
    if (outputFailed_ && code == 0) {
        code = kExitCannotWrite;
    }
    if (config_.console != nullptr) {
        std::fflush(config_.console);
    }
    std::fflush(config_.diagnostics);
    machine_ = nullptr;
    return code;
}

void Session::Frame(pc::Machine& machine) {
    if (closed_) {
        CheckClosedGrace(machine);
        return;
    }
    player_.Advance(machine, false);
    if (config_.display == nullptr) {
        return;
    }
    const uint64_t periodNs = machine.video().FramePeriodNs();
    if (periodNs != 0) {
        machine.SetFramePeriodNs(periodNs);
    }
    config_.display->Present(CaptureScreen(machine.video()));
    HandleEvents(machine);
}

void Session::InputPoll(pc::Machine& machine) {
    const bool waits = ProgramWaits(machine);
    const bool waitBegins = waits && !programWaited_;
    programWaited_ = waits;

    if (closed_) {
        // The user has gone: every key the program waits for is Esc, so it walks out through
        // its own closing sequence.
        if (!machine.keyboard().HasKey()) {
            machine.keyboard().Push(kEscKey);
        }
        CheckClosedGrace(machine);
    } else {
        if (waitBegins) {
            TakeSnapshot(machine);
        }
        player_.Advance(machine, waits);
        if (config_.batch != nullptr && waits && !machine.keyboard().HasKey()) {
            config_.batch->Answer(machine);
        }
        if (config_.display == nullptr) {
            CheckStall(machine);
        }
    }
}

void Session::ConsoleWrite(std::string_view text) {
    if (config_.console == nullptr) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), config_.console);
    std::fflush(config_.console);
}

void Session::Tone(uint16_t hz) {
    if (config_.display != nullptr && !closed_) {
        config_.display->Tone(hz);
    }
}

void Session::MessageBox(std::string_view title, std::string_view text) {
    if (config_.batch != nullptr) {
        config_.batch->MessageBox(title, text);
        return;
    }
    if (config_.display == nullptr) {
        Warn(std::string(title) + ": " + std::string(text));
    }
}

void Session::Report(pc::Machine& machine, const pc::ReportEvent& event) {
    // The recorder first: the batch's progress reads the step it has just recorded.
    if (config_.recorder != nullptr) {
        config_.recorder->Record(machine, event);
    }
    if (config_.batch != nullptr) {
        config_.batch->Report(machine, event);
    }
}

bool Session::ProgramWaits(pc::Machine& machine) {
    // The program waits for input when it polls again with the keyboard empty and nothing
    // read in between: no key taken and no CD request. A menu that steps its ticker between
    // polls waits too; a scan that reads between its polls does not.
    const PollMark mark{machine.keyboard().LastReadNs(), machine.mscdex().Requests()};
    const bool waits = lastPoll_ && !machine.keyboard().HasKey() && *lastPoll_ == mark;
    lastPoll_ = mark;
    return waits;
}

void Session::TakeSnapshot(pc::Machine& machine) {
    // Only the final screenshot needs the snapshots, and they cost a copy of the screen.
    if (config_.screenshotPath.empty()) {
        return;
    }
    const pc::Video& video = machine.video();
    if (video.IsTextMode() || DacIsBlack(video)) {
        return;
    }
    if (!snapshot_) {
        snapshot_.emplace();
    }
    CaptureGraphics(video, *snapshot_);
}

void Session::SaveShot(pc::Machine& machine, const std::string& file) {
    const std::string error = WritePng(file, CaptureScreen(machine.video()));
    if (!error.empty()) {
        Warn(error);
        outputFailed_ = true;
    }
}

void Session::SaveNumberedShot(pc::Machine& machine) {
    namespace fs = std::filesystem;
    for (unsigned n = 0; n < kNumberedShots; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "trevik-%03u.png", n);
        const fs::path path = fs::path(config_.screenshotDirectory) / name;
        std::error_code ec;
        if (fs::exists(path, ec)) {
            continue;
        }
        const std::string error = WritePng(path.string(), CaptureScreen(machine.video()));
        Warn(error.empty() ? "screenshot saved as " + path.string() : error);
        return;
    }
    Warn("no screenshot saved: trevik-000.png to trevik-999.png all exist");
}

void Session::HandleEvents(pc::Machine& machine) {
    // A button pressed and released within one frame is held until this frame, so that the
    // program's polls see the click.
    if (deferredButtons_) {
        machine.mouse().SetButtons(*deferredButtons_);
        deferredButtons_.reset();
    }
    uint8_t pressedThisFrame = 0;
    events_.clear();
    config_.display->Poll(events_);
    for (const InputEvent& event : events_) {
        switch (event.kind) {
            case InputEvent::Kind::Key:
                if (event.key.extended) {
                    machine.keyboard().PushExtended(event.key.scan);
                } else {
                    machine.keyboard().Push(event.key.character);
                }
                break;
            case InputEvent::Kind::MouseMove:
                machine.mouse().MoveTo(event.x, event.y);
                break;
            case InputEvent::Kind::MouseButtons: {
                const uint8_t held = machine.mouse().Buttons();
                pressedThisFrame = static_cast<uint8_t>(pressedThisFrame | (event.buttons & ~held));
                if ((held & ~event.buttons & pressedThisFrame) != 0) {
                    deferredButtons_ = event.buttons;
                    break;
                }
                machine.mouse().SetButtons(event.buttons);
                break;
            }
            case InputEvent::Kind::Screenshot:
                SaveNumberedShot(machine);
                break;
            case InputEvent::Kind::Close:
                CloseWindow(machine);
                return;
        }
    }
}

void Session::CloseWindow(pc::Machine& machine) {
    closed_ = true;
    closedNs_ = machine.clock().NowNs();
    if (config_.pacing != nullptr) {
        config_.pacing->SetPaced(false);
    }
    player_.Stop();
    machine.mouse().SetButtons(0);
    config_.display->Tone(0);
}

void Session::CheckClosedGrace(pc::Machine& machine) {
    if (machine.clock().NowNs() - closedNs_ >= kClosedGraceNs) {
        throw pc::Exit{0, {}};
    }
}

void Session::CheckStall(pc::Machine& machine) {
    const uint64_t now = machine.clock().NowNs();
    // A key the program leaves unread for as long counts the same: it is not taking keys.
    if (!player_.AllGiven(now)) {
        return;
    }
    const uint64_t sinceNs = std::max(
        {machine.keyboard().LastReadNs(), machine.mscdex().LastRequestNs(), player_.FinishedNs()});
    if (now - sinceNs >= kStalledWaitNs) {
        throw pc::Exit{kExitScriptEnded, std::string(kScriptEndedMessage)};
    }
}

void Session::WriteFinalScreenshot(pc::Machine& machine) {
    if (config_.screenshotPath.empty()) {
        return;
    }
    const ScreenImage image =
        snapshot_ ? *snapshot_ : RenderTextConsole(machine.video().TextCells());
    const std::string error = WritePng(config_.screenshotPath, image);
    if (!error.empty()) {
        Warn(error);
        outputFailed_ = true;
    }
}

void Session::Warn(const std::string& text) {
    Diagnostic(config_.diagnostics, text);
}

}  // namespace host
