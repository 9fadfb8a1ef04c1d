#include "cdrom/cdrom.h"

#include <cstring>

#include "pc/regs.h"
#include "pc/services.h"

namespace {

enum : uint16_t {
    kInstallationCheck = 0x1500,
    kReadVtoc = 0x1505,
    kAbsoluteRead = 0x1508,
};

constexpr uint16_t kDescriptorBytes = 2048;
// Descriptor reads fill the buffer first, so that a request that reports success but
// delivers nothing can be told apart: the buffer still starts with "UU".
constexpr uint8_t kFill = 0x55;
constexpr uint32_t kFirstDescriptorSector = 16;

bool StillFilled(const uint8_t* buffer) { return buffer[0] == kFill && buffer[1] == kFill; }

}  // namespace

void CdProbe() {
    pc::Regs r;
    r.ax = kInstallationCheck;
    r.bx = 0;
    pc::Int2F(r);
    if (r.bx > 0) {
        CdDriveCount = r.bl();
        CdDrive = r.cl();
        pc::Printf("Found %d CD-ROM, mount first as device N%d...\n",
                   static_cast<int>(CdDriveCount), static_cast<int>(CdDrive));
    } else {
        pc::Printf("CD-ROM (MSCDEX driver) not found...\n");
    }
}

void CdShutdown() { pc::Printf("CD-ROM support system: shutdown...\n"); }

int16_t AbsRead(uint8_t drive, uint32_t sector, uint16_t count, uint8_t* buffer) {
    pc::Regs r;
    r.ax = kAbsoluteRead;
    r.ptr = buffer;
    r.cx = drive;
    r.dx = count;
    r.si = static_cast<uint16_t>(sector >> 16);
    r.di = static_cast<uint16_t>(sector & 0xFFFF);
    pc::Int2F(r);
    if (r.carry) {
        return static_cast<int16_t>(r.al());
    }
    return 0;
}

pc::Medium CdMedium(uint8_t drive) {
    return pc::CdDiscMedium(drive);
}

int16_t ReadVTOC(uint8_t drive, uint8_t index, uint8_t* buffer) {
    std::memset(buffer, kFill, kDescriptorBytes);
    pc::Regs r;
    r.ax = kReadVtoc;
    r.ptr = buffer;
    r.cx = drive;
    r.dx = index;
    pc::Int2F(r);
    if (r.carry) {
        return -1;
    }
    if (StillFilled(buffer)) {
        return -2;
    }
    // Zero-extended, so the terminator reads as 255 and never as -1.
    return static_cast<int16_t>(r.al());
}

int16_t ReadDescriptorDirect(uint8_t drive, uint8_t index, uint8_t* buffer) {
    std::memset(buffer, kFill, kDescriptorBytes);
    if (AbsRead(drive, kFirstDescriptorSector + index, 1, buffer) != 0) {
        return -1;
    }
    if (StillFilled(buffer)) {
        return -2;
    }
    return static_cast<int16_t>(buffer[0]);
}
