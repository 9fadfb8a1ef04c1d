#include "gfx/startup.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "gfx/draw.h"
#include "gfx/message.h"
#include "gfx/mouse.h"
#include "gfx/palette.h"
#include "gfx/text.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "timing/timer.h"

namespace {

constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kDisplayDisabled = 0x01;
// Only the vertical blank keeps the display disabled for this many reads in a row.
constexpr uint8_t kRetraceReads = 22;

constexpr uint8_t kDosGetVersion = 0x30;
enum : uint8_t { kOemIbm = 0, kOemDigitalResearch = 22, kOemMicrosoft = 255 };
// IBM's DOS reports 10 and more, 20 for the later versions, when it is the DOS box of OS/2.
constexpr uint8_t kOs2MinMajor = 9;

// The published fields of the VESA mode information block that start-up reads.
constexpr uint16_t kModeInfoBytes = 256;
enum : uint8_t {
    kWinAAttributesAt = 2,
    kWinBAttributesAt = 3,
    kWinGranularityAt = 4,
    kWinSizeAt = 6,
    kNumberOfBanksAt = 26,
};
// Window attribute bits: present and readable.
constexpr uint8_t kWindowReadable = 0x03;
constexpr uint16_t kRequiredWindowKb = 64;
constexpr uint16_t kVgaWindowKb = 64;

enum : uint16_t { kVgaHeight = 200, kVgaWidth = 320, kHeight400 = 400, kHeight480 = 480 };
enum : uint8_t { kVgaBanks = 1, kBanks400 = 4, kBanks480 = 5 };

constexpr uint16_t kTmpBufferClearedBytes = 10240;

enum : int {
    kExitModeFailed = 1,
    kExitWindowSize = 2,
    kExitOs2 = 4,
    kExitTextAgain = 10,
    kExitGraphicsAgain = 20,
};

const char* const kDefaultFilterFileName = "filter.ovl";

uint16_t Word(const uint8_t* block, uint8_t at) {
    return static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
}

void BiosSetMode(uint8_t mode) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(VideoFunction::BiosSetMode);
    r.SetAl(mode);
    pc::Int10(r);
}

// The refusals after the timer was sped up put it back to its normal rate before the
// program ends, so the timer's own shutdown line is the last one printed.
[[noreturn]] void Terminate(int code) {
    StopFastTimer();
    pc::ExitProgram(code);
}

// The refusals of a second start-up or shutdown: whichever way the program got there, a
// timer still running fast is put back before it ends.
[[noreturn]] void RefuseAgain(const char* line, int code) {
    BiosSetMode(kModeText);
    pc::Printf("%s", line);
    WaitConsoleKey();
    if (FastTimerRunning) {
        Terminate(code);
    }
    pc::ExitProgram(code);
}

// Ctrl-C, or the host ending the run, from wherever the program is: the screen goes back to
// text mode and the shutdown lines of a normal end are printed, the timer's included, before
// the run ends. Blocks of the far heap stay as they are: the run is over.
void BreakShutDown() {
    pc::SetBreakHandler(nullptr);
    MouseShutdown();
    BiosSetMode(kModeText);
    ForgetWindowPointer();
    pc::Printf("\nVELDRA LIBRARY v.%d: normal shutdown...\n", kLibraryVersion);
    StopFastTimer();
    CdShutdown();
    pc::Printf("VELDRA LIBRARY (C) 1994-1997: SVGA graphics for 16-bit DOS programs.\n");
}

void ReportDos() {
    pc::Regs r;
    r.SetAh(kDosGetVersion);
    pc::Int21(r);
    DosMajor = r.al();
    DosMinor = r.ah();
    DosOem = r.bh();
    const int major = DosMajor;
    const int minor = DosMinor;
    switch (DosOem) {
        case kOemIbm:
            if (DosMajor >= kOs2MinMajor) {
                pc::Printf("Found IBM OS/2 version %d (%d.%d).\n", minor / 10, major, minor);
                pc::Printf("Control pragma MULTITASK_DISABL defined!\n");
                pc::Printf("Working in multitask environment disabled.\n");
                pc::Printf("IMMEDIATE ACTION: System terminated...\n\n");
                pc::ExitProgram(kExitOs2);
            }
            pc::Printf("Found IBM PC-DOS version %d.%d.\n", major, minor);
            break;
        case kOemDigitalResearch:
            pc::Printf("Found Digital Research DOS version %d.%d.\n", major, minor);
            break;
        case kOemMicrosoft:
            pc::Printf("Found Microsoft DOS version %d.%d.\n", major, minor);
            break;
        default:
            pc::Printf("Found OS version %d.%d, unknown OEM id %d.\n", major, minor,
                       static_cast<int>(DosOem));
            break;
    }
}

