// The machine settings of the command line: the usage text that lists them, the value each
// one takes into the profile, and the message for every value it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/profile.h"

namespace {

TEST(MachineSettings, UsageTextListsEverySettingWithItsFormAndDefault) {
    const std::string expected =
        "  dos=MAJOR.MINOR     DOS version (default 6.22)\n"
        "  oem=N               DOS OEM id, 0-255 (default 84, our own)\n"
        "  timer=normal|v86    v86: the timer ignores port writes, as in a virtual DOS box\n"
        "  vesa-modes=LIST     VESA modes offered, hex, comma-separated (default 101,13)\n"
        "  vesa-gran=KB        window granularity (default 64)\n"
        "  vesa-wina=ATTR      window A attributes, hex (default 7)\n"
        "  vesa-winb=ATTR      window B attributes, hex (default 0: no window B)\n"
        "  vesa-winsize=KB     window size (default 64)\n"
        "  vesa-banks=N        NumberOfBanks reported by the mode information (default 1)\n"
        "  vram=KB             video memory (default 1024)\n"
        "  mouse=0|1           mouse driver present (default 1)\n"
        "  heap=BYTES          free far heap at start (default 460000)\n"
        "  cd-letter=N         drive number of the CD-ROM drive, 0 = A: (default 3, D:)\n"
        "  time=HH:MM:SS       DOS time of day at power-on, virtual clock (default 10:00:00)\n"
        "  date=YYYY-MM-DD     DOS date at power-on, 1980-2099 (default: the host's date)\n"
        "  disk-free=BYTES     bytes the program may still write to its disk (default: any)\n"
        "  disk-locked-at=MS   machine time from which its disk takes no writes (default: no)\n";
    EXPECT_EQ(std::string(pc::SettingsHelp()), expected);
}

TEST(MachineSettings, ValuesGoIntoTheProfile) {
    pc::Profile p;
    for (const char* setting :
         {"dos=7.10", "oem=0", "timer=v86", "vesa-modes=103,,13", "vesa-gran=4", "vesa-wina=0F",
          "vesa-winb=3", "vesa-winsize=128", "vesa-banks=255", "vram=320", "mouse=0",
          "heap=4294967295", "cd-letter=25", "time=23:59:59", "date=2099-12-31",
          "disk-free=18446744073709551614", "disk-locked-at=0"}) {
        ASSERT_EQ(pc::ApplySetting(p, setting), "") << setting;
    }
    EXPECT_EQ(p.dosMajor, 7);
    EXPECT_EQ(p.dosMinor, 10);
    EXPECT_EQ(p.dosOem, 0);
    EXPECT_TRUE(p.timerV86);
    EXPECT_EQ(p.vesaModes, (std::vector<uint16_t>{0x103, 0x13}));
    EXPECT_EQ(p.vesaGranularityKb, 4);
    EXPECT_EQ(p.vesaWinAAttributes, 0x0F);
    EXPECT_EQ(p.vesaWinBAttributes, 3);
    EXPECT_EQ(p.vesaWinSizeKb, 128);
    EXPECT_EQ(p.vesaBanks, 255);
    EXPECT_EQ(p.videoMemoryKb, 320u);
    EXPECT_FALSE(p.mouse);
    EXPECT_EQ(p.heapBytes, 4294967295u);
    EXPECT_EQ(p.cdLetter, 25);
    EXPECT_EQ(p.bootSecondsOfDay, 86399u);
    EXPECT_EQ(p.bootYear, 2099);
    EXPECT_EQ(p.bootMonth, 12);
    EXPECT_EQ(p.bootDay, 31);
    EXPECT_EQ(p.diskFreeBytes, 18446744073709551614ull);
    EXPECT_EQ(p.diskLockedAtMs, 0u);
    ASSERT_EQ(pc::ApplySetting(p, "timer=normal"), "");
    EXPECT_FALSE(p.timerV86);
    ASSERT_EQ(pc::ApplySetting(p, "vesa-modes="), "");
    EXPECT_TRUE(p.vesaModes.empty());
}

TEST(MachineSettings, EveryRefusalNamesTheValueTheKeyAndWhatItExpects) {
    const struct {
        const char* setting;
        const char* message;
    } cases[] = {
        {"dos", "machine setting 'dos' is not KEY=VALUE"},
        {"=6.22", "machine setting '=6.22' is not KEY=VALUE"},
        {"speed=fast", "unknown machine setting 'speed'"},
        {"dos=6", "bad value '6' for machine setting 'dos': expected MAJOR.MINOR, each 0-255"},
        {"dos=6.256",
         "bad value '6.256' for machine setting 'dos': expected MAJOR.MINOR, each 0-255"},
        {"oem=256", "bad value '256' for machine setting 'oem': expected a number 0-255"},
        {"timer=fast", "bad value 'fast' for machine setting 'timer': expected normal or v86"},
        {"vesa-modes=101,1G",
         "bad value '101,1G' for machine setting 'vesa-modes': expected "
         "hexadecimal mode numbers separated by commas"},
        {"vesa-modes=10000",
         "bad value '10000' for machine setting 'vesa-modes': expected "
         "hexadecimal mode numbers separated by commas"},
        {"vesa-gran=3",
         "bad value '3' for machine setting 'vesa-gran': expected a granularity "
         "in KB that divides 64 (1, 2, 4, ... 64)"},
        {"vesa-gran=0",
         "bad value '0' for machine setting 'vesa-gran': expected a granularity "
         "in KB that divides 64 (1, 2, 4, ... 64)"},
        {"vesa-gran=128",
         "bad value '128' for machine setting 'vesa-gran': expected a "
         "granularity in KB that divides 64 (1, 2, 4, ... 64)"},
        {"vesa-wina=100",
         "bad value '100' for machine setting 'vesa-wina': expected a "
         "hexadecimal attribute byte 0-FF"},
        {"vesa-winb=x",
         "bad value 'x' for machine setting 'vesa-winb': expected a hexadecimal "
         "attribute byte 0-FF"},
        {"vesa-winsize=0",
         "bad value '0' for machine setting 'vesa-winsize': expected a window "
         "size in KB, 1-128"},
        {"vesa-winsize=129",
         "bad value '129' for machine setting 'vesa-winsize': expected a "
         "window size in KB, 1-128"},
        {"vesa-banks=256",
         "bad value '256' for machine setting 'vesa-banks': expected a number "
         "0-255"},
        {"vram=319",
         "bad value '319' for machine setting 'vram': expected video memory in KB, "
         "320-16384"},
        {"vram=16385",
         "bad value '16385' for machine setting 'vram': expected video memory in "
         "KB, 320-16384"},
        {"mouse=01", "bad value '01' for machine setting 'mouse': expected 0 or 1"},
        {"heap=4294967296",
         "bad value '4294967296' for machine setting 'heap': expected a "
         "number of bytes"},
        {"heap=-1", "bad value '-1' for machine setting 'heap': expected a number of bytes"},
        {"cd-letter=26",
         "bad value '26' for machine setting 'cd-letter': expected a drive "
         "number 0-25 (0 = A:)"},
        {"time=24:00:00", "bad value '24:00:00' for machine setting 'time': expected HH:MM:SS"},
        {"time=1:00:00", "bad value '1:00:00' for machine setting 'time': expected HH:MM:SS"},
        {"date=1979-12-31",
         "bad value '1979-12-31' for machine setting 'date': expected a date "
         "YYYY-MM-DD from 1980-01-01 to 2099-12-31"},
        {"date=2100-01-01",
         "bad value '2100-01-01' for machine setting 'date': expected a date "
         "YYYY-MM-DD from 1980-01-01 to 2099-12-31"},
        {"date=2023-02-29",
         "bad value '2023-02-29' for machine setting 'date': expected a date "
         "YYYY-MM-DD from 1980-01-01 to 2099-12-31"},
        {"disk-free=18446744073709551615",
         "bad value '18446744073709551615' for machine "
         "setting 'disk-free': expected a number of bytes"},
        {"disk-locked-at=soon",
         "bad value 'soon' for machine setting 'disk-locked-at': "
         "expected a time in ms"},
        {"oem=", "bad value '' for machine setting 'oem': expected a number 0-255"},
    };
    for (const auto& c : cases) {
        pc::Profile profile;
        EXPECT_EQ(pc::ApplySetting(profile, c.setting), c.message) << c.setting;
    }
}

}  // namespace
