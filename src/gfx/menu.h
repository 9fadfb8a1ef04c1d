#pragma once
// The horizontal icon menu: the frames of one ImageBuffer side by side in a window, chosen
// with the arrow keys and Enter or a click of the mouse, Esc to cancel. The screen under the
// menu is saved when it opens and put back when it closes.

#include <cstdint>

#include "gfx/image.h"

// The body of the menu window last drawn; the highlight and the mouse hit test follow it.
inline uint16_t MenuOriginX = 0;
inline uint16_t MenuOriginY = 0;
// Icons are drawn masked (colour 0 transparent) when set, opaque when clear.
inline uint8_t MenuMasked = 1;

// The answer of MenuSelect when Esc was pressed.
constexpr uint8_t kMenuCancelled = 255;

// Shows the menu with its top left corner at (x, y), starting on the icons' CurrentFrame,
// and returns the item chosen (which also becomes CurrentFrame), or 255 for Esc.
uint8_t MenuSelect(uint16_t x, uint16_t y, const char* title, ImageBuffer& icons);
void DrawMenu(uint16_t x, uint16_t y, const char* title, ImageBuffer& icons);
// The key loop of an open menu: the item chosen, or 255 for Esc.
uint8_t ChooseMenuItem(ImageBuffer& icons);

// Puts the records above back to their initial values (used by tests).
void ResetMenuState();
