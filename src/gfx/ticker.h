#pragma once
// The library's one scroll region: a rectangle of the screen whose contents move by a few
// pixels at every step in one of four directions, the freed strip painted in one colour. The
// text ticker is the leftward region fed with a text, one glyph entering at the right edge
// every few steps. Nothing moves unless the caller steps it.

#include <cstdint>

#include "gfx/image.h"

// Directions of the region; 0 means no region is set.
enum : uint8_t {
    kScrollNone = 0,
    kScrollUp = 1,
    kScrollRight = 2,
    kScrollDown = 3,
    kScrollLeft = 4,  // the ticker
};

// A ticker's text ends with this byte; no zero byte is needed.
constexpr uint8_t kTickerEnd = 255;

inline uint8_t ScrollMode = kScrollNone;
inline uint16_t ScrollX = 0;
inline uint16_t ScrollY = 0;
inline uint16_t ScrollWidth = 0;
inline uint8_t ScrollHeight = 0;
// Pixels moved per step, taken from MoveStep when the region is set.
inline uint8_t ScrollShift = 0;
// The part of the region that survives one step.
inline ImageBuffer ScrollBuffer;

inline const char* TickerText = nullptr;
inline uint16_t TickerIndex = 0;
// Pixels moved since the last glyph was fed in; a glyph is fed when it is 0.
inline uint8_t TickerPhase = 0;
inline uint8_t TickerTextColor = 112;
inline uint8_t TickerBackColor = 15;

// Command 0 removes the region; 1 to 4 set one moving in that direction.
void SetScroll(uint8_t command, uint16_t x, uint16_t y, uint16_t width, uint8_t height);
void KillScroll();
// A ticker FontHeight rows high, fed with text (ended by kTickerEnd).
void SetScrollTxt(uint16_t x, uint16_t y, uint16_t width, const char* text);
// One step of the ticker; nothing unless the region is a ticker. A fed glyph leaves the text
// cursor after it.
void TickerStep();
// One step of the region in its direction, without text.
void ScrollRegion();

// Puts every record above back to its initial value, releasing nothing (used by tests).
void ResetTickerState();
