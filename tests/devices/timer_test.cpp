/*
 * Checks the timer set-up, its refusal, the clock and the delay on an emulated PC whose virtual
 * clock the tests move forward with Spend. StartFastTimer has to run before the clock and delay
 * checks, because ClockTicks and TimedDelay apply the factor 10 whether or not the timer has been
 * sped up. Failures are provoked by a faked counter port or by a machine profile.
 */
#include "timing/timer.h"

#include <gtest/gtest.h>

#include <functional>

#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/port_bus.h"

namespace {

struct TimerFixture : ::testing::Test {
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>()};
    pc::MachineScope scope{machine};

    std::string Console() { return machine.dos().ConsoleLog(); }

    // Replaces the timer with one whose counter reads back a fixed value.
    void FakeReadBack(uint16_t value) {
        // The handler cannot change what it captured by value, so the low/high turn sits behind a
        // shared pointer. Reads give the low byte first, as SetTimerRate expects: 6,547 is 0x1993
        // and arrives as 0x93, then 0x19. Writes are dropped, so the value stays fixed.
        auto high = std::make_shared<bool>(false);
        machine.ports().Install(
            0x40,
            [value, high](uint16_t) {
                const bool h = *high;
                *high = !h;
                return static_cast<uint8_t>(h ? value >> 8 : value & 0xFF);
            },
            [](uint16_t, uint8_t) {});
    }
};

TEST_F(TimerFixture, ReadBackRule) {
    // Differences of 0, 1 and 5 pass, and 6 is the first refused. A read-back of 0 comes back as
    // 65,535, since 0 would mean success. 6,554 is one above the divisor, so the difference wraps
    // to 65,535 and fails.
    struct Case {
        uint16_t readBack;
        uint16_t expected;
    };
    // Divisor 6,553 for the factor 10.
    const Case cases[] = {
        {6553, 0},  {6552, 0},  {6548, 0},  {6547, 6547},
        {0, 65535}, {6554, 6554}, {100, 100},
    };
    for (const Case& c : cases) {
        FakeReadBack(c.readBack);
        EXPECT_EQ(SetTimerRate(TimerFactor), c.expected) << "read-back " << c.readBack;
    }
}

TEST_F(TimerFixture, StartsOnTheFirstAttempt) {
    StartFastTimer();
    // The dispersion is the number of the attempt that succeeded.
    EXPECT_EQ(Console(), "Enchanced timer resolution: x10, dispersion: 1\n");
    StopFastTimer();
    // Stopping sets the factor to 1, and 65,535 / 1 is the slow divisor.
    EXPECT_EQ(machine.pit().Divisor(), 65535u);
    EXPECT_NE(Console().find("Enchance system timer resolution: shutdown...\n"),
              std::string::npos);
}

// Builds its own machine because the profile has to be set before the machine is constructed. Four
// failed attempts leave the counter at 5, hence the dispersion, and the program's exit arrives as
// a pc::Exit exception.
TEST(TimerRefusal, VirtualDosBoxEndsWithCode3) {
    pc::Profile profile;
    profile.timerV86 = true;
    pc::Machine machine{profile, std::make_unique<pc::VirtualClock>()};
    pc::MachineScope scope{machine};
    int code = -1;
    try {
        StartFastTimer();
    } catch (const pc::Exit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 3);
    const std::string& out = machine.dos().ConsoleLog();
    // rfind from position 0 tests for a prefix; the counter value that follows is left open.
    EXPECT_EQ(out.rfind("Enchanced timer resolution: x10, dispersion: 5\n"
                        "Enchanced timer system access FAILED:\n"
                        "V86 virtual DOS BOX (multitask) detected!\n"
                        "Last readed timer counter/divider: ",
                        0),
              0u);
    // The tail is 42 characters long, counting the newline that ends the counter line.
    EXPECT_EQ(out.substr(out.size() - 42), "\nDeadLock possible, system terminated...\n\n");
}

