// trevik-showcase: one screen of everything the graphics library draws, saved as an indexed
// PNG. It runs the library headless on an emulated PC of the default profile with the
// virtual clock, so the picture is the same on every run, and a golden-image test keeps it
// so.
//
//   trevik-showcase OUT.png [DIRECTORY]
//
// DIRECTORY is the emulated PC's current directory (the current one when left out). The
// title picture is read from there; when it is missing, the one the build put beside this
// tool is copied in. The smoothing filter's file is written there too.
//
// Like the host, this tool may use the files of the host; everything on the screen is drawn
// through the library.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/filter.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/vfx.h"
#include "gfx/window.h"
#include "host/screen_image.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/services.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTitleName[] = "trevik30.vfx";
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
// Nobody is there to press a key: every message box that waits for one (which only a fault
// brings up) gets an Esc from this stock, so that the run ends and reports it instead of
// hanging.
constexpr uint8_t kEscKey = 27;
constexpr uint8_t kSpareKeys = 8;

// Colours of the default palette used by the layout.
enum : uint8_t {
    kWhite = 1,
    kLightGrey = 4,
    kDarkGrey = 12,
    kBackground = 143,  // the darkest blue
    kPanel = 141,       // a deep blue for window bodies
    kLabel = 144,       // pale yellow, for headings
    kText = 225,        // near white with a touch of blue
    kGold = 16,
    kOrange = 21,
    kRed = 33,
    kGreen = 51,
    kCyan = 209,
    kViolet = 194,
};

// The part of the title picture that is shown doubled: the disc and the beam, 160 x 160
// pixels of the picture, 320 x 318 on the screen.
constexpr uint16_t kTitlePartX = 48;
constexpr uint16_t kTitlePartY = 2;
constexpr uint16_t kTitlePartWidth = 160;
constexpr uint8_t kTitlePartRows = 160;
constexpr uint16_t kZoomX = 320;
constexpr uint16_t kZoomY = 0;

// The font grid: 32 x 8 cells of the glyph advance by the font's height.
constexpr uint8_t kGridColumns = 32;
constexpr uint8_t kGridRows = 8;

// The band of wallpaper across the bottom that the ten disc-icon frames stand on.
constexpr uint16_t kBandY = 426;
constexpr uint16_t kBandIconStep = 62;

// Left column: the primitives window, the message box (always drawn at the same place by
// the library) and the font.
constexpr uint16_t kPrimitivesX = 8, kPrimitivesY = 20, kPrimitivesW = 300, kPrimitivesH = 56;
constexpr uint16_t kFontWindowX = 10, kFontWindowY = 184;
constexpr uint16_t kFontWindowW = 296, kFontWindowH = 116;

// The pictures: the portrait and the wallpaper tile under the font, the disc image beside
// the message box, the icons under the title.
constexpr uint16_t kPortraitX = 10, kPortraitY = 312;
constexpr uint16_t kDiscX = 252, kDiscY = 104;
constexpr uint16_t kIconsWindowX = 330, kIconsWindowY = 340;
constexpr uint16_t kIconsWindowW = 300, kIconsWindowH = 44;
constexpr uint16_t kIconStep = 50;

void Label(uint16_t x, uint16_t y, uint8_t colour, const char* text) {
    DrawColor = colour;
    TextOpaque = 0;
    PrintAt(x, y, "%s", text);
}

// Reads the title picture, keeps the doubled part in title (remapped to the default
// palette, which the rest of the screen uses) and makes the smoothing filter for that
// palette. Leaves the screen to be cleared.
void LoadTitle(ImageBuffer& title) {
    std::array<uint8_t, kPaletteBytes> titlePalette{};
    // The picture's palette is taken into PaletteTable but not shown: the screen keeps the
    // default palette, and the picture is translated to it.
    VfxLoadsPalette = 0;
    LoadVfx(0, 0, kTitleName);
    CopyPalette(titlePalette.data(), PaletteTable);
    CopyPalette(PaletteTable, kDefaultPalette);
    GetImage(kTitlePartX, kTitlePartY, kTitlePartWidth, kTitlePartRows, title);
    BuildColourTranslation(titlePalette.data());
    RemapFrames(0, 0, title);
    SetPalette(PaletteTable);
    // The filter shows its progress window while it is built; the screen is cleared after.
    LoadSmoothFilter();
}

