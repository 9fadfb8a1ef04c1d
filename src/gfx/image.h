#pragma once
// ImageBuffer: a rectangle of palette-index pixels with one or more frames and an optional
// transparency run table. Saved screen areas, sprites, the cursor and the ticker strip are
// all ImageBuffers. Colour 0 is transparent in every masked operation.

#include <cstdint>

struct ImageBuffer {
    uint16_t X = 0;             // x of the last put, capture or move
    uint16_t Y = 0;             // y of the last put, capture or move
    uint16_t Width = 0;         // pixels per row
    uint8_t FrameRows = 0;      // rows per frame
    uint8_t Height = 0;         // rows a put draws, from the top of the frame
    uint8_t CurrentFrame = 0;   // frame shown next, and the frame whose run table is held
    uint8_t FrameCount = 0;     // number of frames; 0 = owns no pixel storage
    uint16_t RunCount = 0;      // (length, kind) pairs in Runs; 0 = no table
    uint8_t* Runs = nullptr;    // run table of CurrentFrame
    uint8_t* Pixels = nullptr;  // the frames, one after another
};

// Kinds of a run-table entry.
constexpr uint8_t kRunTransparent = 0;
constexpr uint8_t kRunOpaque = 4;
