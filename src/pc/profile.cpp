/*
 * Turns KEY=VALUE texts into fields of a Profile and writes the usage text, both from the one
 * table kSettings. ApplySetting splits the text, finds the row by its key and calls the row's
 * apply function; SettingsHelp prints the rows with the defaults of a fresh Profile. The apply
 * functions check the whole value before they store anything, so a refused value leaves the
 * profile as it was. Expand fills the placeholders for the usage text and the error messages
 * alike, so a range changed in the table changes in both.
 */
#include "pc/profile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <type_traits>

namespace pc {

namespace {

// Accepts digits of the base and nothing else: from_chars skips no blanks and takes no plus sign
// or 0x prefix, and for an unsigned type no minus. On failure out keeps its old value.
bool ParseUnsigned(std::string_view text, uint64_t maxValue, uint64_t& out, int base = 10) {
    if (text.empty()) {
        return false;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters, as in "12x", which from_chars would otherwise
    // read as 12. A number too large for 64 bits comes back as an error in ec.
    if (ec != std::errc() || end != text.data() + text.size() || value > maxValue) {
        return false;
    }
    out = value;
    return true;
}

// One machine setting, declared once: its key and the form of its value, the range of its
// numbers, the usage text's word on it, what a refused value should have been, how a value
// goes into the profile, and how the default profile's value reads in the usage text. In the
// two texts {default} stands for that value, {min} and {max} for the ends of the range and
// {range} for both ("0-255"), written in the setting's base.
struct Setting {
    std::string_view key;
    std::string_view form;
    // Both ends belong to the range. They stay 0 for settings such as timer and time, whose apply
    // functions bring their own checks.
    uint64_t min = 0;
    uint64_t max = 0;
    int base = 10;  // 16: the value is hexadecimal
    std::string_view help;
    std::string_view expected;
    // Takes value into profile; false when the setting does not accept it.
    bool (*apply)(const Setting& setting, Profile& profile, std::string_view value) = nullptr;
    // The default's text; null for a setting whose usage text shows none.
    std::string (*shown)(const Profile& defaults) = nullptr;
};

// Hexadecimal comes out in capitals without a prefix, the form ParseUnsigned reads back. The
// largest 64-bit value has 20 decimal digits, so 24 characters suffice.
std::string Number(uint64_t n, int base) {
    char text[24];
    std::snprintf(text, sizeof text, base == 16 ? "%llX" : "%llu",
                  static_cast<unsigned long long>(n));
    return text;
}

// A number of the setting's range, stored into one field of the profile.
template <auto Field>
bool Store(const Setting& setting, Profile& profile, std::string_view value) {
    uint64_t n = 0;
    // ParseUnsigned knows just the upper bound, so the lower one is checked here. A new table row
    // must keep its max within the field's type, or the cast below would cut the number.
    if (!ParseUnsigned(value, setting.max, n, setting.base) || n < setting.min) {
        return false;
    }
    using Type = std::remove_reference_t<decltype(profile.*Field)>;
    profile.*Field = static_cast<Type>(n);  // the range lies within the field's type
    return true;
}

// The field is a template argument, so each instance is a plain function whose address fits the
// table's shown pointer.
template <auto Field, int Base = 10>
std::string Shown(const Profile& defaults) {
    return Number(defaults.*Field, Base);
}

// Both halves are whole numbers, not a decimal fraction: "6.22" gives 6 and 22, while "6.2" gives
// minor 2, not 20. The split is at the first dot, so a second one lands in the minor part and is
// refused, as is an empty half.
bool ApplyDos(const Setting& setting, Profile& profile, std::string_view value) {
    const size_t dot = value.find('.');
    uint64_t major = 0;
    uint64_t minor = 0;
    if (dot == std::string_view::npos || !ParseUnsigned(value.substr(0, dot), setting.max, major) ||
        !ParseUnsigned(value.substr(dot + 1), setting.max, minor)) {
        return false;
    }
    profile.dosMajor = static_cast<uint8_t>(major);  // both within the range of a byte
    profile.dosMinor = static_cast<uint8_t>(minor);
    return true;
}

bool ApplyTimer(const Setting&, Profile& profile, std::string_view value) {
    if (value != "v86" && value != "normal") {
        return false;
    }
    profile.timerV86 = value == "v86";
    return true;
}

// The given list replaces the old one rather than adding to it; order and duplicates are kept.
// "101,13" gives 101h and 13h.
bool ApplyVesaModes(const Setting& setting, Profile& profile, std::string_view value) {
    std::vector<uint16_t> modes;
    size_t start = 0;
    // The start may equal the size, after a trailing comma or for an empty value; substr allows
    // that and yields an empty item.
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const std::string_view item = value.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        uint64_t n = 0;
        // Empty items are skipped, so an empty value is accepted and leaves no VESA modes.
        if (!item.empty()) {
            if (!ParseUnsigned(item, setting.max, n, setting.base)) {
                return false;
            }
            modes.push_back(static_cast<uint16_t>(n));  // within the range of a mode number
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    profile.vesaModes = modes;
    return true;
}

std::string ShownVesaModes(const Profile& defaults) {
    std::string text;
    for (const uint16_t mode : defaults.vesaModes) {
        if (!text.empty()) {
            text += ',';
        }
        text += Number(mode, 16);
    }
    return text;
}

// The granularity must also divide the largest one, the 64 KB window.
bool ApplyGranularity(const Setting& setting, Profile& profile, std::string_view value) {
    uint64_t n = 0;
    // The lower bound of 1 is tested before the remainder, which keeps a zero from being a
    // divisor. 32 passes, since 64 % 32 is 0; 48 leaves 16 and is refused.
    if (!ParseUnsigned(value, setting.max, n) || n < setting.min || setting.max % n != 0) {
        return false;
    }
    profile.vesaGranularityKb = static_cast<uint16_t>(n);  // at most 64
    return true;
}

bool ApplyMouse(const Setting&, Profile& profile, std::string_view value) {
    if (value != "0" && value != "1") {
        return false;
    }
    profile.mouse = value == "1";
    return true;
}

std::string ShownMouse(const Profile& defaults) {
    return defaults.mouse ? "1" : "0";
}

// Drive 3 reads "3, D:". The table's limit of 25 keeps the letter within A to Z.
std::string ShownCdLetter(const Profile& defaults) {
    return Number(defaults.cdLetter, 10) + ", " + static_cast<char>('A' + defaults.cdLetter) + ":";
}

bool ApplyTime(const Setting&, Profile& profile, std::string_view value) {
    uint64_t h = 0;
    uint64_t m = 0;
    uint64_t s = 0;
    // The length and the colons are checked first, so the substr calls below find two characters
    // at fixed places. "9:05:00" is refused for its missing zero.
    if (value.size() != 8 || value[2] != ':' || value[5] != ':' ||
        !ParseUnsigned(value.substr(0, 2), 23, h) || !ParseUnsigned(value.substr(3, 2), 59, m) ||
        !ParseUnsigned(value.substr(6, 2), 59, s)) {
        return false;
    }
    // 10:30:15 becomes 36,000 + 1,800 + 15 = 37,815 seconds.
    profile.bootSecondsOfDay = static_cast<uint32_t>(h * 3600 + m * 60 + s);  // under a day
    return true;
}

std::string ShownTime(const Profile& defaults) {
    const uint32_t s = defaults.bootSecondsOfDay;
    char text[16];
    // The reverse of ApplyTime: 37,815 gives 37,815 / 3600 = 10 hours, 630 % 60 = 30 minutes and
    // 15 seconds.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The range is that of the year.
bool ApplyDate(const Setting& setting, Profile& profile, std::string_view value) {
    uint64_t y = 0;
    uint64_t m = 0;
    uint64_t d = 0;
    // The limits of 12 and 31 still let through a zero and days that the month lacks. The
    // calendar's ok() refuses those: 2023-02-29 fails, 2024-02-29 passes.
    if (value.size() != 10 || value[4] != '-' || value[7] != '-' ||
        !ParseUnsigned(value.substr(0, 4), setting.max, y) || y < setting.min ||
        !ParseUnsigned(value.substr(5, 2), 12, m) || !ParseUnsigned(value.substr(8, 2), 31, d) ||
        !std::chrono::year_month_day{std::chrono::year{static_cast<int>(y)},
                                     std::chrono::month{static_cast<unsigned>(m)},
                                     std::chrono::day{static_cast<unsigned>(d)}}
             .ok()) {
        return false;
    }
    profile.bootYear = static_cast<uint16_t>(y);  // all three within their calendar ranges
    profile.bootMonth = static_cast<uint8_t>(m);
    profile.bootDay = static_cast<uint8_t>(d);
    return true;
}

std::string ShownDate(const Profile& defaults) {
    // Year 0 stands for the host's date and cannot be set by hand, because the table's range
    // starts at 1980.
    if (defaults.bootYear == 0) {
        return "the host's date";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{defaults.bootYear},
                  unsigned{defaults.bootMonth}, unsigned{defaults.bootDay});
    return text;
}

// The disk's limits: UINT64_MAX is none, and so no value a user gives.
constexpr uint64_t kLimitMax = 0xFFFF'FFFF'FFFF'FFFEull;

std::string ShownDiskFree(const Profile& defaults) {
    // UINT64_MAX means no limit, so it is shown as a word and not as a number.
    return defaults.diskFreeBytes == UINT64_MAX ? "any" : Number(defaults.diskFreeBytes, 10);
}

std::string ShownDiskLockedAt(const Profile& defaults) {
    return defaults.diskLockedAtMs == UINT64_MAX ? "no" : Number(defaults.diskLockedAtMs, 10);
}

// Every machine setting, in the order of the usage text: key, form, min, max, base, usage
// text, expected value, how it is stored, how its default reads.
const Setting kSettings[] = {
    {"dos", "MAJOR.MINOR", 0, 255, 10, "DOS version (default {default})",
     "MAJOR.MINOR, each {range}", ApplyDos,
     [](const Profile& p) { return Number(p.dosMajor, 10) + "." + Number(p.dosMinor, 10); }},
    {"oem", "N", 0, 255, 10, "DOS OEM id, {range} (default {default}, our own)", "a number {range}",
     Store<&Profile::dosOem>, Shown<&Profile::dosOem>},
    {"timer", "normal|v86", 0, 0, 10, "v86: the timer ignores port writes, as in a virtual DOS box",
     "normal or v86", ApplyTimer, nullptr},
    {"vesa-modes", "LIST", 0, 0xFFFF, 16,
     "VESA modes offered, hex, comma-separated (default {default})",
     "hexadecimal mode numbers separated by commas", ApplyVesaModes, ShownVesaModes},
    {"vesa-gran", "KB", 1, 64, 10, "window granularity (default {default})",
     "a granularity in KB that divides {max} (1, 2, 4, ... {max})", ApplyGranularity,
     Shown<&Profile::vesaGranularityKb>},
    {"vesa-wina", "ATTR", 0, 0xFF, 16, "window A attributes, hex (default {default})",
     "a hexadecimal attribute byte {range}", Store<&Profile::vesaWinAAttributes>,
     Shown<&Profile::vesaWinAAttributes, 16>},
    {"vesa-winb", "ATTR", 0, 0xFF, 16, "window B attributes, hex (default {default}: no window B)",
     "a hexadecimal attribute byte {range}", Store<&Profile::vesaWinBAttributes>,
     Shown<&Profile::vesaWinBAttributes, 16>},
    {"vesa-winsize", "KB", 1, 128, 10, "window size (default {default})",
     "a window size in KB, {range}", Store<&Profile::vesaWinSizeKb>,
     Shown<&Profile::vesaWinSizeKb>},
    {"vesa-banks", "N", 0, 255, 10,
     "NumberOfBanks reported by the mode information (default {default})", "a number {range}",
     Store<&Profile::vesaBanks>, Shown<&Profile::vesaBanks>},
    {"vram", "KB", 320, 16384, 10, "video memory (default {default})",
     "video memory in KB, {range}", Store<&Profile::videoMemoryKb>, Shown<&Profile::videoMemoryKb>},
    {"mouse", "0|1", 0, 1, 10, "mouse driver present (default {default})", "0 or 1", ApplyMouse,
     ShownMouse},
    {"heap", "BYTES", 0, 0xFFFF'FFFF, 10, "free far heap at start (default {default})",
     "a number of bytes", Store<&Profile::heapBytes>, Shown<&Profile::heapBytes>},
    {"cd-letter", "N", 0, 25, 10, "drive number of the CD-ROM drive, 0 = A: (default {default})",
     "a drive number {range} (0 = A:)", Store<&Profile::cdLetter>, ShownCdLetter},
    {"time", "HH:MM:SS", 0, 0, 10, "DOS time of day at power-on, virtual clock (default {default})",
     "HH:MM:SS", ApplyTime, ShownTime},
    {"date", "YYYY-MM-DD", 1980, 2099, 10, "DOS date at power-on, {range} (default: {default})",
     "a date YYYY-MM-DD from {min}-01-01 to {max}-12-31", ApplyDate, ShownDate},
    {"disk-free", "BYTES", 0, kLimitMax, 10,
     "bytes the program may still write to its disk (default: {default})", "a number of bytes",
     Store<&Profile::diskFreeBytes>, ShownDiskFree},
    {"disk-locked-at", "MS", 0, kLimitMax, 10,
     "machine time from which its disk takes no writes (default: {default})", "a time in ms",
     Store<&Profile::diskLockedAtMs>, ShownDiskLockedAt},
};

// A setting's text with its default and range filled in.
std::string Expand(std::string_view text, const Setting& setting, const Profile& defaults) {
    // Copies the text from left to right and replaces each known name in braces. What is filled in
    // is not searched again. For the date setting "{range}" becomes "1980-2099".
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        // Without an opening brace close becomes npos too, so the one test below covers both a
        // text with no more placeholders and a brace that is never closed; the rest is then copied
        // as it stands.
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (name == "default") {
            // A setting without a shown function gets an empty text here, so its help should not
            // mention the default.
            out += setting.shown != nullptr ? setting.shown(defaults) : "";
        } else if (name == "min") {
            out += Number(setting.min, setting.base);
        } else if (name == "max") {
            out += Number(setting.max, setting.base);
        } else if (name == "range") {
            out += Number(setting.min, setting.base) + "-" + Number(setting.max, setting.base);
        } else {
            // An unknown name stays in the text, braces included.
            out += text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
    return out;
}

// The column where the usage text's words on the settings start.
constexpr size_t kHelpColumn = 22;

std::string BuildHelp() {
    const Profile defaults;
    std::string text;
    for (const Setting& setting : kSettings) {
        std::string line = "  " + std::string(setting.key) + "=" + std::string(setting.form);
        // Pads to the help column, yet leaves at least one blank when the key and form reach it: "
        // dos=MAJOR.MINOR" has 17 characters and grows to 22.
        line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
        text += line + Expand(setting.help, setting, defaults) + "\n";
    }
    return text;
}

}  // namespace

std::string_view SettingsHelp() {
    // Built at the first call and kept until the program ends, so the returned view stays valid
    // for callers.
    static const std::string text = BuildHelp();
    return text;
}

std::string ApplySetting(Profile& profile, std::string_view setting) {
    const size_t eq = setting.find('=');
    // A missing '=' and an empty key are both refused here. An empty value is not; the setting's
    // own apply function decides on it.
    if (eq == std::string_view::npos || eq == 0) {
        return "machine setting '" + std::string(setting) + "' is not KEY=VALUE";
    }
    const std::string_view key = setting.substr(0, eq);
    // The split is at the first '=', so further ones belong to the value.
    const std::string_view value = setting.substr(eq + 1);
    for (const Setting& s : kSettings) {
        // Keys must match exactly, in lower case as the table spells them.
        if (s.key == key) {
            if (!s.apply(s, profile, value)) {
                // The expected text is filled from a fresh Profile, so it does not depend on
                // settings applied earlier.
                return "bad value '" + std::string(value) + "' for machine setting '" +
                       std::string(key) + "': expected " + Expand(s.expected, s, Profile{});
            }
            return {};
        }
    }
    return "unknown machine setting '" + std::string(key) + "'";
}

}  // namespace pc
