#pragma once
// What the host shows and saves of the emulated screen: a picture of palette indices with its
// palette in 8-bit R, G, B. The graphics modes give the adapter's picture and its DAC; the text
// mode gives the 80 x 25 console drawn with the built-in font.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/video.h"

namespace host {

struct ScreenImage {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> indices;  // width x height, row by row
    std::vector<uint8_t> palette;  // R, G, B per colour, 8 bits each
    uint16_t Colours() const { return static_cast<uint16_t>(palette.size() / 3); }
};

// A 6-bit DAC value on the 8-bit scale: the top bits repeat into the bottom, so 0 stays 0 and
// 63 becomes 255.
constexpr uint8_t ScaleDac(uint8_t v6) {
    return static_cast<uint8_t>((v6 & 0x3F) << 2 | (v6 & 0x3F) >> 4);
}

constexpr uint8_t kTextPaletteColours = 16;
// The text console as the host draws it: 80 x 25 cells of the 8 x 14 font.
constexpr uint16_t kConsoleWidth = 640;
constexpr uint16_t kConsoleHeight = 350;

// The 16 colours of the text modes, 8 bits per channel.
const std::array<uint8_t, kTextPaletteColours * 3>& TextPalette();

// The text screen's cells (character in the low byte, attribute in the high byte) drawn with
// the built-in font.
ScreenImage RenderTextConsole(const std::array<uint16_t, pc::kTextColumns * pc::kTextRows>& cells);

// The displayed picture of a graphics mode with the DAC as its palette. The second form
// reuses image's storage, for pictures taken again and again.
ScreenImage CaptureGraphics(const pc::Video& video);
void CaptureGraphics(const pc::Video& video, ScreenImage& image);

// What the user sees now: the graphics picture, or the text console in text mode.
ScreenImage CaptureScreen(const pc::Video& video);

// True when every DAC entry is black (the screen shows nothing, as during a fade).
bool DacIsBlack(const pc::Video& video);

// Writes image as an 8-bit indexed PNG. Returns an empty string, or a message that names the
// file and what went wrong.
std::string WritePng(const std::string& path, const ScreenImage& image);

}  // namespace host
