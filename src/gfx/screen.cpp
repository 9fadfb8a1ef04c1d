/*
 * Restores the library's shared globals by plain assignment, repeating the initialisers in
 * gfx/screen.h, so a default changed there must be changed here too.
 */
#include "gfx/screen.h"

#include "gfx/draw.h"

void ResetScreenState() {
    ScreenWidth = 640;
    ScreenHeight = 480;
    MaxX = 639;
    MaxY = 479;
    BankCount = 5;
    BankStep = 1;
    SeparateReadWindow = 0;
    WriteBank = 0;
    ReadBank = 0;
    GraphicsEmulation = 0;
    for (uint16_t row = 0; row < kRowTableRows; ++row) {
        RowSplit[row] = 0;
        RowBank[row] = 0;
    }
    DrawColor = 255;
    RetraceWait = 0;
    ScreenDirty = 0;
    TextX = 3;
    TextY = 0;
    CharSpacing = 1;
    TextOpaque = 0;
    TextBackColor = 0;
    DebugMode = 1;
    DosMajor = 0;
    DosMinor = 0;
    DosOem = 0;
    StartHeap = 0;
    // Drops the pointer without freeing the block; until it is set again, BuildRuns shows a fatal
    // message and returns 0.
    TmpBuffer = nullptr;
    FilterFileName = nullptr;
    ScreenRect = {};
    ForgetWindowPointer();
}
