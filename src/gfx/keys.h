#pragma once
// The keyboard input of the system. A key is its character code, or 256 + its scan code for
// an extended key; when no key is waiting the poll answers the mouse button mask, so a held
// mouse button counts as a key in every wait.

#include <cstdint>

// Key codes as PollKey returns them.
enum : uint16_t {
    kKeyNone = 0,
    kKeyMouseLeft = 1,
    kKeyMouseRight = 2,
    kKeyBackspace = 8,
    kKeyEnter = 13,
    kKeyEsc = 27,
    kKeyExtended = 256,
    kKeyUp = kKeyExtended + 0x48,
    kKeyLeft = kKeyExtended + 0x4B,
    kKeyRight = kKeyExtended + 0x4D,
    kKeyDown = kKeyExtended + 0x50,
};

// The key click: a short tone of the speaker.
constexpr uint16_t kKeyClickHz = 1000;
constexpr uint16_t kKeyClickMs = 5;

// The key waiting, or the mouse button mask when there is none (0: nothing pressed). A key
// is consumed by the read; a held button is answered again at every call.
uint16_t PollKey();
// Polls until something is pressed; never 0.
uint16_t WaitKey();
// A line of at most maxLen characters typed at the text cursor, ended by Enter, with
// Backspace to take characters back; buffer holds maxLen + 1 bytes. Returns its length.
uint8_t ReadLine(uint8_t maxLen, char* buffer);
void KeyClick();
