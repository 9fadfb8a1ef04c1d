#include "main/program.h"

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_info.h"
#include "disc/disc_panel.h"
#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/filter.h"
#include "gfx/keys.h"
#include "gfx/menu.h"
#include "gfx/message.h"
#include "gfx/mouse.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/ticker.h"
#include "gfx/vfx.h"
#include "gfx/window.h"
#include "hwtest/hwtest.h"
#include "main/about_texts.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "surface/passes.h"
#include "surface/report.h"
#include "surface/scan.h"
#include "surface/test_screen.h"
#include "tester/log.h"
#include "tester/program_state.h"
#include "tester/test_state.h"
#include "timing/timer.h"

namespace {

constexpr uint8_t kDosDiskReset = 0x0D;
constexpr uint16_t kTitleWidth = 252;
constexpr uint8_t kTitleRows = 240;
constexpr unsigned kClosingTileLimitY = 440;
// Discs smaller than this are tested with the EXPLORE plan, whatever was chosen.
constexpr uint32_t kSmallestTestableDisc = 1000;

// The four disc icons that run along the screen edge on the warning and closing screens.
struct CornerStart {
    uint16_t x;
    uint16_t y;
    uint8_t direction;
};
constexpr CornerStart kCornerStarts[kCornerIcons] = {
    {5, 5, kMoveRight}, {600, 440, kMoveLeft}, {550, 5, kMoveRight}, {55, 440, kMoveLeft}};
uint8_t CornerDirection[kCornerIcons] = {};
ImageBuffer TitleImage;
uint8_t SavedPalette[kPaletteBytes] = {};
bool DiscIconBuilt = false;

void ResetDiskBuffers() {
    pc::Regs r;
    r.SetAh(kDosDiskReset);
    pc::Int21(r);
}

void PlaceCornerRun() {
    for (uint8_t i = 0; i < kCornerIcons; ++i) {
        InitSprite(kCornerStarts[i].x, kCornerStarts[i].y, DiscIcon, CornerBackground[i]);
        CornerDirection[i] = kCornerStarts[i].direction;
    }
}

// One step of the four icons: the first spins and moves, the others move with the frame
// they have; an icon refused at the screen edge turns to the next direction (up, right,
// down, left, up again).
void StepCornerRun(bool withTicker) {
    uint8_t refused[kCornerIcons] = {};
    for (uint8_t i = 0; i < kCornerIcons; ++i) {
        if (withTicker) {
            RetraceWait = 1;
            TickerStep();
            RetraceWait = 0;
        }
        refused[i] = i == 0 ? AnimateSprite(CornerDirection[i], DiscIcon, CornerBackground[i])
                            : MoveSprite(CornerDirection[i], DiscIcon, CornerBackground[i]);
    }
    for (uint8_t i = 0; i < kCornerIcons; ++i) {
        if (refused[i] != 0) {
            CornerDirection[i] = static_cast<uint8_t>(CornerDirection[i] % kMoveLeft + 1);
        }
    }
}

// Returns the result of LoadVfx (negative when the picture could not be read).
int16_t TitleScreen() {
    FadeOut(0);
    ClearScreen(15);
    CopyPalette(SavedPalette, PaletteTable);
    const int16_t picture = LoadVfx(0, 0, kTitlePictureName);
    GetImage(0, 0, kTitleWidth, kTitleRows, TitleImage);
    ClearScreen(0);
    FadeIn(0);
    LoadSmoothFilter();
    FadeOut(0);

    DrawColor = 254;
    for (uint16_t y = 0; y < ScreenHeight - 1; y = static_cast<uint16_t>(y + 2)) {
        HLine(0, y, ScreenWidth);
    }
    for (uint16_t x = 0; x < ScreenWidth - 1; x = static_cast<uint16_t>(x + 2)) {
        VLine(x, 0, ScreenHeight);
    }
    PutSmoothZoom(0, static_cast<uint16_t>(ScreenWidth / 2 - kTitleWidth),
                  static_cast<uint16_t>(ScreenHeight / 2 - kTitleRows + 1), TitleImage);
    DrawColor = 2;
    TextOpaque = 0;
    PrintAt(static_cast<uint16_t>(ScreenWidth / 2 - kTitleWidth + 5),
            static_cast<uint16_t>(ScreenHeight / 2 - kTitleRows + 4), "%s", kVersionText);
    FadeIn(40);
    WaitKey();
    FadeOut(40);
    CopyPalette(PaletteTable, SavedPalette);

    ClearScreen(15);
    TileWallpaper(kClosingTileLimitY);
    return picture;
}

// The warning window with the portrait; builds the spinning disc icon. Returns false when its
// pixel store could not be had.
bool WarningWindow() {
    if (!MakeDiscIcon()) {
        ShowMessageBox("Not enough memory. Exit.", kBoxError);
        return false;
    }
    TextBackColor = 220;
    DrawWindow(90, 100, 470, 245, "TREVIK - EXPERIMENTAL ALPHA!");
    PutImage(110, 120, PortraitPicture);
    DrawColor = 32;
    PrintAt(220, 210, "WARNING: TREVIK required");
    PrintAt(110, 230, "IDE-ATAPI CD-ROM drive, non-bugged CD driver");
    PrintAt(110, 250, "and MSCDEX v.2.23 or bigger, for correct and");
    PrintAt(110, 270, "reliable results. Running at V86 DOS boxes");
    PrintAt(110, 290, "(OS/2, Win95) not possible. Read the Manual!");
    DrawColor = 112;
    PrintAt(110, 320, "TREVIK team: tests of discs and drives, 1997");
    FadeIn(50);
    BuildDiscIconFrames();
    DiscIconBuilt = true;
    return true;
}

void TitleAnimation() {
    PlaceCornerRun();
    SetMoveStep(1);
    TextBackColor = 15;
    DrawColor = 112;
    SetScrollTxt(30, 410, static_cast<uint16_t>(ScreenWidth - 60), TitleAboutText);
    SetMoveStep(3);
    while (PollKey() == 0) {
        StepCornerRun(true);
    }
    KillScroll();
    for (ImageBuffer& background : CornerBackground) {
        FreeImage(background);
    }
}

void PrintClosingList() {
    struct Line {
        const char* text;
        uint16_t advance;  // 16 when the item goes on, 20 after its last line
    };
    static constexpr Line kLines[] = {
        {"1. You start it not under 'naked' DOS (for example, start from", 16},
        {"   under Win95, Win3.11 or OS/2).", 20},
        {"2. You start it not from a current directory.", 20},
        {"3. You use disk cache, cached also CD-ROM (for example", 16},
        {"   SmartDrive from DOS 6.22, loaded after MSCDEX.EXE).", 20},
        {"4. You use bad (with some bugs) CD for Hardware Test.", 16},
        {"   In this case, you measure wrong characteristics.", 20},
        {"5. You use not absolutly correct MSCDEX or driver CD-ROM,", 16},
        {"   or your CD-ROM-drive has some hardware problems.", 20},
        {"6. You use SCSI CD-ROM. The reason - in the buffer exchange,", 16},
        {"   present in any SCSI-controller, and a little bit other", 16},
        {"   logic of work SCSI-CD-drive.", 20},
    };
    DrawColor = 32;
    TextOpaque = 0;
    StatusX = 40;
    StatusY = 50;
    PrintAt(StatusX, StatusY, "ATTENTION: TREVIK can not work or give wrong results, if:");
    StatusY = static_cast<uint16_t>(StatusY + 40);
    DrawColor = 208;
    for (const Line& line : kLines) {
        PrintAt(StatusX, StatusY, "%s", line.text);
        StatusY = static_cast<uint16_t>(StatusY + line.advance);
    }
    PrintAt(160, 420, "Thank You for using this software!");
}

// Every way out of the program passes here, except a FATAL box, the library's refusals and the
// timer failure; each of those that comes after the timer was sped up puts it back itself.
int ClosingSequence() {
    pc::FarFree(TransferBuffer);
    TransferBuffer = nullptr;
    FadeOut(10);
    MouseHide();
    RetraceWait = 0;
    ClearScreen(0);
    TileWallpaper(kClosingTileLimitY);
    PrintClosingList();

    FreeSmoothFilter();
    FreeImage(TitleImage);
    TimedDelay(500);
    FreeImage(CornerBackground[0]);
    if (DiscIconBuilt) {
        PlaceCornerRun();
    }
    RetraceWait = 1;
    FadeIn(0);
    while (PollKey() == 0) {
        if (DiscIconBuilt) {
            StepCornerRun(false);
        }
    }
    FreeSmoothFilter();
    FreeImage(CornerBackground[3]);
    FreeImage(CornerBackground[2]);
    FreeImage(CornerBackground[1]);
    FreeImage(TitleImage);
    FreeImage(DiscIcon);
    FreeImage(CornerBackground[0]);
    FadeOut(100);
    SetGraphicsMode(kModeText);

    pc::Printf("\nTREVIK, %8s, build %10s \n", kVersionText, kBuildDateText);
    pc::Printf("Test Alpha Version. NOT RELEASE VERSION!\n");
    pc::Printf("Written by the TREVIK team, 1996-1997. Freeware for testers.\n");
    pc::Printf("USAGE: TREVIK [/DEBUG]\n");
    pc::Printf("Thank You for using this software product.\n");
    pc::Printf("For best testing - Read the manual!\n");
    return 0;
}

// The driver notes on the screen and in the log, after the disc prompt found a disc.
void LogDriverNotes(uint8_t discResult) {
    DrawColor = 34;
    TextOpaque = 0;
    if (DriverQuirk == kQuirkFallenRead) {
        PrintAt(16, 56, "Win95 bug 1");
        LogPrintf(TestLogName, "Windows-95 CD-driver bug 1 (fallen read) detected!");
    }
    if (DriverQuirk != kQuirkNone) {
        LogPrintf(TestLogName, "This is KNOWN bug - bypass activated, but false results possible!");
        return;
    }
    if (discResult == kDiscByAbsoluteReads) {
        PrintAt(16, 56, "Alter VTOC");
        LogPrintf(TestLogName, "Alter VTOC bypass: driver not supported ReadVTOC command!");
        return;
    }
    if (DosMajor > 10) {
        PrintAt(16, 56, "OS/2 MTask?");
        LogPrintf(TestLogName, "OS/2 Good MultiTask detected!");
    }
    if (DosMajor == 7) {
        PrintAt(16, 56, "Win95 MTask?");
        LogPrintf(TestLogName, "Win95 without bugs detected!");
    }
}

// The plan of a surface mode, then the end of the pass: the closing lines of the status bar, the
// whole time of a two-phase plan, and the report, whose closing key decides what follows.
void RunSurfaceTest() {
    switch (TestMode) {
        case kModeFast:
            FastPlan(LastChunkSector);
            break;
        case kModeSmart:
            SmartPlan(LastChunkSector);
            break;
        case kModeFull:
            FullPlan(LastChunkSector);
            break;
        default:
            ExplorePlan(LastChunkSector);
            break;
    }
    TextBackColor = 220;
    DrawColor = 112;
    PrintAt(StatusX, StatusY, "TEST COMPLETED.");
    DrawColor = 208;
    PrintAt(static_cast<uint16_t>(StatusX + 135), StatusY, "ALL SYSTEMS NOMINAL.");
    ScanSeconds = static_cast<uint16_t>(ScanSeconds + FirstPhaseSeconds);
    AbsRead(CdDrive, 1000, 1, TransferBuffer);
    // The sum of the three pass results, in 16 bits as the report takes it.
    LastKey = ShowTestReport(static_cast<uint16_t>(FlushSteps + WalkerSteps + JammerSteps));
}

// One pass of the menu loop. Returns false when the program is to end.
bool MenuPass() {
    GraphBaseline = GraphBase;
    StatusX = 12;
    StatusY = 456;
    TextBackColor = 220;
    DrawColor = 112;
    ResetTestCounters();
    LastKey = 0;
    SetMoveStep(1);
    SetScrollTxt(0, 419, ScreenWidth, MenuAboutText);
    TestMode = static_cast<uint8_t>(MenuSelect(150, 60, "SELECT MODE", ModeIcons) & 0xFF);
    if (TestMode > kModeHardware) {
        KillScroll();
        return false;
    }
    DrawColor = 112;
    TextOpaque = 1;
    ResetDiskBuffers();
    const uint8_t disc = WaitForDisc();
    if (disc == kDiscEscape) {
        KillScroll();
        return false;
    }
    LogDriverNotes(disc);

    ChunkSectors = 32;
    // A disc smaller than one chunk has its last chunk at sector 0, not at a wrapped number.
    LastChunkSector = DiscInfo.DiscSectors > ChunkSectors ? DiscInfo.DiscSectors - ChunkSectors : 0;
    DiscSteps = LastChunkSector / ChunkSectors;
    if (DiscInfo.DiscSectors < kSmallestTestableDisc) {
        DrawColor = 34;
        TextOpaque = 0;
        PrintAt(200, 24, "BAD VTOC FOUND - USE %13s", ModeNames[kModeExplore]);
        LogPrintf(TestLogName, "BAD VTOC FOUND - USE %13s", ModeNames[kModeExplore]);
        TestMode = kModeExplore;
    }
    DrawColor = 34;
    TextOpaque = 0;
    PrintAt(16, 24, "%13s", ModeNames[TestMode]);

    DrawColor = 112;
    TextOpaque = 1;
    ClearZoneList();
    ResetTestCounters();
    SetMoveStep(1);
    RetraceWait = 0;
    TextBackColor = 15;
    DrawColor = 112;
    if (TestMode <= kModeExplore) {
        RunSurfaceTest();
    }
    if (TestMode == kModeHardware) {
        // Two keys: the first ends the test's graph, the second is the key of the pass.
        HardwareTest(DiscInfo);
        WaitKey();
        LastKey = WaitKey();
        DrawTestScreen();
        DrawFormatPanel();
        MouseShow();
    }
    KillScroll();
    return LastKey != kKeyEsc;
}

}  // namespace

