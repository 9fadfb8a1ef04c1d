#include "pc/clock.h"

#include <chrono>
#include <thread>

namespace pc {

namespace {

uint64_t MonotonicNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

RealClock::RealClock() : originNs_(MonotonicNs()) {}

uint64_t RealClock::NowNs() const { return MonotonicNs() - originNs_; }

void RealClock::Wait(uint64_t ns) {
    // Sleep for the bulk of the wait and spin the last stretch, so that waits of a few
    // microseconds (a retrace, a PIT period) do not overshoot by a scheduler quantum.
    const uint64_t until = NowNs() + ns;
    constexpr uint64_t kSpinNs = 200 * kNsPerUs;
    if (ns > kSpinNs) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns - kSpinNs));
    }
    while (NowNs() < until) {
    }
}

std::unique_ptr<Clock> MakeClock(bool isVirtual) {
    if (isVirtual) {
        return std::make_unique<VirtualClock>();
    }
    return std::make_unique<RealClock>();
}

}  // namespace pc
