#pragma once
// The real clock of a window run, with pacing that can be switched off: paced, the machine's
// waits sleep as on the real hardware; unpaced, a wait moves the machine's time on at once.
// A closed window switches pacing off so that the program walks out through its closing
// sequence without keeping the user waiting.

#include <cstdint>

#include "pc/clock.h"

namespace host {

class PacedClock final : public pc::Clock {
  public:
    uint64_t NowNs() const override { return real_.NowNs() + skippedNs_; }
    void Spend(uint64_t) override {}
    void Wait(uint64_t ns) override {
        if (paced_) {
            real_.Wait(ns);
        } else {
            skippedNs_ += ns;
        }
    }
    bool IsVirtual() const override { return false; }

    void SetPaced(bool paced) { paced_ = paced; }
    bool Paced() const { return paced_; }

  private:
    pc::RealClock real_;
    uint64_t skippedNs_ = 0;
    bool paced_ = true;
};

}  // namespace host
