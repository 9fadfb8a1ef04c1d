#pragma once
// The palette: the current table every screen's colour indices refer to, a working copy that
// fades and blanking write to the DAC step by step, and the colour translation table that
// maps colours of another palette to their nearest colour of the current one.

#include <cstdint>

#include "gfx/data/artwork.h"
#include "gfx/image.h"

// 256 entries of R, G, B (6 bits each). PaletteTable starts as the default palette.
extern uint8_t PaletteTable[kPaletteBytes];
extern uint8_t WorkPalette[kPaletteBytes];
// Entry k: the PaletteTable index nearest to colour k of the palette last given to
// BuildColourTranslation. Null until first built; released by the library shutdown.
constexpr uint16_t kPaltransBytes = 257;
extern uint8_t* PALTRANS;

void SetPalette(const uint8_t* table);
void GetPalette(uint8_t* table);
void CopyPalette(uint8_t* destination, const uint8_t* source);
void BlankPalette();
void RestorePalette();
void FadeOut(uint16_t speed);
void FadeIn(uint16_t speed);
uint16_t ColourDistance(uint8_t a, uint8_t b, const uint8_t* palette);
uint8_t NearestColour(uint8_t a, const uint8_t* palette);
void BuildColourTranslation(const uint8_t* palette);
void RemapFrames(uint8_t first, uint8_t last, ImageBuffer& image);
void Greyscale(uint8_t* table);

// Puts the palettes back to their initial contents and forgets PALTRANS without releasing it
// (a fresh program run; used by tests, whose machines own the far heap).
void ResetPaletteState();
