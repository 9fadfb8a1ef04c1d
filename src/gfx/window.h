#pragma once
// Framed windows with a title tab, the frame every box and menu of the system is drawn in.

#include <cstdint>

// Colour of a window's title text. Message boxes and the menu set it for their own windows
// and put it back.
inline uint8_t WindowTitleColor = 255;

// The body rectangle is (x, y, width, height); the whole window covers x - 6 to
// x + width + 5 and y - FontHeight - 2 to y + height + 5. The title is no wider than the
// body. TextX and TextY are left behind the title.
void DrawWindow(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char* title);
