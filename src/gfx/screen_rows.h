#pragma once
// Row transfers that stay on the screen: the file readers and the diamond puts draw pictures
// whose size and place come from outside (a file, a caller's rectangle), so their rows are
// cut at the screen's edges. Columns and rows are taken as signed, so that a row starting
// left of column 0 keeps its visible part.

#include <cstdint>

// Writes the part of the row of count pixels at (x, y) that lies on the screen.
void PutRowClipped(int32_t x, int32_t y, const uint8_t* source, uint16_t count);
// Reads the row of count pixels at (x, y); pixels off the screen read as 0.
void GetRowClipped(uint8_t* destination, int32_t x, int32_t y, uint16_t count);
