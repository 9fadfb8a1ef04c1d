/*
 * Builds the emulated PC from its devices and runs the toll gate that its services pass through.
 * EnterService answers a pending break, charges machine time, then gives the host its turn, so
 * time and the screen advance only as the program makes calls. A file-wide pointer names the
 * current machine; MachineScope sets it and puts the previous one back.
 */
#include "pc/machine.h"

#include <cstring>
#include <string>

#include "pc/break.h"
#include "pc/cd/cd_source.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/host_link.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/mscdex.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "pc/speaker.h"
#include "pc/video.h"

namespace pc {

namespace {

Machine* gCurrent = nullptr;

}  // namespace

// Members are built in the order the class declares them: the Pit needs the clock and Dos reads
// the profile, so those two must stay declared first.
Machine::Machine(Profile profile, std::unique_ptr<Clock> clock, std::filesystem::path directory)
    : profile_(std::move(profile)),
      clock_(std::move(clock)),
      ports_(std::make_unique<PortBus>()),
      pit_(std::make_unique<Pit>(*clock_, profile_.timerV86, profile_.bootSecondsOfDay)),
      dos_(std::make_unique<Dos>(*this, std::move(directory))),
      video_(std::make_unique<Video>(*this)),
      keyboard_(std::make_unique<Keyboard>()),
      mouse_(std::make_unique<Mouse>(profile_.mouse)),
      speaker_(std::make_unique<Speaker>(*this)),
      mscdex_(std::make_unique<Mscdex>(*this, profile_.cdLetter)) {
    pit_->Install(*ports_);
    video_->Install(*ports_);
}

Machine::~Machine() {
    // Keeps the global pointer from dangling when the machine dies while it is current.
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

void Machine::Reset() {
    pit_->Reset();
    dos_->Reset();
    video_->Reset();
    keyboard_->Reset();
    mouse_->Reset();
    speaker_->Reset();
    mscdex_->Reset();
    pollsInARow_ = 0;
    randState_ = 1;
}

void Machine::SetCdSource(std::unique_ptr<CdSource> source) {
    mscdex_->SetSource(std::move(source));
}

void Machine::EnterService(ServiceKind kind) {
    if (const int signal = PendingBreak(); signal != 0 && !breaking_) {
        // The handler's own service calls and those of the unwinding go on as usual.
        breaking_ = true;
        if (breakHandler_ != nullptr) {
            breakHandler_();
        }
        const char* name = sigabbrev_np(signal);
        // The code follows the shell's convention: SIGINT is 2, so the run ends with 130 and
        // "stopped by SIGINT".
        throw Exit{128 + signal, std::string("stopped by SIG") + (name != nullptr ? name : "?")};
    }
    ++serviceCalls_;
    switch (kind) {
        case ServiceKind::Port:
            clock_->Spend(kPortAccessNs);
            break;
        case ServiceKind::Interrupt:
            clock_->Spend(kInterruptNs);
            break;
        case ServiceKind::RunTime:
            clock_->Spend(kRunTimeCallNs);
            break;
        case ServiceKind::InputPoll:
        case ServiceKind::MousePoll:
            // Poll after poll with nothing in between is an idle wait: let time pass, so
            // scripted keys arrive on a virtual clock and a real one sleeps.
            if (pollsInARow_ >= kBusyPolls) {
                clock_->Wait(kIdlePollNs);
            } else {
                clock_->Spend(kind == ServiceKind::MousePoll ? kMousePollNs : kInterruptNs);
            }
            break;
    }
    const bool poll = kind == ServiceKind::InputPoll || kind == ServiceKind::MousePoll;
    if (!poll) {
        pollsInARow_ = 0;
    } else if (pollsInARow_ < kBusyPolls) {
        ++pollsInARow_;
    }

    // Host callbacks may call services themselves; the flag stops those calls from entering the
    // host again. Leave clears it even when InputPoll throws Exit.
    if (host_ != nullptr && !inFrame_) {
        inFrame_ = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inFrame_};
        const uint64_t now = clock_->NowNs();
        if (now >= nextFrameNs_) {
            // Counting from now rather than from the missed time drops late frames instead of
            // sending a burst.
            nextFrameNs_ = now + framePeriodNs_;
            host_->Frame(*this);
        }
        if (poll) {
            host_->InputPoll(*this);
        }
    }
}

Machine& CurrentMachine() {
    // Needs a current machine, because the pointer is not tested here.
    return *gCurrent;
}

bool HasCurrentMachine() {
    return gCurrent != nullptr;
}

// The old pointer is saved before it is replaced, so nested scopes must end in reverse order.
MachineScope::MachineScope(Machine& machine) : previous_(gCurrent) {
    gCurrent = &machine;
}

MachineScope::~MachineScope() {
    gCurrent = previous_;
}

}  // namespace pc
