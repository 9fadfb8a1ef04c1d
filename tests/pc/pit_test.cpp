#include "pc/pit.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace {

constexpr uint8_t kChannel0LowHighMode3 = 0x36;

struct PitFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::PortBus bus;

    void Program(pc::Pit& pit, uint16_t divisor) {
        pit.WriteMode(kChannel0LowHighMode3);
        pit.WriteCounter(static_cast<uint8_t>(divisor & 0xFF));
        pit.WriteCounter(static_cast<uint8_t>(divisor >> 8));
    }
    uint16_t ReadBack(pc::Pit& pit) {
        const uint8_t low = pit.ReadCounter();
        const uint8_t high = pit.ReadCounter();
        return static_cast<uint16_t>(low | (high << 8));
    }
};

TEST_F(PitFixture, ImmediateReadBackIsTheFreshCount) {
    pc::Pit pit(clock, false, 0);
    Program(pit, 6553);
    clock.Spend(2 * pc::kNsPerUs);  // two port accesses later: about 2.4 input clocks
    const uint16_t count = ReadBack(pit);
    EXPECT_LE(count, 6553);
    EXPECT_LT(6553 - count, 6);
}

TEST_F(PitFixture, VirtualDosBoxIgnoresTheWrites) {
    pc::Pit pit(clock, true, 0);
    clock.Spend(12345 * pc::kNsPerUs);
    Program(pit, 6553);
    EXPECT_EQ(pit.Divisor(), 65536u);
}

TEST_F(PitFixture, TicksFollowTheProgrammedRate) {
    pc::Pit pit(clock, false, 0);
    const uint32_t before = pit.BiosTicksOfDay();
    clock.Spend(pc::kNsPerSecond);
    EXPECT_EQ(pit.BiosTicksOfDay() - before, 18u);  // 18.2 Hz at the normal rate
    Program(pit, 6553);
    const uint32_t fastStart = pit.BiosTicksOfDay();
    clock.Spend(pc::kNsPerSecond);
    EXPECT_EQ(pit.BiosTicksOfDay() - fastStart, 182u);  // 1,193,182 / 6,553 = 182.08
}

TEST_F(PitFixture, LatchedCountHoldsWhileTimePasses) {
    pc::Pit pit(clock, false, 0);
    Program(pit, 1000);
    clock.Spend(100 * pc::kNsPerUs);
    pit.WriteMode(0x00);  // latch channel 0
    clock.Spend(300 * pc::kNsPerUs);
    const uint16_t latched = ReadBack(pit);
    EXPECT_EQ(latched, 1000 - 119);  // 100 us = 119.3 input clocks
    EXPECT_NE(ReadBack(pit), latched);
}

TEST_F(PitFixture, BootTimeSetsTheDayCount) {
    pc::Pit pit(clock, false, 12 * 3600);
    EXPECT_EQ(pit.BiosTicksOfDay(), uint64_t{12} * 3600 * pc::kPitHz / 65536);
    EXPECT_EQ(pit.MidnightsPassed(), 0u);
}

}  // namespace
