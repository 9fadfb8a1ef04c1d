#pragma once
// 256-colour PCX pictures: the header check with its result codes, the decoding onto the
// screen through a view into the picture, and the conversion into an image file.
//
// The header fields read (byte offsets, 16-bit values little-endian): 0 manufacturer (10),
// 1 version (5), 2 encoding (1), 3 bits per pixel (8), 4 xmin, 6 ymin, 8 xmax, 10 ymax,
// 65 planes (1), 66 bytes per line. The run-length coded lines start at byte 128; the
// palette is the byte 12 followed by 768 bytes of 8-bit components, near the file's end.

#include <cstdint>

#include "gfx/screen.h"

constexpr uint16_t kPcxHeaderBytes = 100;
constexpr uint16_t kPcxDataStart = 128;
constexpr uint8_t kPcxPaletteMarker = 12;
constexpr uint16_t kPcxPaletteTailBytes = 769;  // the marker and the palette
constexpr uint16_t kPcxLineBufferBytes = 32000;
constexpr uint16_t kPcxMaxLineBytes = 30001;
constexpr uint16_t kPcxReadBytes = 10240;

// Results of PcxInfo.
enum : int16_t {
    kPcxNoFile = -1,
    kPcxNotPcx = -2,  // also: no palette marker in the file's last 769 bytes
    kPcxNotVersion5 = -3,
    kPcxNotRunLength = -4,
    kPcxNot8Bits = -5,
    kPcxNotOnePlane = -10,
    kPcxFits = 0,
    kPcxWider = 1,
    kPcxTaller = 2,
    kPcxLinesTooLong = 3,
    kPcxFitsXOrigin = 6,
    kPcxFitsYOrigin = 7,
};

// Set by PcxInfo, used by ShowPcx and PcxToPix.
inline uint16_t PcxLastX = 0;
inline uint16_t PcxLastY = 0;
inline uint16_t PcxLineBytes = 0;
// The first picture column and line ShowPcx shows.
inline uint16_t PcxViewX = 0;
inline uint16_t PcxViewY = 0;

int16_t PcxInfo(const char* path);
int16_t ShowPcx(Rect rect, const char* path);
int16_t LoadPcx(const char* path);
int16_t PcxToPix(const char* pcxPath, const char* pixPath);

// Puts the PCX state back to its initial values (used by tests).
void ResetPcxState();