// Asks the VESA BIOS about mode, reports its windows and chooses the read window. The lines
// are printed whatever the status; the block stays zero when the query fails.
uint16_t QueryMode(uint16_t mode, uint8_t* block) {
    std::memset(block, 0, kModeInfoBytes);
    pc::Regs r;
    r.ax = static_cast<uint16_t>(VideoFunction::VesaModeInfo);
    r.cx = mode;
    r.ptr = block;
    pc::Int10(r);
    pc::Printf("VESA MEMORY WINDOW ATTRIBUTES A:%xH B:%xH \n",
               static_cast<unsigned>(block[kWinAAttributesAt]),
               static_cast<unsigned>(block[kWinBAttributesAt]));
    if ((block[kWinBAttributesAt] & kWindowReadable) == kWindowReadable) {
        SeparateReadWindow = 1;
        pc::Printf("Window B: RD... Window A: WR...\n");
    } else {
        SeparateReadWindow = 0;
        pc::Printf("Window B: not found! Set Window A: RD/WR...\n");
    }
    return r.ax;
}

void StartUp(uint16_t mode) {
    if (StartHeap != 0) {
        RefuseAgain("\nUSER ERROR:Already initialized graphics mode!!!\n", kExitGraphicsAgain);
    }
    StartHeap = pc::FarCoreLeft();
    pc::SetBreakHandler(BreakShutDown);
    pc::Printf("\nVELDRA LIBRARY v.%d PROFESSIONAL, 16BIT MODEL\n", kLibraryVersion);
    pc::Printf("START FAR HEAP MEMORY %lu bytes... REQUEST MODE %xh...\n",
               static_cast<unsigned long>(StartHeap), static_cast<unsigned>(mode));
    ReportDos();
    StartFastTimer();
    CdProbe();

    uint8_t info[kModeInfoBytes] = {};
    uint16_t windowKb = kVgaWindowKb;
    uint16_t granularityKb = kVgaWindowKb;
    switch (mode) {
        case kModeVga320:
            ScreenHeight = kVgaHeight;
            ScreenWidth = kVgaWidth;
            SeparateReadWindow = 0;
            BankCount = kVgaBanks;
            break;
        case kModeVesa640x400:
            if (GraphicsEmulation == 0) {
                ScreenHeight = kHeight400;
                BankCount = kBanks400;
            }
            if (QueryMode(mode, info) == kVesaStatusOk) {
                windowKb = Word(info, kWinSizeAt);
                granularityKb = Word(info, kWinGranularityAt);
                break;
            }
            pc::Printf("VESA mode %xh request failed! Switch to next mode...\n",
                       static_cast<unsigned>(kModeVesa640x400));
            GraphicsEmulation = 1;
            pc::Printf("VESA mode %xh emulate via mode %xh\n",
                       static_cast<unsigned>(kModeVesa640x400),
                       static_cast<unsigned>(kModeVesa640x480));
            // The 480-row mode carries the 400-row picture: its rows and banks stay.
            mode = kModeVesa640x480;
            [[fallthrough]];
        case kModeVesa640x480:
            if (GraphicsEmulation == 0) {
                ScreenHeight = kHeight480;
                BankCount = kBanks480;
            }
            if (QueryMode(mode, info) != kVesaStatusOk) {
                pc::Printf("VESA mode %xh request failed!\n", static_cast<unsigned>(mode));
                pc::Printf("Graphics system terminated...\n\n");
                Terminate(kExitModeFailed);
            }
            windowKb = Word(info, kWinSizeAt);
            granularityKb = Word(info, kWinGranularityAt);
            break;
        default:
            pc::Printf("Mode %xh not supported! Graphics system terminated...\n\n",
                       static_cast<unsigned>(mode));
            Terminate(kExitModeFailed);
    }

    if (windowKb != kRequiredWindowKb) {
        pc::Printf("VESA mode %xh not allocated 64K window!\n", static_cast<unsigned>(mode));
        pc::Printf("Graphics system terminated...\n\n");
        Terminate(kExitWindowSize);
    }
    // A BIOS that reports no granularity is taken to step by whole windows, rather than
    // dividing by zero.
    BankStep = static_cast<uint8_t>(granularityKb == 0 ? 1 : windowKb / granularityKb);
    BuildRowTables();

    if (mode > 0xFF) {
        pc::Printf("VESA mode %xh set correctly with %dK window frame\n",
                   static_cast<unsigned>(mode), static_cast<int>(windowKb));
        pc::Printf("VESA frame granularity %dK, onboard %d memory banks\n",
                   static_cast<int>(granularityKb), static_cast<int>(info[kNumberOfBanksAt]));
        pc::Printf("VELDRA LIBRARY v.%d: SVGA Graphics system ready...\n\n", kLibraryVersion);
        if (DebugMode != 0) {
            WaitConsoleKey();
        }
        BlankPalette();
        RetraceWait = 1;
        WaitRetrace();
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = mode;
        pc::Int10(r);
        const uint16_t status = r.ax;
        ForgetWindowPointer();
        RestorePalette();
        WriteBank = 0;
        SelectWriteWindow();
        ReadBank = 0;
        SelectReadWindow();
        if (status != kVesaStatusOk) {
            pc::Printf("VESA mode %xh setting failed! %xh code return\n",
                       static_cast<unsigned>(mode), static_cast<unsigned>(status));
            pc::Printf("Graphics system terminated...\n\n");
            Terminate(kExitModeFailed);
        }
    } else {
        pc::Printf("VGA OEM mode %xh set correctly with %dK window frame\n",
                   static_cast<unsigned>(kModeVga320), static_cast<int>(kVgaWindowKb));
        pc::Printf("VELDRA LIBRARY v.%d: SVGA Graphics system ready...\n\n", kLibraryVersion);
        if (DebugMode != 0) {
            WaitConsoleKey();
        }
        BlankPalette();
        RetraceWait = 1;
        WaitRetrace();
        BiosSetMode(kModeVga320);
        ForgetWindowPointer();
        RestorePalette();
        // The single window is at 0 after the mode set; no window call is made.
        WriteBank = 0;
        ReadBank = 0;
    }

    MaxX = static_cast<uint16_t>(ScreenWidth - 1);
    MaxY = static_cast<uint16_t>(ScreenHeight - 1);
    DrawColor = 255;
    if (GraphicsEmulation != 0) {
        // A rule under the 400-row picture area and the mode's name beneath it.
        HLine(0, static_cast<uint16_t>(ScreenHeight + 1), ScreenWidth);
        PrintAt(10, static_cast<uint16_t>(ScreenHeight + 5), "MODE %xH EMULATION",
                static_cast<unsigned>(kModeVesa640x400));
    }
    ClipRect(0, 0, ScreenWidth, ScreenHeight, ScreenRect);
    SetPalette(kDefaultPalette);

    TmpBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTmpBufferBytes));
    if (TmpBuffer == nullptr) {
        ShowMessageBox("No memory on TMP buffer", kBoxFatal);
    }
    std::memset(TmpBuffer, 0, kTmpBufferClearedBytes);
    MouseInit();
}

