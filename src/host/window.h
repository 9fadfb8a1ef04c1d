#pragma once
// The SDL window: presents the emulated screen scaled up, turns the user's keys and mouse into
// DOS keys and mouse driver state, and plays the speaker as a square wave. Nothing of SDL goes
// beyond window.cpp.

#include <cstdint>
#include <memory>
#include <string>

#include "host/display.h"

namespace host {

// Opens the window at scale (0: 2 when 1280 x 960 fits the display, else 1). On failure
// returns null and sets error to the whole message for the user. No display reachable is a
// failure too, unless the user chose SDL's video driver (SDL_VIDEODRIVER). Sound is optional:
// without an audio device the window is silent.
std::unique_ptr<Display> OpenWindow(uint8_t scale, std::string& error);

}  // namespace host
