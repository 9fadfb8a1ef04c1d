#pragma once
// The empty test screen (wallpaper, the framed graph window, the two status bars) that every
// test starts from and the report and the disc prompt restore, and the format panel shown on it
// before the first test.

// The program's title, on the main test window and in the log headers.
constexpr const char* kProgramTitle = "TREVIK V3.00a by MORVAL";

void DrawTestScreen();
void DrawFormatPanel();

// Tiles the wallpaper over the screen from the top, rows of tiles while y is below yLimit.
void TileWallpaper(unsigned yLimit);
