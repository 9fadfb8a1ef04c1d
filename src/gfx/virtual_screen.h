#pragma once
// Drawing into the virtual screen (blit.h): a 256 x 200 picture in memory, pixel (x, y) at
// byte x + 256 y. The operations use DrawColor, TextBackColor, TextOpaque, the text cursor
// and the font as the screen's do, write only into the block, and never set ScreenDirty.
//
// Nothing is written or read outside the block: the row copies, which are flat copies of
// the block's bytes, stop at its end; everything else is cut at the picture's edges (columns
// 0 to 255, rows 0 to 199), and a pixel read outside it gives 0. With no block allocated
// they do nothing.

#include <cstdint>

#include "gfx/image.h"
#include "gfx/screen.h"

void ClearRect(const Rect& rect);
void VirtualClear(uint8_t colour);
void VirtualPutPixel(uint16_t x, uint16_t y);
uint8_t VirtualGetPixel(uint16_t x, uint16_t y);
void VirtualPutRow(uint16_t x, uint8_t y, const uint8_t* source, uint16_t count);
void VirtualGetRow(uint16_t x, uint8_t y, uint8_t* destination, uint16_t count);
void VirtualHLine(uint16_t x, uint16_t y, uint16_t length);
void VirtualVLine(uint16_t x, uint16_t y, uint16_t length);
void VirtualLineRel(uint16_t x, uint16_t y, int16_t dx, int16_t dy);
void VirtualCircle(uint16_t cx, uint16_t cy, uint16_t r);
void VirtualFilledCircle(uint16_t cx, uint16_t cy, uint16_t r);
void VirtualDrawChar(uint8_t code);
void VirtualDrawCharOpaque(uint8_t code);
void VirtualPrintString(const char* text);
int VirtualPrintAt(uint16_t x, uint16_t y, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void VirtualPutFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void VirtualPutFrameSlanted(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void VirtualPutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void VirtualPutZoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& buffer);
void VirtualPutZoomedMasked(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y,
                            ImageBuffer& buffer);
void VirtualPutShrunk(uint8_t factor, uint16_t x, uint16_t y, ImageBuffer& buffer);
