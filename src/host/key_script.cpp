#include "host/key_script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "pc/clock.h"

namespace host {

namespace {

struct NamedKey {
    std::string_view name;
    DosKey key;
};

constexpr std::array kNamedKeys{
    NamedKey{"enter", CharacterKey(kEnterKey)},
    NamedKey{"esc", CharacterKey(kEscKey)},
    NamedKey{"space", CharacterKey(kSpaceKey)},
    NamedKey{"tab", CharacterKey(kTabKey)},
    NamedKey{"backspace", CharacterKey(kBackspaceKey)},
    NamedKey{"left", ExtendedKey(pc::ScanCode::Left)},
    NamedKey{"right", ExtendedKey(pc::ScanCode::Right)},
    NamedKey{"up", ExtendedKey(pc::ScanCode::Up)},
    NamedKey{"down", ExtendedKey(pc::ScanCode::Down)},
    NamedKey{"home", ExtendedKey(pc::ScanCode::Home)},
    NamedKey{"end", ExtendedKey(pc::ScanCode::End)},
    NamedKey{"pgup", ExtendedKey(pc::ScanCode::PageUp)},
    NamedKey{"pgdn", ExtendedKey(pc::ScanCode::PageDown)},
    NamedKey{"f1", ExtendedKey(pc::ScanCode::F1)},
    NamedKey{"f2", ExtendedKey(pc::ScanCode::F2)},
    NamedKey{"f3", ExtendedKey(pc::ScanCode::F3)},
    NamedKey{"f4", ExtendedKey(pc::ScanCode::F4)},
    NamedKey{"f5", ExtendedKey(pc::ScanCode::F5)},
    NamedKey{"f6", ExtendedKey(pc::ScanCode::F6)},
    NamedKey{"f7", ExtendedKey(pc::ScanCode::F7)},
    NamedKey{"f8", ExtendedKey(pc::ScanCode::F8)},
    NamedKey{"f9", ExtendedKey(pc::ScanCode::F9)},
    NamedKey{"f10", ExtendedKey(pc::ScanCode::F10)},
    NamedKey{"f11", ExtendedKey(pc::ScanCode::F11)},
    NamedKey{"f12", ExtendedKey(pc::ScanCode::F12)},
};

constexpr std::string_view kWaitPrefix = "wait:";
constexpr std::string_view kShotPrefix = "shot:";
constexpr std::string_view kMousePrefix = "mouse:";
constexpr std::string_view kClickPrefix = "click:";
constexpr std::string_view kClick = "click";
// Screen coordinates of the script stay within any mode's screen and far from overflow.
constexpr int32_t kMaxCoordinate = 32767;

bool ParseNumber(std::string_view text, uint64_t maxValue, uint64_t& out) {
    if (text.empty()) {
        return false;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > maxValue) {
        return false;
    }
    out = value;
    return true;
}

bool StartsWithDigit(std::string_view text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) != 0;
}

// "500ms" or "2s".
bool ParseDuration(std::string_view text, uint64_t& ns) {
    uint64_t unitNs = 0;
    if (text.ends_with("ms")) {
        unitNs = pc::kNsPerMs;
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        unitNs = pc::kNsPerSecond;
        text.remove_suffix(1);
    } else {
        return false;
    }
    uint64_t count = 0;
    if (!ParseNumber(text, std::numeric_limits<uint64_t>::max() / unitNs, count)) {
        return false;
    }
    ns = count * unitNs;
    return true;
}

// "X,Y" in screen pixels.
bool ParsePosition(std::string_view text, int32_t& x, int32_t& y) {
    const size_t comma = text.find(',');
    uint64_t px = 0;
    uint64_t py = 0;
    if (comma == std::string_view::npos ||
        !ParseNumber(text.substr(0, comma), kMaxCoordinate, px) ||
        !ParseNumber(text.substr(comma + 1), kMaxCoordinate, py)) {
        return false;
    }
    x = static_cast<int32_t>(px);
    y = static_cast<int32_t>(py);
    return true;
}

// Splits at the commas, keeping the comma of a mouse:X,Y or click:X,Y step inside it.
std::vector<std::string_view> SplitTokens(std::string_view script) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = script.find(',', start);
        pieces.push_back(script.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }

