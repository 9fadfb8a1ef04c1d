#pragma once
// Banked framebuffer and drawing primitives. The screen is reached only through the 64 KB
// video window; these keep the mapped banks cached so the VESA window call happens only when
// another bank is needed. No primitive clips: callers keep every figure on the screen.

#include <cstdint>

void BuildRowTables();
// The primitives keep the write window's address from one window call to the next; a mode
// set or a new machine makes them fetch it again.
void ForgetWindowPointer();
void SelectWriteWindow();
void SelectReadWindow();
void SelectWriteBankFor(uint16_t x, uint16_t y);
void SelectReadBankFor(uint16_t x, uint16_t y);

void PutPixel(uint16_t x, uint16_t y);
uint8_t GetPixel(uint16_t x, uint16_t y);
void PutRow(uint16_t x, uint16_t y, const uint8_t* source, uint16_t count);
void GetRow(uint8_t* destination, uint16_t x, uint16_t y, uint16_t count);
void HLine(uint16_t x, uint16_t y, uint16_t length);
void VLine(uint16_t x, uint16_t y, uint16_t length);
void Line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void LineRel(uint16_t x, uint16_t y, int16_t dx, int16_t dy);
void FrameBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void FillBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void PanelBox(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void Circle(uint16_t cx, uint16_t cy, uint16_t r);
void FilledCircle(uint16_t cx, uint16_t cy, uint16_t r);
void ClearScreen(uint8_t colour);
