#pragma once
// The library's files: screen dumps and image files (one format for single pictures and for
// multi-frame sprites), font files and palette files. All are read and written as raw bytes
// through the DOS file services; every operation closes what it opened on every path, and
// every writer cuts the file at the end of what it wrote, so no tail of an older, longer file
// is left behind. A writer whose write fails or is cut short (a full disk) shows the box of a
// file it cannot create and returns its failure value.
//
// Image file, little-endian: W (16-bit), H (16-bit), then frames of H rows of W bytes; the
// number of frames is (file length - 4) / (W x H). A screen dump is an image file of one
// frame of the whole screen.

#include <cstdint>

#include "gfx/image.h"
#include "gfx/screen.h"

constexpr uint16_t kImageHeaderBytes = 4;
constexpr uint16_t kFontFileBytes = 4098;
constexpr uint16_t kPaletteFileBytes = 768;

// Incremented by every LoadFont call, successful or not.
inline uint8_t FontLoads = 0;

int16_t SaveScreenFile(const char* path);
int16_t LoadScreenFile(const char* path);
int16_t SaveRectFile(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char* path);
int16_t LoadRectFile(uint16_t x, uint16_t y, const char* path);
uint16_t ImageFileWidth(const char* path);
uint16_t ImageFileHeight(const char* path);
uint32_t ImageFileFrames(const char* path);
int16_t LoadSpritePlus(uint8_t extra, ImageBuffer& buffer, const char* path);
int16_t LoadSprite(ImageBuffer& buffer, const char* path);
int16_t LoadSpriteNum(uint8_t frames, ImageBuffer& buffer, const char* path);
int16_t SaveSprite(const ImageBuffer& buffer, const char* path);
int16_t ShowImageFile(uint16_t pictureX, uint16_t pictureY, uint8_t frame, const Rect& rect,
                      const char* path);
int16_t SaveVirtualRectFile(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                            const char* path);
int16_t LoadVirtualRectFile(uint16_t x, uint16_t y, const char* path);
int16_t LoadFont(const char* path);
int16_t SavePalette(const char* path);
int16_t LoadPalette(const char* path);

// Puts FontLoads back to 0 (a fresh program run; used by tests).
void ResetFileState();
