/*
 * Paints the wallpaper and the framed windows that tests run on, and prints the format notice over
 * them. Drawing goes through shared settings such as DrawColor, TextBackColor and TextOpaque, so
 * each is set before the calls that use it. DrawTestScreen leaves its settings in place, while
 * DrawFormatPanel puts back the two it changes.
 */
#include "surface/test_screen.h"

#include <cstdint>

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "gfx/window.h"

namespace {

constexpr uint16_t kTileStepX = 160;
constexpr uint16_t kTileStepY = 60;  // 54 rows of tile and a 6-row gap
constexpr uint16_t kTileLimitX = 580;
constexpr uint16_t kTestScreenTileLimitY = 410;

}  // namespace

// With a limit of 410 the rows start at 0, 60 and so on to 360, seven in all; the columns start at
// 0, 160, 320 and 480.
void TileWallpaper(unsigned yLimit) {
    for (uint16_t y = 0; y < yLimit; y = static_cast<uint16_t>(y + kTileStepY)) {
        for (uint16_t x = 0; x < kTileLimitX; x = static_cast<uint16_t>(x + kTileStepX)) {
            PutFrame(0, x, y, WallpaperTile);
        }
    }
}

void DrawTestScreen() {
    RetraceWait = 0;
    MouseHide();
    ClearScreen(15);
    TextBackColor = 15;
    TextOpaque = 0;
    DrawColor = 48;
    // The wallpaper goes down before the windows, which it would otherwise paint over.
    TileWallpaper(kTestScreenTileLimitY);
    // With TextBackColor 0 the main window is only framed, so the wallpaper shows through the
    // graph area.
    TextBackColor = 0;
    DrawWindow(6, 16, 628, 395, kProgramTitle);
    TextBackColor = 220;
    DrawWindow(6, 452, 340, 20, "TEST PHASE");
    DrawWindow(360, 452, 274, 20, "STATISTICS");
    MouseShow();
}

void DrawFormatPanel() {
    const uint8_t keptColor = DrawColor;
    const uint8_t keptOpaque = TextOpaque;
    DrawColor = 112;
    TextOpaque = 0;
    MouseHide();
    PrintAt(95, 230, "TESTED ONLY HIGH SIERRA, ISO9660, VIDEO-CD FORMATS");
    PrintAt(182, 255, "REQUIRED: IDE-ATAPI CD-ROM DRIVE");
    MouseShow();
    DrawColor = keptColor;
    TextOpaque = keptOpaque;
}
