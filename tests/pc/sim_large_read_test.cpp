// The simulated drive's large-request faults: where a request starts to count as large, and a
// driver that reports success for a large request and delivers nothing.
#include <gtest/gtest.h>

#include <vector>

#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"

namespace {

constexpr uint8_t kFill = 0x55;

struct Answer {
    uint8_t result;
    uint32_t bytesWritten;  // up to the highest byte that is no longer the fill
};

Answer ReadLarge(pc::LargeReadFault fault, uint16_t threshold, uint16_t count) {
    pc::SimProfile profile;
    EXPECT_TRUE(pc::FindSimPreset("24x", profile));
    profile.faults.largeRead = fault;
    profile.faults.largeReadSectors = threshold;
    pc::SimulatedDrive drive(profile, nullptr);
    pc::VirtualClock clock;
    std::vector<uint8_t> buffer(32 * pc::kSectorBytes, kFill);
    const uint8_t result = drive.Read(140000, count, buffer.data(), clock);
    uint32_t written = static_cast<uint32_t>(buffer.size());
    while (written > 0 && buffer[written - 1] == kFill) {
        --written;
    }
    return {result, written};
}

TEST(SimulatedDriveLargeReads, ThresholdAndFaults) {
    using F = pc::LargeReadFault;
    struct Case {
        const char* name;
        F fault;
        uint16_t threshold, count;
        uint8_t result;
        uint32_t written;
    };
    const Case cases[] = {
        {"16 sectors are not large by default", F::Fail, 16, 16, 0, 16 * 2048},
        {"32 sectors fail", F::Fail, 16, 32, 21, 0},
        {"16 sectors fail above 15", F::Fail, 15, 16, 21, 0},
        {"short delivers the threshold", F::Short, 16, 32, 0, 16 * 2048},
        {"nothing reports success", F::Nothing, 16, 32, 0, 0},
        {"nothing above 15", F::Nothing, 15, 16, 0, 0},
        {"nothing leaves small requests alone", F::Nothing, 16, 16, 0, 16 * 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = ReadLarge(c.fault, c.threshold, c.count);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.bytesWritten, c.written);
    }
}

TEST(SimulatedDriveLargeReads, ProfileKeys) {
    pc::SimProfile profile;
    std::string error;
    ASSERT_TRUE(
        pc::ParseSimProfile(R"({"faults": {"largeRead": "nothing", "largeReadSectors": 15}})",
                            "t.json", profile, error))
        << error;
    EXPECT_EQ(profile.faults.largeRead, pc::LargeReadFault::Nothing);
    EXPECT_EQ(profile.faults.largeReadSectors, 15);
    EXPECT_FALSE(
        pc::ParseSimProfile(R"({"faults": {"largeReadSectors": 0}})", "t.json", profile, error));
    EXPECT_NE(error.find("faults.largeReadSectors"), std::string::npos) << error;
}

}  // namespace
