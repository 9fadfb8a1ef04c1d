/*
 * Works out the timer's ticks and counter from the time elapsed on the clock; nothing is stepped
 * per tick. The divisor, its load time and the ticks counted before it together fix the present
 * state. Port writes reach WriteMode, which picks the byte access, and WriteCounter, which moves
 * that base to a new divisor; reads take the running or latched count through ReadCounter.
 */
#include "pc/pit.h"

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace pc {

namespace {

// Input clocks of the PIT in ns nanoseconds, without overflow for any realistic uptime.
uint64_t ClocksIn(uint64_t ns) {
    // Whole seconds are scaled apart from the rest, so the products stay small: 1.5 s gives
    // 1,193,182 + 596,591 = 1,789,773 clocks.
    return (ns / kNsPerSecond) * kPitHz + (ns % kNsPerSecond) * kPitHz / kNsPerSecond;
}

}  // namespace

Pit::Pit(Clock& clock, bool ignoresWrites, uint32_t bootSecondsOfDay)
    : clock_(clock), ignoresWrites_(ignoresWrites), bootSecondsOfDay_(bootSecondsOfDay) {
    Reset();
}

void Pit::Install(PortBus& bus) {
    // The handlers capture this, so the Pit must outlive their use by the bus.
    bus.Install(
        static_cast<uint16_t>(PitPort::Channel0), [this](uint16_t) { return ReadCounter(); },
        [this](uint16_t, uint8_t v) { WriteCounter(v); });
    bus.Install(
        static_cast<uint16_t>(PitPort::Mode), [](uint16_t) { return uint8_t{0xFF}; },
        [this](uint16_t, uint8_t v) { WriteMode(v); });
}

void Pit::Reset() {
    divisor_ = 65536;
    loadNs_ = clock_.NowNs();
    // The BIOS sets its count from the real-time clock at boot.
    ticksAtLoad_ = static_cast<uint64_t>(bootSecondsOfDay_) * kPitHz / 65536;
    access_ = Access::LowHigh;
    writeHighNext_ = false;
    readHighNext_ = false;
    latched_ = false;
}

uint64_t Pit::TotalTicks() const {
    return ticksAtLoad_ + ClocksIn(clock_.NowNs() - loadNs_) / divisor_;
}

// With a divisor of 100 and 30 clocks into the period the count is 70.
uint16_t Pit::RunningCount() const {
    const uint64_t phase = ClocksIn(clock_.NowNs() - loadNs_) % divisor_;
    // The count runs down from the divisor; a divisor of 65,536 reads as 0 at reload.
    return static_cast<uint16_t>((divisor_ - phase) & 0xFFFF);
}

uint32_t Pit::BiosTicksOfDay() { return static_cast<uint32_t>(TotalTicks() % kBiosTicksPerDay); }

uint32_t Pit::MidnightsPassed() { return static_cast<uint32_t>(TotalTicks() / kBiosTicksPerDay); }

uint64_t Pit::PeriodNs() const { return static_cast<uint64_t>(divisor_) * kNsPerSecond / kPitHz; }

void Pit::WriteMode(uint8_t value) {
    if (ignoresWrites_) {
        return;
    }
    if ((value >> 6) != 0) {
        return;  // channels 1 and 2 are not modelled
    }
    const auto access = static_cast<Access>((value >> 4) & 3);
    if (access == Access::Latch) {
        // A second latch command before the count is read keeps the first one.
        if (!latched_) {
            latch_ = RunningCount();
            latched_ = true;
        }
        return;
    }
    access_ = access;
    writeHighNext_ = false;
    readHighNext_ = false;
}

void Pit::WriteCounter(uint8_t value) {
    if (ignoresWrites_) {
        return;
    }
    uint16_t divisor = 0;
    switch (access_) {
        case Access::Low:
            divisor = value;
            break;
        case Access::High:
            divisor = static_cast<uint16_t>(value << 8);
            break;
        case Access::LowHigh:
            if (!writeHighNext_) {
                // The old divisor stays in force until the high byte arrives.
                pendingLow_ = value;
                writeHighNext_ = true;
                return;
            }
            writeHighNext_ = false;
            divisor = static_cast<uint16_t>(pendingLow_ | (value << 8));
            break;
        // WriteMode returns before storing Latch, so access_ does not hold it here.
        case Access::Latch:
            return;
    }
    // Count the ticks of the old rate up to now, then run at the new one.
    ticksAtLoad_ = TotalTicks();
    // TotalTicks reads both loadNs_ and divisor_, so they may change only after it has run.
    loadNs_ = clock_.NowNs();
    divisor_ = divisor == 0 ? 65536 : divisor;
}

uint8_t Pit::ReadCounter() {
    const uint16_t count = latched_ ? latch_ : RunningCount();
    switch (access_) {
        case Access::Low:
            latched_ = false;
            return static_cast<uint8_t>(count & 0xFF);
        case Access::High:
            latched_ = false;
            return static_cast<uint8_t>(count >> 8);
        default:
            break;
    }
    // The latch is held until the high byte is read, so both bytes come from one count.
    if (!readHighNext_) {
        readHighNext_ = true;
        return static_cast<uint8_t>(count & 0xFF);
    }
    readHighNext_ = false;
    latched_ = false;
    return static_cast<uint8_t>(count >> 8);
}

}  // namespace pc