void ResetProgramState() {
    TransferBuffer = nullptr;
    TestMode = 0;
    LastKey = 0;
    CdDrive = 0;
    CdDriveCount = 0;
    for (ImageBuffer& background : CornerBackground) {
        background = ImageBuffer{};
    }
    TitleImage = ImageBuffer{};
    DiscIconBuilt = false;
    ResetScreenState();
    ResetPaletteState();
    ResetFont();
    ResetSpriteState();
    ResetMouseState();
    ResetTickerState();
    DriverQuirk = 0;
    FastTimerRunning = false;
    DiscInfo = DiscInfoRecord{};
    ClearZoneList();
    ResetTestCounters();
    ResetScanState();
    ResetRandom();
}

int ProgramMain(int argc, char**) {
    ResetProgramState();
    DebugMode = argc > 1 ? 2 : 0;
    VfxLoadsPalette = 0;
    TickerTextColor = 112;
    TickerBackColor = 15;
    FilterFileName = kFilterFileName;
    SetGraphicsMode(kModeVesa640x480);
    SetUpBuiltInPictures();

    DrawColor = 48;
    const int16_t picture = pc::FileOpen(kTitlePictureName, pc::FileMode::Read);
    if (picture < 0) {
        ShowMessageBox("VFX not found in current directory!", kBoxError);
        return ClosingSequence();
    }
    pc::FileClose(picture);

    const int16_t pictureResult = TitleScreen();
    if (!WarningWindow() || pictureResult < 0) {
        return ClosingSequence();
    }
    TitleAnimation();

    FadeOut(0);
    DrawTestScreen();
    DrawFormatPanel();
    FadeIn(50);
    WriteStartHeader();
    ResetDiskBuffers();
    if (DebugMode != 0) {
        WriteDebugBanner();
        ResetDiskBuffers();
    }
    if (CdDrive == 0) {
        ShowMessageBox("MSCDEX not found. Exit.", kBoxError);
        return ClosingSequence();
    }
    TransferBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTransferBufferBytes));
    if (TransferBuffer == nullptr) {
        ShowMessageBox("Not enough memory. Exit.", kBoxError);
        return ClosingSequence();
    }
    MouseShow();
    TextOpaque = 1;

    while (MenuPass()) {
    }
    return ClosingSequence();
}
