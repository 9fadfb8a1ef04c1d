#pragma once
// Moving the pixels of an ImageBuffer to and from the banked screen: opaque and transparent
// puts of a frame, zoomed puts, the four one-step moves that slide a sprite over its saved
// background without flicker, and the two pixel-by-pixel operations that keep the mouse
// cursor consistent with drawing done under and over it. None of them clips.

#include <cstdint>

#include "gfx/image.h"

void PutFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image);
void PutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& sprite);
void PutZoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& image);
void PutZoomedMasked(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& image);

// One move of MoveStep pixels of the sprite over the background buffer (frame 0: the screen
// under the sprite's rectangle at the background buffer's X, Y; frame 1: scratch).
void StepRight(ImageBuffer& sprite, ImageBuffer& background);
void StepLeft(ImageBuffer& sprite, ImageBuffer& background);
void StepDown(ImageBuffer& sprite, ImageBuffer& background);
void StepUp(ImageBuffer& sprite, ImageBuffer& background);

void RestoreUnder(uint16_t x, uint16_t y, const ImageBuffer& sprite, const ImageBuffer& background);
void RefreshOver(uint16_t x, uint16_t y, const ImageBuffer& sprite, ImageBuffer& background);

// Copies count bytes starting with the last, for overlapping moves towards higher addresses.
void CopyBackward(uint8_t* destination, const uint8_t* source, uint16_t count);

// Pixel (x, y) of frame 0, or of the given frame.
void ImagePutPixel(uint16_t x, uint16_t y, ImageBuffer& image);
void ImagePutPixel(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image);
uint8_t ImageGetPixel(uint16_t x, uint16_t y, const ImageBuffer& image);
uint8_t ImageGetPixel(uint8_t frame, uint16_t x, uint16_t y, const ImageBuffer& image);

// A 256 x 200 off-screen picture shown at its origin in one go.
constexpr uint16_t kVirtualScreenWidth = 256;
constexpr uint16_t kVirtualScreenRows = 200;
constexpr uint32_t kVirtualScreenBytes = uint32_t{kVirtualScreenWidth} * kVirtualScreenRows;
inline uint8_t* VirtualScreen = nullptr;
inline uint16_t VirtualScreenX = 0;
inline uint16_t VirtualScreenY = 0;

void AllocVirtualScreen(uint16_t x, uint16_t y);
void ShowVirtualScreen();
void FreeVirtualScreen();

uint8_t ReadCrtc(uint8_t index);

// Byte offset of a frame in an image's pixel block, in 32 bits as the blocks are sized: a
// block of frames of 65,535 bytes and more holds each frame at its own offset.
inline uint32_t FrameOffset(uint8_t frame, const ImageBuffer& image) {
    return uint32_t{frame} * image.Width * image.FrameRows;
}

// Whether the buffer's pixel block holds that frame: there is a block and the frame is one
// of its FrameCount frames. The puts that take a frame number from their caller draw nothing
// for any other.
inline bool HasFrame(uint8_t frame, const ImageBuffer& image) {
    return image.Pixels != nullptr && frame < image.FrameCount;
}
