#pragma once
// The programmable interval timer, channel 0, and the BIOS time-of-day count it drives.
//
//   43h  mode register (write): bits 7-6 channel, 5-4 access (00 latch, 01 low, 10 high,
//        11 low then high), 3-1 mode, 0 BCD. Only channel 0 is modelled.
//   40h  channel 0 counter: writes load the divisor (0 means 65,536), reads return the
//        running count (or the latched one), low byte first in access mode 11.
//
// The counter runs at 1,193,182 Hz and counts down once per input clock; each time it
// reaches zero the BIOS timer interrupt adds one to the time-of-day count, which wraps at
// midnight (1,573,040 ticks at the normal rate). A sped-up timer therefore makes the BIOS and
// DOS clocks run fast, exactly as on a PC. In a virtual DOS box (profile timerV86) writes to
// the two ports have no effect.

#include <cstdint>

namespace pc {

class Clock;
class PortBus;

constexpr uint32_t kPitHz = 1'193'182;
constexpr uint32_t kBiosTicksPerDay = 0x1800B0;

enum class PitPort : uint16_t { Channel0 = 0x40, Mode = 0x43 };

class Pit {
public:
    Pit(Clock& clock, bool ignoresWrites, uint32_t bootSecondsOfDay);
    void Install(PortBus& bus);
    void Reset();

    uint8_t ReadCounter();
    void WriteCounter(uint8_t value);
    void WriteMode(uint8_t value);

    // The reload value in force, 1 to 65,536.
    uint32_t Divisor() const { return divisor_; }
    // BIOS time-of-day ticks since midnight, and the number of midnights passed.
    uint32_t BiosTicksOfDay();
    uint32_t MidnightsPassed();
    // How long one period of the timer lasts now, in nanoseconds.
    uint64_t PeriodNs() const;

private:
    enum class Access : uint8_t { Latch = 0, Low = 1, High = 2, LowHigh = 3 };
    uint64_t TotalTicks() const;
    uint16_t RunningCount() const;

    Clock& clock_;
    bool ignoresWrites_ = false;
    uint32_t bootSecondsOfDay_ = 0;
    uint32_t divisor_ = 65536;
    uint64_t loadNs_ = 0;          // when the divisor in force was loaded
    uint64_t ticksAtLoad_ = 0;     // BIOS ticks counted before that
    Access access_ = Access::LowHigh;
    bool writeHighNext_ = false;
    uint8_t pendingLow_ = 0;
    bool readHighNext_ = false;
    bool latched_ = false;
    uint16_t latch_ = 0;
};

}  // namespace pc
