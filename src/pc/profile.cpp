#include "pc/profile.h"

#include <charconv>
#include <chrono>

namespace pc {

namespace {

bool ParseUnsigned(std::string_view text, uint64_t maxValue, uint64_t& out, int base = 10) {
    if (text.empty()) {
        return false;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value > maxValue) {
        return false;
    }
    out = value;
    return true;
}

std::string Bad(std::string_view key, std::string_view value, std::string_view expected) {
    return "bad value '" + std::string(value) + "' for machine setting '" + std::string(key) +
           "': expected " + std::string(expected);
}

}  // namespace

std::string_view SettingsHelp() {
    return "  dos=MAJOR.MINOR     DOS version (default 6.22)\n"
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
}

std::string ApplySetting(Profile& profile, std::string_view setting) {
    const size_t eq = setting.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        return "machine setting '" + std::string(setting) + "' is not KEY=VALUE";
    }
    const std::string_view key = setting.substr(0, eq);
    const std::string_view value = setting.substr(eq + 1);
    uint64_t n = 0;

    if (key == "dos") {
        const size_t dot = value.find('.');
        uint64_t major = 0;
        uint64_t minor = 0;
        if (dot == std::string_view::npos || !ParseUnsigned(value.substr(0, dot), 255, major) ||
            !ParseUnsigned(value.substr(dot + 1), 255, minor)) {
            return Bad(key, value, "MAJOR.MINOR, each 0-255");
        }
        profile.dosMajor = static_cast<uint8_t>(major);
        profile.dosMinor = static_cast<uint8_t>(minor);
    } else if (key == "oem") {
        if (!ParseUnsigned(value, 255, n)) {
            return Bad(key, value, "a number 0-255");
        }
        profile.dosOem = static_cast<uint8_t>(n);
    } else if (key == "timer") {
        if (value == "v86") {
            profile.timerV86 = true;
        } else if (value == "normal") {
            profile.timerV86 = false;
        } else {
            return Bad(key, value, "normal or v86");
        }
    } else if (key == "vesa-modes") {
        std::vector<uint16_t> modes;
        size_t start = 0;
        while (start <= value.size()) {
            const size_t comma = value.find(',', start);
            const std::string_view item = value.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (!item.empty()) {
                if (!ParseUnsigned(item, 0xFFFF, n, 16)) {
                    return Bad(key, value, "hexadecimal mode numbers separated by commas");
                }
                modes.push_back(static_cast<uint16_t>(n));
            }
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        profile.vesaModes = modes;
    } else if (key == "vesa-gran") {
        if (!ParseUnsigned(value, 64, n) || n == 0 || (64 % n) != 0) {
            return Bad(key, value, "a granularity in KB that divides 64 (1, 2, 4, ... 64)");
        }
        profile.vesaGranularityKb = static_cast<uint16_t>(n);
    } else if (key == "vesa-wina" || key == "vesa-winb") {
        if (!ParseUnsigned(value, 0xFF, n, 16)) {
            return Bad(key, value, "a hexadecimal attribute byte 0-FF");
        }
        (key == "vesa-wina" ? profile.vesaWinAAttributes : profile.vesaWinBAttributes) =
            static_cast<uint8_t>(n);
    } else if (key == "vesa-winsize") {
        if (!ParseUnsigned(value, 128, n) || n == 0) {
            return Bad(key, value, "a window size in KB, 1-128");
        }
        profile.vesaWinSizeKb = static_cast<uint16_t>(n);
    } else if (key == "vesa-banks") {
        if (!ParseUnsigned(value, 255, n)) {
            return Bad(key, value, "a number 0-255");
        }
        profile.vesaBanks = static_cast<uint8_t>(n);
    } else if (key == "vram") {
        if (!ParseUnsigned(value, 16384, n) || n < 320) {
            return Bad(key, value, "video memory in KB, 320-16384");
        }
        profile.videoMemoryKb = static_cast<uint32_t>(n);
    } else if (key == "mouse") {
        if (value != "0" && value != "1") {
            return Bad(key, value, "0 or 1");
        }
        profile.mouse = value == "1";
    } else if (key == "heap") {
        if (!ParseUnsigned(value, 0xFFFFFFFF, n)) {
            return Bad(key, value, "a number of bytes");
        }
        profile.heapBytes = static_cast<uint32_t>(n);
    } else if (key == "disk-free" || key == "disk-locked-at") {
        if (!ParseUnsigned(value, 0xFFFF'FFFF'FFFF'FFFEull, n)) {
            return Bad(key, value, key == "disk-free" ? "a number of bytes" : "a time in ms");
        }
        (key == "disk-free" ? profile.diskFreeBytes : profile.diskLockedAtMs) = n;
    } else if (key == "cd-letter") {
        if (!ParseUnsigned(value, 25, n)) {
            return Bad(key, value, "a drive number 0-25 (0 = A:)");
        }
        profile.cdLetter = static_cast<uint8_t>(n);
    } else if (key == "time") {
        uint64_t h = 0;
        uint64_t m = 0;
        uint64_t s = 0;
        if (value.size() != 8 || value[2] != ':' || value[5] != ':' ||
            !ParseUnsigned(value.substr(0, 2), 23, h) ||
            !ParseUnsigned(value.substr(3, 2), 59, m) ||
            !ParseUnsigned(value.substr(6, 2), 59, s)) {
            return Bad(key, value, "HH:MM:SS");
        }
        profile.bootSecondsOfDay = static_cast<uint32_t>(h * 3600 + m * 60 + s);
    } else if (key == "date") {
        uint64_t y = 0;
        uint64_t m = 0;
        uint64_t d = 0;
        if (value.size() != 10 || value[4] != '-' || value[7] != '-' ||
            !ParseUnsigned(value.substr(0, 4), 2099, y) || y < 1980 ||
            !ParseUnsigned(value.substr(5, 2), 12, m) ||
            !ParseUnsigned(value.substr(8, 2), 31, d) ||
            !std::chrono::year_month_day{std::chrono::year{static_cast<int>(y)},
                                         std::chrono::month{static_cast<unsigned>(m)},
                                         std::chrono::day{static_cast<unsigned>(d)}}
                 .ok()) {
            return Bad(key, value, "a date YYYY-MM-DD from 1980-01-01 to 2099-12-31");
        }
        profile.bootYear = static_cast<uint16_t>(y);
        profile.bootMonth = static_cast<uint8_t>(m);
        profile.bootDay = static_cast<uint8_t>(d);
    } else {
        return "unknown machine setting '" + std::string(key) + "'";
    }
    return {};
}

}  // namespace pc
