#pragma once
// The sped-up system timer and the clock read from it. For the whole run the timer ticks
// TimerFactor times faster, so the DOS day clock runs that much fast too; ClockTicks divides
// it back into real hundredths of a second.

#include <cstdint>

constexpr uint8_t TimerFactor = 10;

// Set from a successful StartFastTimer to the next StopFastTimer, so that every way out of the
// program in between can put the timer back.
inline bool FastTimerRunning = false;

uint16_t SetTimerRate(uint8_t factor);
void StartFastTimer();
void StopFastTimer();
uint32_t ClockTicks();
void TimedDelay(uint16_t ms);
