#include "main/program.h"

#include "cdrom/cdrom.h"
#include "gfx/message.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "main/program_state.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "timing/timer.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kDosDiskReset = 0x0D;

void ResetDiskBuffers() {
    pc::Regs r;
    r.SetAh(kDosDiskReset);
    pc::Int21(r);
}

// Until the icon menu is built, the menu is one key: 1 to 6 for the six modes, Esc to leave.
uint8_t ChooseModeByKey() {
    for (;;) {
        const uint8_t ch = pc::GetCh();
        if (ch == 0) {
            pc::GetCh();  // an extended key: its scan code chooses nothing
            continue;
        }
        if (ch == kEsc) {
            return kModeEscape;
        }
        if (ch >= '1' && ch <= '6') {
            return static_cast<uint8_t>(ch - '1');
        }
    }
}

// Every way out of the program passes here, except a FATAL box and the timer failure.
int ClosingSequence() {
    pc::FarFree(TransferBuffer);
    TransferBuffer = nullptr;
    FadeOut(10);
    RetraceWait = 0;
    ClearScreen(0);
    TimedDelay(500);
    RetraceWait = 1;
    FadeIn(0);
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

}  // namespace

void ResetProgramState() {
    TransferBuffer = nullptr;
    TestMode = 0;
    LastKey = 0;
    CdDrive = 0;
    CdDriveCount = 0;
    ResetScreenState();
}

int ProgramMain(int argc, char**) {
    ResetProgramState();
    DebugMode = argc > 1 ? 2 : 0;
    FilterFileName = kFilterFileName;
    SetGraphicsMode(kModeVesa640x480);

    DrawColor = 48;
    const int16_t picture = pc::FileOpen(kTitlePictureName, pc::FileMode::Read);
    if (picture < 0) {
        ShowMessageBox("VFX not found in current directory!", kBoxError);
        return ClosingSequence();
    }
    pc::FileClose(picture);

    ResetDiskBuffers();
    if (CdDrive == 0) {
        ShowMessageBox("MSCDEX not found. Exit.", kBoxError);
        return ClosingSequence();
    }
    TransferBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTransferBufferBytes));
    if (TransferBuffer == nullptr) {
        ShowMessageBox("Not enough memory. Exit.", kBoxError);
        return ClosingSequence();
    }

    for (;;) {
        TestMode = ChooseModeByKey();
        if (TestMode > kModeHardware) {
            return ClosingSequence();
        }
        ResetDiskBuffers();
    }
}
