// The DOS date service: the profile's date or the host's, moving on at the day clock's
// midnights, and the profile setting that pins it.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/regs.h"

namespace {

struct DosDate {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t weekday;  // 0 = Sunday
    bool operator==(const DosDate&) const = default;
};

DosDate AskDate(pc::Machine& machine) {
    pc::Regs r;
    r.SetAh(static_cast<uint8_t>(pc::DosFunction::Date));
    machine.dos().Int21(r);
    EXPECT_FALSE(r.carry);
    return {r.cx, r.dh(), r.dl(), r.al()};
}

std::unique_ptr<pc::Machine> MachineWith(const std::vector<std::string>& settings) {
    pc::Profile profile;
    for (const std::string& setting : settings) {
        EXPECT_EQ(pc::ApplySetting(profile, setting), "") << setting;
    }
    return std::make_unique<pc::Machine>(profile, std::make_unique<pc::VirtualClock>());
}

TEST(DosDateSetting, AcceptsOnlyRealDatesDosCanHold) {
    pc::Profile profile;
    EXPECT_EQ(pc::ApplySetting(profile, "date=2024-02-29"), "");
    EXPECT_EQ(profile.bootYear, 2024);
    EXPECT_EQ(profile.bootMonth, 2);
    EXPECT_EQ(profile.bootDay, 29);
    for (const char* bad : {"date=2023-02-29", "date=2024-04-31", "date=1979-12-31",
                            "date=2100-01-01", "date=2024-13-01", "date=2024-00-10",
                            "date=2024-5-14", "date=2024/05/14", "date=", "date=2024-05-14x"}) {
        SCOPED_TRACE(bad);
        pc::Profile untouched;
        EXPECT_NE(pc::ApplySetting(untouched, bad), "");
        EXPECT_EQ(untouched.bootYear, 0);
    }
}

TEST(DosDate, PinnedDateAndItsWeekday) {
    struct Case {
        const char* setting;
        DosDate date;
    };
    const Case cases[] = {
        {"date=2024-05-14", {2024, 5, 14, 2}},  // a Tuesday
        {"date=1980-01-01", {1980, 1, 1, 2}},
        {"date=2099-12-31", {2099, 12, 31, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        auto machine = MachineWith({c.setting});
        EXPECT_EQ(AskDate(*machine), c.date);
    }
}

TEST(DosDate, MovesOnAtMidnightAndAfterAReset) {
    auto machine = MachineWith({"date=1999-12-31", "time=23:59:50"});
    EXPECT_EQ(AskDate(*machine), (DosDate{1999, 12, 31, 5}));
    machine->clock().Spend(20 * pc::kNsPerSecond);
    EXPECT_EQ(AskDate(*machine), (DosDate{2000, 1, 1, 6}));
    machine->clock().Spend(24 * 3600 * pc::kNsPerSecond);
    EXPECT_EQ(AskDate(*machine), (DosDate{2000, 1, 2, 0}));
    // Switched on again: the power-on date and time once more.
    machine->Reset();
    EXPECT_EQ(AskDate(*machine), (DosDate{1999, 12, 31, 5}));
}

TEST(DosDate, UnpinnedIsTheHostsLocalDate) {
    const auto local = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return DosDate{static_cast<uint16_t>(tm.tm_year + 1900),
                       static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday),
                       static_cast<uint8_t>(tm.tm_wday)};
    };
    const DosDate before = local();
    auto machine = MachineWith({});
    const DosDate asked = AskDate(*machine);
    const DosDate after = local();
    EXPECT_TRUE(asked == before || asked == after);
}

}  // namespace
