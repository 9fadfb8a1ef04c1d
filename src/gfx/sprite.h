#pragma once
// Sprites and animation planes: the life of an ImageBuffer (capture, re-making, release), the
// frame operations, the run table of the current frame ("HASH table"), the sprite moves over
// a companion background buffer, and the built-in pictures the program carries.

#include <cstdint>

#include "gfx/image.h"

// Pixels per sprite move, and the step a scroll region takes when it is set.
inline uint8_t MoveStep = 2;
constexpr uint8_t kMoveStepMin = 1;
constexpr uint8_t kMoveStepMax = 16;

// Directions and other codes of MoveSprite.
enum : uint8_t {
    kMoveErase = 0,
    kMoveUp = 1,
    kMoveRight = 2,
    kMoveDown = 3,
    kMoveLeft = 4,
    kMoveSink = 9,
    kMoveRise = 11,
    kMoveResave = 255,
};

// A run is cut after this many pixels inside a row; the last run of a row may be one longer.
constexpr uint8_t kRunCutLength = 252;
constexpr uint8_t kRunLongestLength = 253;
// The run table is assembled in TmpBuffer and must stay below this many bytes.
constexpr uint16_t kRunTableLimitBytes = 10238;

void GetImage(uint16_t x, uint16_t y, uint16_t width, uint8_t rows, ImageBuffer& image);
void ReMakeSprite(uint8_t frames, uint16_t x, uint16_t y, uint16_t width, uint8_t rows,
                  ImageBuffer& image);
void FreeImage(ImageBuffer& image);
void FreeRuns(ImageBuffer& image);
void RegrabImage(uint16_t x, uint16_t y, ImageBuffer& image);
void GrabFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& image);
void PutImage(uint16_t x, uint16_t y, ImageBuffer& image);
void CopyFrame(uint8_t destination, uint8_t source, ImageBuffer& image);
void ClearFrame(uint8_t frame, uint8_t colour, ImageBuffer& image);
void MirrorFrame(uint8_t frame, ImageBuffer& image);
void FlipFrame(uint8_t frame, ImageBuffer& image);
void SquashFrame(uint8_t frame, ImageBuffer& image);
void SetMoveStep(uint8_t step);
void SetVisibleRows(uint8_t rows, ImageBuffer& image);
void SelectFrame(uint8_t frame, ImageBuffer& sprite);
uint16_t BuildRuns(ImageBuffer& sprite);
void ComposeSprite(uint8_t* destination, const uint8_t* background, ImageBuffer& sprite);

void InitSprite(uint16_t x, uint16_t y, ImageBuffer& sprite, ImageBuffer& background);
uint8_t MoveSprite(uint8_t code, ImageBuffer& sprite, ImageBuffer& background);
uint8_t AnimateSprite(uint8_t code, ImageBuffer& sprite, ImageBuffer& background);
void ResizeSprite(uint16_t width, uint8_t rows, ImageBuffer& sprite, ImageBuffer& background);

// The built-in pictures. WallpaperTile, ModeIcons and PortraitPicture use the initialised
// data in place and must never be given to FreeImage; DiscIcon owns a block of its ten frames.
inline ImageBuffer WallpaperTile;
inline ImageBuffer ModeIcons;
inline ImageBuffer PortraitPicture;
inline ImageBuffer DiscIcon;
constexpr uint8_t kDiscIconFrames = 10;
constexpr uint16_t kDiscIconBytes = 14400;

// Fills the records of the three in-place pictures and empties DiscIcon's.
void SetUpBuiltInPictures();
// Allocates DiscIcon's ten-frame block and copies the stored disc image into frame 0.
// Returns false, with DiscIcon left empty, when the heap cannot give the block; the caller
// reports it.
bool MakeDiscIcon();
// Builds frames 1 to 9 of DiscIcon from frame 0 (a disc turning about its vertical axis, the
// back tinted) and the run table of frame 0.
void BuildDiscIconFrames();

// Puts MoveStep and the picture records back to their initial values (used by tests).
void ResetSpriteState();
