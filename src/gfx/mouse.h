#pragma once
// The mouse and the library's own soft cursor. The SVGA modes are not drawn by the mouse
// driver, so the driver's cursor stays hidden and a 12 x 14 arrow, a one-frame sprite with a
// background buffer, is drawn instead. The driver is only polled: every poll reads the
// position and buttons, moves the cursor when the position changed and re-stamps it when
// something was drawn over it (ScreenDirty). Without a driver every operation does nothing.

#include <cstdint>

#include "gfx/image.h"

inline uint8_t MousePresent = 0;
// Starts set, so that the hide at the end of MouseInit takes away the cursor that the
// sprite's set-up drew.
inline uint8_t CursorShown = 1;
// The top-left corner of the cursor rectangle, in screen pixels.
inline uint16_t MouseX = 0;
inline uint16_t MouseY = 0;
// Bit 0 left, bit 1 right, bit 2 middle, as the driver last reported them.
inline uint8_t MouseButtons = 0;

// The cursor sprite (the built-in arrow, never released) and the screen under it.
inline ImageBuffer CursorSprite;
inline ImageBuffer CursorBackground;
// The square that MouseOverBox tests.
inline uint8_t HitBoxWidth = 20;
inline uint8_t HitBoxHeight = 20;

// Functions of the mouse driver (interrupt 33h) as AX values.
enum class MouseFunction : uint16_t {
    Reset = 0x00,
    HideCursor = 0x02,
    PositionAndButtons = 0x03,
    HorizontalRange = 0x07,
    VerticalRange = 0x08,
    SetSensitivity = 0x1A,
    GetSensitivity = 0x1B,
};
// The driver counts the horizontal position in quarter pixels.
constexpr uint16_t kMouseUnitsPerPixelX = 4;

// Codes of MouseCommand.
enum : uint8_t { kMouseCommandHide = 0, kMouseCommandShow = 5, kMouseCommandForceShow = 255 };

// The answer of the operations below when there is no mouse (or the mouse is not over the
// area asked about).
constexpr uint8_t kNoMouse = 255;

// Probes the driver and sets up the cursor, left hidden; 255 when there is no mouse, else 0.
uint8_t MouseInit();
// 255 when there is no mouse; otherwise releases the cursor and clears MousePresent.
uint8_t MouseShutdown();
void MouseRead();
// Horizontal limits in pixels; they are handed to the driver in its quarter pixels.
void MouseSetRange(uint16_t minX, uint16_t minY, uint16_t maxX, uint16_t maxY);
void MouseSetSpeed(uint16_t horizontal, uint16_t vertical);
// Reads the driver and keeps the cursor up to date while it is shown; the button mask.
uint8_t MousePoll();
void MouseHide();
// Puts the cursor on the screen at (MouseX, MouseY) if it is hidden, without reading the
// driver.
void MouseShow();
void MouseCommand(uint8_t code);
// The button mask when (MouseX, MouseY) lies strictly inside the image's rectangle, or the
// hit box at (x, y); 255 otherwise. Both poll first.
uint8_t MouseOverImage(const ImageBuffer& image);
uint8_t MouseOverBox(uint16_t x, uint16_t y);

// Puts every record above back to its initial value (a fresh program run; used by tests).
void ResetMouseState();

// The bank window calls tell the cursor whether drawing can have reached it: only through a
// window that maps one of its banks. SetWindow reports each call here.
void CursorNoteWindow(uint8_t window, uint8_t bank);