void DrawPrimitives() {
    TextBackColor = kPanel;
    WindowTitleColor = kLabel;
    DrawWindow(kPrimitivesX, kPrimitivesY, kPrimitivesW, kPrimitivesH, "LINES, BOXES, CIRCLES");
    const uint16_t top = kPrimitivesY + 4;
    const uint16_t bottom = kPrimitivesY + kPrimitivesH - 5;
    // A fan of lines from one corner.
    static constexpr uint8_t kFanColours[] = {kRed, kOrange, kGold, kGreen, kCyan, kViolet};
    for (uint16_t i = 0; i < sizeof kFanColours; ++i) {
        DrawColor = kFanColours[i];
        Line(kPrimitivesX + 6, bottom, static_cast<uint16_t>(kPrimitivesX + 30 + 14 * i), top);
    }
    DrawColor = kWhite;
    FrameBox(kPrimitivesX + 118, top, 44, 44);
    DrawColor = kGreen;
    FillBox(kPrimitivesX + 124, top + 6, 32, 32);
    DrawColor = kLightGrey;
    TextBackColor = kDarkGrey;
    PanelBox(kPrimitivesX + 170, top, 44, 44);
    DrawColor = kGold;
    Circle(kPrimitivesX + 242, top + 22, 21);
    DrawColor = kRed;
    FilledCircle(kPrimitivesX + 242, top + 22, 13);
    DrawColor = kCyan;
    FilledCircle(kPrimitivesX + 284, top + 22, 9);
    DrawColor = kWhite;
    Circle(kPrimitivesX + 284, top + 22, 13);
}

void DrawFontGrid() {
    TextBackColor = kPanel;
    WindowTitleColor = kLabel;
    DrawWindow(kFontWindowX, kFontWindowY, kFontWindowW, kFontWindowH,
               "FONT 8 X 14: ALL 256 GLYPHS");
    const auto cell = static_cast<uint16_t>(GlyphWidth + CharSpacing);
    DrawColor = kText;
    TextOpaque = 0;
    for (uint16_t code = 0; code < kGridColumns * kGridRows; ++code) {
        TextX = static_cast<uint16_t>(kFontWindowX + 4 + code % kGridColumns * cell);
        TextY = static_cast<uint16_t>(kFontWindowY + 2 + code / kGridColumns * FontHeight);
        DrawChar(static_cast<uint8_t>(code));
    }
}

void DrawPictures() {
    PutFrame(0, kPortraitX, kPortraitY, PortraitPicture);
    const uint16_t besideX = kPortraitX + kPortraitWidth + 12;
    Label(besideX, kPortraitY + kPortraitRows - FontHeight, kLabel, "< PORTRAIT");

    Label(besideX, kPortraitY, kLabel, "WALLPAPER TILE");
    PutFrame(0, besideX, kPortraitY + FontHeight + 4, WallpaperTile);

    // The disc image as it is stored, with colour 0 around the disc, beside the message box.
    Label(kDiscX - 27, kDiscY - FontHeight - 4, kLabel, "DISC IMAGE");
    PutFrame(0, kDiscX, kDiscY, DiscIcon);
    DrawColor = kDarkGrey;
    FrameBox(kDiscX - 1, kDiscY - 1, kDiscImageWidth + 2, kDiscImageRows + 2);
}

void DrawModeIcons() {
    TextBackColor = kPanel;
    WindowTitleColor = kLabel;
    DrawWindow(kIconsWindowX, kIconsWindowY, kIconsWindowW, kIconsWindowH, "MODE ICONS");
    for (uint8_t i = 0; i < kModeIconCount; ++i) {
        PutFrame(i, static_cast<uint16_t>(kIconsWindowX + 7 + i * kIconStep), kIconsWindowY + 6,
                 ModeIcons);
    }
}

