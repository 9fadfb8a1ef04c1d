// Events scheduled on the simulated drive: when each takes effect, what the requests it
// touches answer and cost, and the profile entries that are refused.

#include "pc/cd/sim_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"

namespace {

constexpr uint8_t kNotReady = 21;

struct Drive {
    explicit Drive(const std::string& events) {
        std::string error;
        EXPECT_TRUE(pc::ParseSimProfile(
            R"({"preset": "24x", "disc": {"sectors": 50000}, "events": )" + events + "}", "t.json",
            profile, error))
            << error;
        drive = std::make_unique<pc::SimulatedDrive>(profile, nullptr);
    }
    uint8_t Read(uint32_t sector, uint16_t count = 1) {
        return drive->Read(sector, count, buffer.data(), *clock);
    }
    double ReadMs(uint32_t sector, uint8_t expected) {
        const uint64_t t0 = clock->NowNs();
        EXPECT_EQ(Read(sector), expected) << sector;
        return static_cast<double>(clock->NowNs() - t0) / 1e6;
    }
    pc::SimProfile profile;
    std::unique_ptr<pc::SimulatedDrive> drive;
    std::unique_ptr<pc::Clock> clock = pc::MakeClock(true);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(16 * 2048);
};

TEST(SimEvents, PulledDiscFailsAtOnceUntilPutBackThenSpinsUp) {
    Drive d(R"([{"atRequest": 3, "event": "eject"}, {"atRequest": 5, "event": "insert"}])");
    d.ReadMs(100, 0);
    d.ReadMs(101, 0);
    EXPECT_TRUE(d.drive->MediumPresent());
    // Requests 3 and 4: no disc; the drive answers after its command time.
    EXPECT_NEAR(d.ReadMs(102, kNotReady), d.profile.commandUs / 1000.0, 1e-6);
    EXPECT_FALSE(d.drive->MediumPresent());
    d.ReadMs(103, kNotReady);
    // Request 5: the disc is back and the spindle comes up first.
    EXPECT_GE(d.ReadMs(104, 0), d.profile.spinUpMs);
    EXPECT_TRUE(d.drive->MediumPresent());
    ASSERT_EQ(d.drive->EventsTaken().size(), 2u);
    EXPECT_EQ(d.drive->EventsTaken()[0].request, 3u);
    EXPECT_EQ(d.drive->EventsTaken()[1].request, 5u);
}

TEST(SimEvents, AnotherDiscHasItsOwnSizeAndTitle) {
    Drive d(R"([{"atRequest": 2, "event": "eject"},
                {"atRequest": 3, "event": "insert", "sectors": 30000, "title": "OTHER"}])");
    EXPECT_EQ(d.Read(40000), 0);
    EXPECT_EQ(d.Read(16), kNotReady);
    EXPECT_EQ(d.drive->MediumSectors(), 50000u);
    EXPECT_EQ(d.Read(16), 0);
    EXPECT_EQ(d.drive->MediumSectors(), 30000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.buffer.data()) + 40, 5), "OTHER");
    EXPECT_EQ(d.Read(40000), kNotReady);  // beyond the new disc's end
}

TEST(SimEvents, DriveThatStopsAnsweringCostsTheTimeOutOfEveryRequest) {
    Drive d(R"([{"atMs": 10000, "event": "hang", "timeoutMs": 3000},
                {"atMs": 16000, "event": "answer"}])");
    d.ReadMs(100, 0);
    d.clock->Wait(10'000'000'000ull);
    EXPECT_DOUBLE_EQ(d.ReadMs(100, kNotReady), 3000);
    EXPECT_FALSE(d.drive->Answering());
    EXPECT_DOUBLE_EQ(d.ReadMs(100, kNotReady), 3000);
    // 16 s of machine time have passed: it answers again.
    EXPECT_LT(d.ReadMs(101, 0), 3000);
    EXPECT_TRUE(d.drive->Answering());
    // The request that fails through the hang is in the trace with its time.
    EXPECT_EQ(d.drive->Requests(), 4u);
}

TEST(SimEvents, ZoneTurnsBadFromItsTimeOn) {
    Drive d(R"([{"atRequest": 2, "event": "badZone", "first": 1000, "count": 10, "code": 11}])");
    EXPECT_EQ(d.Read(100), 0);
    EXPECT_EQ(d.Read(1005), 11);
    EXPECT_EQ(d.Read(1010), 0);
    Drive before(R"([{"atRequest": 3, "event": "badZone", "first": 1000, "count": 10}])");
    EXPECT_EQ(before.Read(100), 0);
    EXPECT_EQ(before.Read(1005), 0);
}

TEST(SimEvents, RefusedEntriesNameTheirKey) {
    const struct {
        const char* events;
        const char* message;
    } cases[] = {
        {R"({"atRequest": 1})", "t.json: key 'events': expected a list of events"},
        {R"([{"atRequest": 1, "event": "explode"}])",
         "t.json: key 'events[0].event': expected one of \"eject\", \"insert\", \"hang\", "
         "\"answer\", \"badZone\""},
        {R"([{"event": "eject"}])",
         "t.json: key 'events[0]': expected one of \"atMs\" and \"atRequest\""},
        {R"([{"event": "eject", "atMs": 5, "atRequest": 5}])",
         "t.json: key 'events[0]': expected one of \"atMs\" and \"atRequest\""},
        {R"([{"event": "eject", "atRequest": 0}])",
         "t.json: key 'events[0].atRequest': expected a whole number from 1 to 100000000"},
        {R"([{"event": "eject", "atMs": 1, "timeoutMs": 5}])",
         "t.json: key 'events[0].timeoutMs': unknown key"},
        {R"([{"event": "insert", "atMs": 1, "title": "X"}])",
         "t.json: key 'events[0].sectors': another disc needs its size"},
        {R"([{"event": "badZone", "atMs": 1}])", "t.json: key 'events[0].first': missing"},
        {R"([{"event": "hang", "atMs": 1, "timeoutMs": 0}])",
         "t.json: key 'events[0].timeoutMs': expected a whole number from 1 to 600000"},
    };
    for (const auto& c : cases) {
        pc::SimProfile profile;
        std::string error;
        EXPECT_FALSE(pc::ParseSimProfile(std::string(R"({"events": )") + c.events + "}", "t.json",
                                         profile, error))
            << c.events;
        EXPECT_EQ(error, c.message) << c.events;
    }
}

}  // namespace
