#pragma once
// The little a presenting host needs of a window: show a frame with its palette, hand over
// the user's input, and sound a tone. The window (SDL) implements it; the session that runs
// the program on the machine only sees this, so the session is tested with a fake.

#include <cstdint>
#include <vector>

#include "host/key_script.h"
#include "host/screen_image.h"

namespace host {

struct InputEvent {
    enum class Kind : uint8_t {
        Key,           // key: a key for the program
        MouseMove,     // x, y: in screen pixels of the last presented frame
        MouseButtons,  // buttons: bit 0 left, 1 right, 2 middle
        Screenshot,    // the user asked for a screenshot
        Close,         // the user closed the window
    };
    Kind kind = Kind::Key;
    DosKey key;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t buttons = 0;
};

class Display {
  public:
    virtual ~Display() = default;
    virtual void Present(const ScreenImage& frame) = 0;
    // Appends what the user did since the last call.
    virtual void Poll(std::vector<InputEvent>& events) = 0;
    // A square-wave tone of hz, or silence for 0.
    virtual void Tone(uint16_t hz) = 0;
};

}  // namespace host
