#include "host/script_player.h"

#include <limits>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"

namespace host {

ScriptPlayer::ScriptPlayer(std::vector<ScriptStep> steps, ShotHandler shot)
    : steps_(std::move(steps)), shot_(std::move(shot)) {}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

uint64_t ScriptPlayer::DueNs(const ScriptStep& step) const {
    const uint64_t delay = pendingWaitNs_.value_or(step.kind == StepKind::Key ? kKeyIntervalNs : 0);
    return SaturatingAdd(anchorNs_, delay);
}

uint64_t ScriptPlayer::FinishedNs() const {
    return SaturatingAdd(anchorNs_, pendingWaitNs_.value_or(0));
}

bool ScriptPlayer::AllGiven(uint64_t nowNs) const {
    return next_ >= steps_.size() && phase_ != Phase::ButtonHeld && nowNs >= FinishedNs();
}

void ScriptPlayer::Stop() {
    next_ = steps_.size();
    phase_ = Phase::Ready;
    pendingWaitNs_.reset();
}

void ScriptPlayer::Advance(pc::Machine& machine, bool programWaits) {
    while (Step(machine, programWaits)) {
    }
}

bool ScriptPlayer::Step(pc::Machine& machine, bool programWaits) {
    const uint64_t now = machine.clock().NowNs();
    pc::Keyboard& keyboard = machine.keyboard();

    switch (phase_) {
        case Phase::KeyPushed:
            // The script only types into an empty keyboard, so an empty one means the program
            // has read the whole key.
            if (keyboard.HasKey()) {
                return false;
            }
            anchorNs_ = keyboard.LastReadNs();
            phase_ = Phase::Ready;
            return true;
        case Phase::ButtonHeld:
            if (now < releaseNs_) {
                return false;
            }
            machine.mouse().SetButtons(0);
            anchorNs_ = now;
            phase_ = Phase::Ready;
            return true;
        case Phase::Ready:
            break;
    }

    if (next_ >= steps_.size()) {
        return false;
    }
    const ScriptStep& step = steps_[next_];
    if (step.kind == StepKind::Wait) {
        // Waits in a row add up; the wait replaces the usual interval before a key.
        pendingWaitNs_ = SaturatingAdd(pendingWaitNs_.value_or(0), step.waitNs);
        ++next_;
        return true;
    }
    if (now < DueNs(step)) {
        return false;
    }

    switch (step.kind) {
        case StepKind::Key:
            if (keyboard.HasKey()) {
                return false;
            }
            if (step.key.extended) {
                keyboard.PushExtended(step.key.scan);
            } else {
                keyboard.Push(step.key.character);
            }
            phase_ = Phase::KeyPushed;
            // Until the program reads it, the key's own time is the script's last step.
            anchorNs_ = now;
            break;
        case StepKind::Shot:
            if (!programWaits) {
                return false;
            }
            if (shot_) {
                shot_(step.file);
            }
            anchorNs_ = now;
            break;
        case StepKind::MouseMove:
            machine.mouse().MoveTo(step.x, step.y);
            anchorNs_ = now;
            break;
        case StepKind::Click:
            if (step.hasPosition) {
                machine.mouse().MoveTo(step.x, step.y);
            }
            machine.mouse().SetButtons(kLeftButton);
            releaseNs_ = SaturatingAdd(now, kClickHoldNs);
            phase_ = Phase::ButtonHeld;
            break;
        case StepKind::Wait:
            break;
    }
    pendingWaitNs_.reset();
    ++next_;
    return true;
}

}  // namespace host
