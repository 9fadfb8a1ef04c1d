#pragma once
// Diamond-shaped images: rows centred between columns x and x + 1 that grow by two pixels on
// each side from row to row and shrink again. A diamond of size d (even, at most 254) is an
// ImageBuffer of d x d bytes a frame: the upper half's d / 2 rows of 4j + 2 pixels (j = 0
// up), then the lower half's rows (j back down to 0), one after the other. (x, y) is the left
// pixel of the top row; d is the buffer's FrameRows.
//
// Rows are cut at the screen's edges. A frame whose bytes the buffer does not hold is not
// drawn.

#include <cstdint>

#include "gfx/image.h"

void GetDiamond(uint16_t x, uint16_t y, uint8_t d, ImageBuffer& buffer);
void GrabDiamond(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutDiamond(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutDiamondTop(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutDiamondBottom(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutDiamondLeft(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutDiamondRight(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer);
