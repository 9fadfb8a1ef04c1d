#pragma once
// The screen and text state of the graphics library: plain program-wide records that callers
// set directly (DrawColor = 48; TextOpaque = 1;). The library never resets them.

#include <cstdint>

// Video mode and banking (set by SetGraphicsMode).
inline uint16_t ScreenWidth = 640;
inline uint16_t ScreenHeight = 480;
inline uint16_t MaxX = 639;
inline uint16_t MaxY = 479;
inline uint8_t BankCount = 5;
inline uint8_t BankStep = 1;
inline uint8_t SeparateReadWindow = 0;
inline uint8_t WriteBank = 0;
inline uint8_t ReadBank = 0;
inline uint8_t GraphicsEmulation = 0;

// Row tables: per row, the first column in the next 64 KB bank (0 when the row lies in one
// bank), and the bank of the row's last pixel.
constexpr uint16_t kRowTableRows = 480;
inline uint16_t RowSplit[kRowTableRows] = {};
inline uint8_t RowBank[kRowTableRows] = {};

// Drawing.
inline uint8_t DrawColor = 255;
inline uint8_t RetraceWait = 0;
inline uint8_t ScreenDirty = 0;

// Text.
inline uint16_t TextX = 3;
inline uint16_t TextY = 0;
inline int8_t CharSpacing = 1;
inline uint8_t TextOpaque = 0;
inline uint8_t TextBackColor = 0;

// Environment found by start-up.
inline uint8_t DebugMode = 1;
inline uint8_t DosMajor = 0;
inline uint8_t DosMinor = 0;
inline uint8_t DosOem = 0;
inline uint32_t StartHeap = 0;
inline uint8_t* TmpBuffer = nullptr;
constexpr uint16_t kTmpBufferBytes = 10256;
inline const char* FilterFileName = nullptr;

struct Rect {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};
inline Rect ScreenRect = {};

// Puts every record above back to its initial value (a fresh program run; used by tests).
void ResetScreenState();
