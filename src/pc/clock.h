#pragma once
// Machine time. A virtual clock moves only when the machine spends time (a port access, a CD
// read, a wait); a real clock follows the wall clock and sleeps through waits. Time is kept
// in nanoseconds since the machine was switched on.

#include <cstdint>
#include <memory>

namespace pc {

constexpr uint64_t kNsPerUs = 1'000;
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowNs() const = 0;
    // Work the processor does: moves a virtual clock; a real clock needs nothing, the time
    // has passed by itself.
    virtual void Spend(uint64_t ns) = 0;
    // Time the machine waits without work (a delay, a retrace wait, a drive's seek): moves a
    // virtual clock, sleeps on a real one.
    virtual void Wait(uint64_t ns) = 0;
    virtual bool IsVirtual() const = 0;

    void WaitUntil(uint64_t tNs) {
        const uint64_t now = NowNs();
        if (tNs > now) {
            Wait(tNs - now);
        }
    }
};

class VirtualClock final : public Clock {
public:
    uint64_t NowNs() const override { return nowNs_; }
    void Spend(uint64_t ns) override { nowNs_ += ns; }
    void Wait(uint64_t ns) override { nowNs_ += ns; }
    bool IsVirtual() const override { return true; }

private:
    uint64_t nowNs_ = 0;
};

class RealClock final : public Clock {
public:
    RealClock();
    uint64_t NowNs() const override;
    void Spend(uint64_t) override {}
    void Wait(uint64_t ns) override;
    bool IsVirtual() const override { return false; }

private:
    uint64_t originNs_ = 0;
};

std::unique_ptr<Clock> MakeClock(bool isVirtual);

}  // namespace pc
