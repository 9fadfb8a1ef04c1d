/*
 * Draws a titled box at a fixed place, prints the text in it and then, by kind, returns at once,
 * waits for input or ends the program. The text position and colours are shared globals, borrowed
 * for the drawing and put back afterwards. The screen underneath is not saved, so the box stays
 * until something draws over it.
 */
#include "gfx/message.h"

#include <cstring>

#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/window.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kBoxX = 50;
constexpr uint16_t kBoxY = 100;
constexpr uint16_t kBoxHeight = 53;
constexpr uint16_t kBoxTextX = 68;
constexpr uint16_t kBoxTextY = 120;
// The box is four character cells wider than its text.
constexpr uint16_t kBoxExtraCells = 4;

enum : uint8_t { kBoxTextColor = 255, kBoxBackColor = 36, kBoxTitleColor = 144 };

constexpr int kFatalExitCode = 2;

}  // namespace

void ShowMessageBox(const char* text, uint8_t kind) {
    const auto cell = static_cast<uint16_t>(GlyphWidth + CharSpacing);
    // Ten characters in 9-pixel cells give (10 + 4) * 9 = 126 pixels.
    const auto width = static_cast<uint16_t>((std::strlen(text) + kBoxExtraCells) * cell);

    const uint16_t keptX = TextX;
    const uint16_t keptY = TextY;
    const uint8_t keptColor = DrawColor;
    const uint8_t keptBack = TextBackColor;
    const uint8_t keptTitle = WindowTitleColor;
    DrawColor = kBoxTextColor;
    TextBackColor = kBoxBackColor;
    WindowTitleColor = kBoxTitleColor;

    // A box of kind kBoxNoWait is titled ERROR too.
    const char* title = kind == kBoxFatal ? "FATAL" : "ERROR";
    DrawWindow(kBoxX, kBoxY, width, kBoxHeight, title);
    pc::ReportMessageBox(title, text);
    TextX = kBoxTextX;
    TextY = kBoxTextY;
    PrintString(text);

    if (kind == kBoxError) {
        // A key or a mouse button.
        WaitKey();
    } else if (kind == kBoxFatal) {
        // Straight from the keyboard: the mouse is not polled on the way out.
        WaitConsoleKey();
        SetGraphicsMode(kModeText);
        pc::ExitProgram(kFatalExitCode);
    }

    TextX = keptX;
    TextY = keptY;
    DrawColor = keptColor;
    TextBackColor = keptBack;
    WindowTitleColor = keptTitle;
    // Lets the next MousePoll re-stamp a visible cursor that the box may have covered.
    ScreenDirty = 1;
}