TEST_F(TimerFixture, ClockTicksCountRealHundredths) {
    StartFastTimer();
    const uint32_t start = ClockTicks();
    // One second moves the DOS clock by about 1,000 hundredths, which ClockTicks divides back to
    // 100, give or take one for rounding down.
    machine.clock().Spend(pc::kNsPerSecond);
    const uint32_t elapsed = ClockTicks() - start;
    EXPECT_GE(elapsed, 99u);
    EXPECT_LE(elapsed, 101u);
}

TEST_F(TimerFixture, ReadingsMoveOnEveryFastTimerPeriod) {
    // The DOS day clock that ClockTicks divides changes at every interrupt of the fast
    // timer, about every 5.5 ms; ClockTicks itself steps by 0 or 1 and stays within one step
    // and one period of the machine's true time.
    StartFastTimer();
    // Reads the DOS clock undivided, so single timer interrupts show.
    const auto dosHundredths = [&] {
        pc::Regs r;
        r.SetAh(0x2C);
        machine.dos().Int21(r);
        return r.ch() * 360000 + r.cl() * 6000 + r.dh() * 100 + r.dl();
    };
    const uint64_t startNs = machine.clock().NowNs();
    const uint32_t startTicks = ClockTicks();
    int lastDos = dosHundredths();
    uint32_t lastTicks = startTicks;
    uint64_t lastChangeNs = 0;
    uint64_t longestNs = 0;
    // 20,000 steps of 100 microseconds cover two seconds of machine time.
    for (int i = 0; i < 20000; ++i) {
        machine.clock().Spend(100 * pc::kNsPerUs);
        const uint64_t now = machine.clock().NowNs();
        const int dos = dosHundredths();
        if (dos != lastDos) {
            // The first change only starts the measurement, as there is no earlier change to
            // measure from.
            if (lastChangeNs != 0) {
                longestNs = std::max(longestNs, now - lastChangeNs);
            }
            lastChangeNs = now;
            lastDos = dos;
        }
        const uint32_t ticks = ClockTicks();
        // The difference is unsigned, so a clock that stepped back would wrap to a huge number and
        // fail as well.
        EXPECT_LE(ticks - lastTicks, 1u);
        lastTicks = ticks;
        const double trueHundredths = static_cast<double>(now - startNs) / (10 * pc::kNsPerMs);
        // One step of 1 plus one period of 5.5 ms, or 0.55 hundredths, makes 1.55, just inside the
        // limit.
        EXPECT_NEAR(static_cast<double>(ticks - startTicks), trueHundredths, 1.6);
    }
    // Without this a clock that never moved would pass the upper limit below, which allows one
    // period plus one sampling step.
    EXPECT_GT(longestNs, 0u);
    EXPECT_LE(longestNs, 5'500 * pc::kNsPerUs + 100 * pc::kNsPerUs);
}

TEST_F(TimerFixture, DosClockRunsTenTimesFast) {
    pc::Regs r;
    const auto seconds = [&] {
        // The registers are shared between calls, so the previous answer is cleared first.
        r = {};
        r.SetAh(0x2C);
        machine.dos().Int21(r);
        return r.ch() * 3600 + r.cl() * 60 + r.dh();
    };
    StartFastTimer();
    const int before = seconds();
    machine.clock().Spend(6 * pc::kNsPerSecond);
    // Six real seconds count as 60 on the sped-up clock; whole seconds are compared, so one may be
    // lost or gained at the edges.
    EXPECT_NEAR(seconds() - before, 60, 1);
}

TEST_F(TimerFixture, TimedDelayWaitsRealMilliseconds) {
    StartFastTimer();
    const uint64_t start = machine.clock().NowNs();
    // Passes 5,000 to pc::Delay, which lasts 500 real milliseconds while the timer runs ten times
    // fast.
    TimedDelay(500);
    const uint64_t waited = machine.clock().NowNs() - start;
    EXPECT_NEAR(static_cast<double>(waited), 500.0 * pc::kNsPerMs, 1.0 * pc::kNsPerMs);
}

}  // namespace
