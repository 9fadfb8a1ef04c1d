#include "timing/timer.h"

#include "pc/regs.h"
#include "pc/services.h"

namespace {

enum : uint16_t { kPitChannel0 = 0x40, kPitMode = 0x43 };
// Channel 0, low byte then high byte, mode 3 (square wave), binary counting.
constexpr uint8_t kChannel0SquareWave = 0x36;
constexpr uint8_t kDosTimeOfDay = 0x2C;
constexpr uint8_t kMaxAttempts = 4;
// A read-back this close below the divisor means the counter is running down from it.
constexpr uint16_t kReadBackTolerance = 6;

}  // namespace

uint16_t SetTimerRate(uint8_t factor) {
    const uint16_t divisor = factor == 0 ? uint16_t{65535} : static_cast<uint16_t>(65535 / factor);
    pc::Out8(kPitMode, kChannel0SquareWave);
    pc::Out8(kPitChannel0, static_cast<uint8_t>(divisor & 0xFF));
    pc::Out8(kPitChannel0, static_cast<uint8_t>(divisor >> 8));
    const uint8_t low = pc::In8(kPitChannel0);
    const uint8_t high = pc::In8(kPitChannel0);
    const auto readBack = static_cast<uint16_t>(low | (high << 8));
    // 16-bit unsigned difference: a read-back above the divisor wraps to a large number and
    // so counts as a failure.
    const auto difference = static_cast<uint16_t>(divisor - readBack);
    if (difference < kReadBackTolerance) {
        return 0;
    }
    return readBack == 0 ? uint16_t{65535} : readBack;
}

void StartFastTimer() {
    uint16_t attempt = 1;
    uint16_t result = 0;
    while (attempt < kMaxAttempts + 1) {
        result = SetTimerRate(TimerFactor);
        if (result == 0) {
            break;
        }
        ++attempt;
    }
    pc::Printf("Enchanced timer resolution: x%d, dispersion: %d\n", static_cast<int>(TimerFactor),
               static_cast<int>(attempt));
    if (result != 0) {
        pc::Printf("Enchanced timer system access FAILED:\n");
        pc::Printf("V86 virtual DOS BOX (multitask) detected!\n");
        pc::Printf("Last readed timer counter/divider: %u\n", static_cast<unsigned>(result));
        pc::Printf("DeadLock possible, system terminated...\n\n");
        pc::ExitProgram(3);
    }
    FastTimerRunning = true;
}

void StopFastTimer() {
    SetTimerRate(1);
    FastTimerRunning = false;
    pc::Printf("Enchance system timer resolution: shutdown...\n");
}

uint32_t ClockTicks() {
    pc::Regs r;
    r.SetAh(kDosTimeOfDay);
    pc::Int21(r);
    const uint32_t t = static_cast<uint32_t>(r.ch()) * 360000u +
                       static_cast<uint32_t>(r.cl()) * 6000u +
                       static_cast<uint32_t>(r.dh()) * 100u + static_cast<uint32_t>(r.dl());
    return t / TimerFactor;
}

void TimedDelay(uint16_t ms) {
    // The product is taken in 16 bits, as the run-time's delay takes it; no caller comes
    // near the 6,553 ms where it would wrap.
    pc::Delay(static_cast<uint16_t>(ms * TimerFactor));
}