    std::vector<std::string_view> tokens;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const bool takesPosition =
            piece.starts_with(kMousePrefix) || piece.starts_with(kClickPrefix);
        if (takesPosition && piece.find(',') == std::string_view::npos && i + 1 < pieces.size() &&
            StartsWithDigit(pieces[i + 1])) {
            // Both pieces are views into script, so the joined token is one view too.
            const char* first = piece.data();
            const char* last = pieces[i + 1].data() + pieces[i + 1].size();
            tokens.emplace_back(first, static_cast<size_t>(last - first));
            ++i;
        } else {
            tokens.push_back(piece);
        }
    }
    return tokens;
}

std::string BadToken(std::string_view token, std::string_view why) {
    return "bad token '" + std::string(token) + "' in the key script: " + std::string(why);
}

}  // namespace

bool KeyFromToken(std::string_view token, DosKey& key) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == token) {
            key = named.key;
            return true;
        }
    }
    if (token.size() == 1) {
        const auto ch = static_cast<unsigned char>(token.front());
        if (ch >= 0x21 && ch <= 0x7E) {
            key = CharacterKey(ch);
            return true;
        }
    }
    return false;
}

KeyScriptResult ParseKeyScript(std::string_view script) {
    KeyScriptResult result;
    if (script.empty()) {
        return result;
    }
    uint64_t waitRunNs = 0;
    for (const std::string_view token : SplitTokens(script)) {
        ScriptStep step;
        if (token.empty()) {
            result.error = "empty token in the key script (two commas in a row, or one at an end)";
            return result;
        }
        if (KeyFromToken(token, step.key)) {
            step.kind = StepKind::Key;
        } else if (token.starts_with(kWaitPrefix)) {
            step.kind = StepKind::Wait;
            if (!ParseDuration(token.substr(kWaitPrefix.size()), step.waitNs)) {
                result.error = BadToken(token, "a wait is a number with ms or s, like wait:500ms");
                return result;
            }
            // Waits in a row add up to one wait, and that wait has a limit.
            waitRunNs = step.waitNs > kMaxWaitNs ? step.waitNs : waitRunNs + step.waitNs;
            if (waitRunNs > kMaxWaitNs) {
                result.error = BadToken(token,
                                        "a wait (or waits in a row) lasts at most a day, "
                                        "wait:86400s");
                return result;
            }
        } else if (token.starts_with(kShotPrefix)) {
            step.kind = StepKind::Shot;
            step.file = std::string(token.substr(kShotPrefix.size()));
            if (step.file.empty()) {
                result.error = BadToken(token, "a shot names its file, like shot:menu.png");
                return result;
            }
        } else if (token.starts_with(kMousePrefix)) {
            step.kind = StepKind::MouseMove;
            step.hasPosition = true;
            if (!ParsePosition(token.substr(kMousePrefix.size()), step.x, step.y)) {
                result.error = BadToken(token, "a mouse move is mouse:X,Y in screen pixels");
                return result;
            }
        } else if (token == kClick) {
            step.kind = StepKind::Click;
        } else if (token.starts_with(kClickPrefix)) {
            step.kind = StepKind::Click;
            step.hasPosition = true;
            if (!ParsePosition(token.substr(kClickPrefix.size()), step.x, step.y)) {
                result.error = BadToken(token, "a click at a place is click:X,Y in screen pixels");
                return result;
            }
        } else {
            result.error =
                BadToken(token, "not a key name, a character, wait:, shot:, mouse: or click");
            return result;
        }
        if (step.kind != StepKind::Wait) {
            waitRunNs = 0;
        }
        result.steps.push_back(std::move(step));
    }
    return result;
}

}  // namespace host
