#pragma once
// Plays a key script into the machine by machine time. A key goes into the keyboard 250 ms
// after the previous key was read (or after a wait's own time), and only when the keyboard is
// empty, so the script types like a patient user; a shot waits until the program waits for
// input, so it shows the screen the program has finished drawing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "pc/clock.h"

namespace pc {
class Machine;
}

namespace host {

// Machine time between a key being read and the next key of the script.
constexpr uint64_t kKeyIntervalNs = 250 * pc::kNsPerMs;
// How long a scripted click holds the left button.
constexpr uint64_t kClickHoldNs = 100 * pc::kNsPerMs;
constexpr uint8_t kLeftButton = 0x01;

// a + b, or the largest time when the sum does not fit.
uint64_t SaturatingAdd(uint64_t a, uint64_t b);

class ScriptPlayer {
  public:
    using ShotHandler = std::function<void(const std::string& file)>;
    ScriptPlayer(std::vector<ScriptStep> steps, ShotHandler shot);

    // Does whatever is due at the machine's time. programWaits: the program is idling in a
    // wait for input (a poll that follows a poll).
    void Advance(pc::Machine& machine, bool programWaits);
    // Every step given to the machine, though the last key may not have been read yet.
    bool AllGiven(uint64_t nowNs) const;
    // Machine time when the last step was done (a key: typed, and once read, read; with a
    // wait at the end, when it ran out).
    // Saturates at the end of time rather than wrapping.
    uint64_t FinishedNs() const;
    // Drops what is left (the window was closed).
    void Stop();

  private:
    enum class Phase : uint8_t { Ready, KeyPushed, ButtonHeld };
    // Machine time from which the next step may run.
    uint64_t DueNs(const ScriptStep& step) const;
    // Runs the next step if it is due; false when nothing could be done.
    bool Step(pc::Machine& machine, bool programWaits);

    std::vector<ScriptStep> steps_;
    ShotHandler shot_;
    size_t next_ = 0;
    Phase phase_ = Phase::Ready;
    uint64_t anchorNs_ = 0;
    uint64_t releaseNs_ = 0;
    std::optional<uint64_t> pendingWaitNs_;
};

}  // namespace host
