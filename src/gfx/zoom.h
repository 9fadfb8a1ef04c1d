#pragma once
// Enlarged puts of an ImageBuffer: the same factor across and down, and the doubled put that
// softens the stair steps of diagonal edges (docs/development.md: "PutEdgeZoom").

#include <cstdint>

#include "gfx/image.h"

// Which passes of PutEdgeZoom run: 1 the corner pass, 2 also the crossing pass, 3 also the
// blending pass. The library's level is 2 and nothing changes it.
inline uint8_t EdgeZoomLevel = 2;

void PutScaled(uint8_t factor, uint16_t x, uint16_t y, ImageBuffer& buffer);
void PutEdgeZoom(uint16_t x, uint16_t y, ImageBuffer& buffer);
