#pragma once
// The scripted input of --keys: a comma-separated list of keys, waits, screenshots and mouse
// actions, parsed into steps that the script player feeds to the machine by machine time.
//
//   enter esc space tab backspace     keys with a character code
//   left right up down home end       extended keys (0, then the scan code)
//   pgup pgdn f1 .. f12
//   X                                 one printable character, as itself
//   wait:500ms  wait:2s               machine time before the next step
//   shot:FILE.png                     save the screen
//   mouse:X,Y                         move the mouse to screen pixel X, Y
//   click  click:X,Y                  the left button, held 100 ms (after a move to X, Y)
//
// A comma followed by a number after mouse:X or click:X belongs to that step.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"

namespace host {

// A key as the DOS console delivers it: a character code, or an extended key (0 followed by
// its scan code).
struct DosKey {
    uint8_t character = 0;
    bool extended = false;
    pc::ScanCode scan = pc::ScanCode::F1;
    bool operator==(const DosKey&) const = default;
};

constexpr uint8_t kEnterKey = 13;
constexpr uint8_t kEscKey = 27;
constexpr uint8_t kSpaceKey = 32;
constexpr uint8_t kTabKey = 9;
constexpr uint8_t kBackspaceKey = 8;

constexpr DosKey CharacterKey(uint8_t ch) {
    return DosKey{ch, false, pc::ScanCode::F1};
}
constexpr DosKey ExtendedKey(pc::ScanCode scan) {
    return DosKey{0, true, scan};
}

enum class StepKind : uint8_t { Key, Wait, Shot, MouseMove, Click };

struct ScriptStep {
    StepKind kind = StepKind::Key;
    DosKey key;                // Key
    uint64_t waitNs = 0;       // Wait
    std::string file;          // Shot
    bool hasPosition = false;  // Click: moves first when set; MouseMove: always set
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ScriptStep&) const = default;
};

struct KeyScriptResult {
    std::vector<ScriptStep> steps;
    // Empty when the script parsed; otherwise names the bad token.
    std::string error;
};

// The longest wait of a script, in machine time; waits in a row count as one.
constexpr uint64_t kMaxWaitNs = 24ull * 3600 * pc::kNsPerSecond;

KeyScriptResult ParseKeyScript(std::string_view script);

// The key of a key name ("enter", "f5") or of a single printable character; false when the
// token is neither.
bool KeyFromToken(std::string_view token, DosKey& key);

}  // namespace host