// The ten frames of the turning disc, drawn as sprites (colour 0 transparent) over a band
// of wallpaper tiles.
void DrawDiscIconBand() {
    for (uint16_t x = 0; x < ScreenWidth; x = static_cast<uint16_t>(x + kWallpaperWidth)) {
        PutFrame(0, x, kBandY, WallpaperTile);
    }
    const auto left = static_cast<uint16_t>(
        (ScreenWidth - (kDiscIconFrames - 1) * kBandIconStep - kDiscImageWidth) / 2);
    const auto y = static_cast<uint16_t>(kBandY + (kWallpaperRows - kDiscImageRows) / 2);
    for (uint8_t frame = 0; frame < kDiscIconFrames; ++frame) {
        PutSprite(frame, static_cast<uint16_t>(left + frame * kBandIconStep), y, DiscIcon);
    }
    Label(kIconsWindowX - 2, kBandY - 4 - FontHeight, kLabel, "DISC ICON: 10 FRAMES BY PutSprite");
}

void DrawShowcase() {
    // No debug pauses at start-up or shutdown: nobody is there to press a key.
    DebugMode = 0;
    SetGraphicsMode(kModeVesa640x480);
    SetUpBuiltInPictures();

    ImageBuffer title;
    LoadTitle(title);
    if (!MakeDiscIcon()) {
        ShowMessageBox("Not enough memory for the disc icon", kBoxFatal);
    }
    BuildDiscIconFrames();

    ClearScreen(kBackground);
    PutSmoothZoom(0, kZoomX, kZoomY, title);
    DrawPrimitives();
    ShowMessageBox("Box of kind 0", kBoxNoWait);
    DrawFontGrid();
    DrawPictures();
    DrawModeIcons();
    DrawDiscIconBand();

    FreeImage(title);
}

// Releases what the showcase took and stops the library; false when some far heap was not
// given back (the library itself only checks that in its debug mode).
bool ShutDownLibrary() {
    FreeImage(DiscIcon);
    FreeSmoothFilter();
    const uint32_t startHeap = StartHeap;
    SetGraphicsMode(kModeText);
    return pc::FarCoreLeft() == startHeap;
}

// Makes sure the title picture is in directory, copying the build's one when it is not.
bool ProvideTitle(const fs::path& directory, const fs::path& self) {
    std::error_code ec;
    if (fs::exists(directory / kTitleName, ec)) {
        return true;
    }
    const fs::path built = self.parent_path() / kTitleName;
    if (!fs::copy_file(built, directory / kTitleName, ec)) {
        std::fprintf(stderr, "trevik-showcase: cannot copy %s into %s: %s\n",
                     built.string().c_str(), directory.string().c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: trevik-showcase OUT.png [DIRECTORY]\n");
        return kExitUsage;
    }
    const std::string out = argv[1];
    std::error_code ec;
    const fs::path directory = argc == 3 ? fs::path(argv[2]) : fs::current_path();
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ProvideTitle(directory, ec ? fs::path(argv[0]) : self)) {
        return kExitFailed;
    }

    pc::Machine machine(pc::Profile{}, std::make_unique<pc::VirtualClock>(), directory);
    pc::MachineScope scope(machine);
    for (uint8_t i = 0; i < kSpareKeys; ++i) {
        machine.keyboard().Push(kEscKey);
    }
    host::ScreenImage image;
    uint8_t keysLeft = 0;
    bool heapReturned = false;
    try {
        DrawShowcase();
        image = host::CaptureGraphics(machine.video());
        while (machine.keyboard().HasKey()) {
            machine.keyboard().Take(machine.clock().NowNs());
            ++keysLeft;
        }
        heapReturned = ShutDownLibrary();
    } catch (const pc::Exit& exit) {
        std::fprintf(stderr, "trevik-showcase: the library ended the run with code %d\n%s",
                     exit.code, machine.dos().ConsoleLog().c_str());
        return kExitFailed;
    }
    const std::string error = host::WritePng(out, image);
    if (!error.empty()) {
        std::fprintf(stderr, "trevik-showcase: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!heapReturned) {
        std::fprintf(stderr, "trevik-showcase: far heap was not all given back\n");
        return kExitFailed;
    }
    if (keysLeft != kSpareKeys) {
        std::fprintf(stderr,
                     "trevik-showcase: the library showed %d message box(es) that wait for a "
                     "key, which the showcase never does\n",
                     kSpareKeys - keysLeft);
        return kExitFailed;
    }
    return 0;
}