void ShutDown() {
    if (StartHeap == 0) {
        RefuseAgain("\nUSER ERROR:Already initialized text mode!!!\n", kExitTextAgain);
    }
    pc::SetBreakHandler(nullptr);
    if (PALTRANS != nullptr) {
        pc::FarFree(PALTRANS);
        PALTRANS = nullptr;
    }
    MouseShutdown();
    pc::FarFree(TmpBuffer);
    TmpBuffer = nullptr;
    BlankPalette();
    RetraceWait = 1;
    WaitRetrace();
    BiosSetMode(kModeText);
    ForgetWindowPointer();

    const uint32_t heapNow = pc::FarCoreLeft();
    if (DebugMode != 0 && heapNow != StartHeap) {
        pc::Printf("\nDEBUG ERROR: Abnormal Heap size - possibly missing FREE()!!!\n");
        pc::Printf("START HEAP: %lu bytes  QUIT HEAP: %lu bytes...\n",
                   static_cast<unsigned long>(StartHeap), static_cast<unsigned long>(heapNow));
        pc::Printf("RECOMENDATION: Check your SRC and free all allocated memory blocks.\n");
        WaitConsoleKey();
        StopFastTimer();
        return;
    }
    pc::Printf("\nVELDRA LIBRARY v.%d: normal shutdown...\n", kLibraryVersion);
    StopFastTimer();
    CdShutdown();
    pc::Printf("VELDRA LIBRARY (C) 1994-1997: SVGA graphics for 16-bit DOS programs.\n");
}

}  // namespace

void SetGraphicsMode(uint16_t mode) {
    if (FilterFileName == nullptr) {
        FilterFileName = kDefaultFilterFileName;
    }
    if (mode == kModeText) {
        ShutDown();
    } else {
        StartUp(mode);
    }
}

void WaitRetrace() {
    if (RetraceWait == 0) {
        return;
    }
    while ((pc::In8(kInputStatus1) & kDisplayDisabled) != 0) {
    }
    uint8_t run = 0;
    while (run < kRetraceReads) {
        if ((pc::In8(kInputStatus1) & kDisplayDisabled) != 0) {
            ++run;
        } else {
            run = 0;
        }
    }
}

void ClipRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, Rect& rect) {
    rect.x = x;
    rect.y = y;
    // The sums are taken in 16 bits, as the rectangle's fields are.
    if (static_cast<uint16_t>(x + width) > ScreenWidth) {
        width = static_cast<uint16_t>(ScreenWidth - x);
    }
    if (static_cast<uint16_t>(y + height) > ScreenHeight) {
        height = static_cast<uint16_t>(ScreenHeight - y);
    }
    rect.width = width;
    rect.height = height;
}

void WaitConsoleKey() {
    if (pc::GetCh() == 0) {
        pc::GetCh();
    }
}
