#include "cdrom/disc_wait.h"

#include "cdrom/cdrom.h"
#include "disc/disc_info.h"
#include "gfx/keys.h"
#include "gfx/message.h"
#include "gfx/mouse.h"
#include "gfx/screen.h"
#include "surface/test_screen.h"

namespace {

constexpr uint8_t kVtocIndices = 8;
constexpr int16_t kTerminator = 255;
// The code of a primary descriptor, which is also its type byte.
constexpr int16_t kVtocPrimary = 1;

}  // namespace

uint16_t DriverQuirkProbe(uint8_t drive) {
    DriverQuirk = kQuirkNone;
    uint8_t* buffer = TmpBuffer;
    bool sectorsRead = AbsRead(drive, 0, 1, buffer) == 0 || AbsRead(drive, 15, 1, buffer) == 0;
    if (!sectorsRead) {
        DriverQuirk = kQuirkFallenRead;
        sectorsRead = AbsRead(drive, 18, 1, buffer) == 0;
        if (!sectorsRead) {
            const int16_t error = AbsRead(drive, 100, 1, buffer);
            if (error != 0) {
                return static_cast<uint16_t>(error);
            }
        }
    }

    for (uint8_t i = 0; i < kVtocIndices; ++i) {
        const int16_t r = ReadVTOC(drive, i, buffer);
        if (r == kTerminator) {
            break;
        }
        if (r == i + 1) {
            if (buffer[0] == 1 && buffer[1] == 0 && buffer[2] == 20) {
                DriverQuirk = kQuirkVtocShifted;
                break;
            }
            continue;
        }
        // By the request's published convention a primary descriptor answers 1 at whatever
        // index it stands and every other descriptor answers 0. So a 0 with a volume
        // descriptor in the buffer (a boot record or a supplementary descriptor), and a 1
        // with a primary descriptor in it (a disc that records it twice), are ordinary
        // answers, not a faulty driver.
        if (r == 0 && HasStandardIdentifier(buffer)) {
            continue;
        }
        if (r == kVtocPrimary && buffer[0] == kVtocPrimary && HasStandardIdentifier(buffer)) {
            continue;
        }
        DriverQuirk = kQuirkVtocFaulty;
        break;
    }
    return 0;
}

uint8_t WaitForDisc() {
    DrawColor = 112;
    TextOpaque = 1;
    for (;;) {
        if (DriverQuirkProbe(CdDrive) != 0) {
            ShowMessageBox("Insert CD and press ENTER", kBoxNoWait);
        } else {
            const int16_t r = ReadDiscInfo(DiscInfo);
            if (r == kDiscInfoByReadVtoc || r == kDiscInfoByAbsoluteReads) {
                return static_cast<uint8_t>(r);
            }
            ShowMessageBox("Bad VTOC - change CD and press ENTER", kBoxNoWait);
        }
        if (WaitKey() == kKeyEsc) {
            return kDiscEscape;
        }
        MouseHide();
        DrawTestScreen();
        MouseShow();
    }
}
