/*
 * Answers the CD-ROM calls of interrupt 2Fh by checking the registers and handing reads to the
 * CdSource, which also gets the machine's clock. A call passes the checks in order: a source, the
 * installation check, a known function, the right drive. What gets through is counted and timed,
 * and the source's error code ends up in carry and AX.
 */
#include "pc/mscdex.h"

#include "pc/machine.h"

namespace pc {

Mscdex::Mscdex(Machine& machine, uint8_t driveLetter)
    : machine_(machine), driveLetter_(driveLetter) {}

void Mscdex::Reset() {
    lastRequestNs_ = 0;
    requests_ = 0;
    span_ = Span{};
}

Medium Mscdex::DiscMedium(uint16_t drive) const {
    if (source_ == nullptr || drive != driveLetter_) {
        return Medium{};
    }
    return source_->DiscMedium();
}

void Mscdex::Int2F(Regs& r) {
    const auto function = static_cast<MscdexFunction>(r.ax);
    if (source_ == nullptr) {
        // MSCDEX is not loaded: nothing answers the multiplex interrupt, the registers
        // come back unchanged.
        return;
    }
    if (function == MscdexFunction::InstallationCheck) {
        r.bx = 1;
        r.cx = driveLetter_;
        return;
    }
    if (function != MscdexFunction::ReadVtoc && function != MscdexFunction::AbsoluteRead) {
        r.carry = true;
        r.ax = 1;  // invalid function
        return;
    }
    r.carry = false;
    if (r.cx != driveLetter_) {
        r.carry = true;
        r.ax = static_cast<uint16_t>(CdError::InvalidDrive);
        return;
    }
    ++requests_;
    // Zero marks a fresh span, so its first request records the start, before the source runs.
    if (span_.requests++ == 0) {
        span_.firstStartNs = machine_.clock().NowNs();
    }
    auto* buffer = static_cast<uint8_t*>(r.ptr);
    if (function == MscdexFunction::ReadVtoc) {
        const VtocReply reply =
            source_->ReadVtoc(static_cast<uint8_t>(r.dx & 0xFF), buffer, machine_.clock());
        r.carry = reply.carry;
        r.ax = reply.ax;
    } else {
        // SI is the high word: SI=1, DI=2 gives sector 65,538.
        const uint32_t sector = (static_cast<uint32_t>(r.si) << 16) | r.di;
        const uint8_t error = source_->Read(sector, r.dx, buffer, machine_.clock());
        if (error != 0) {
            r.carry = true;
            r.ax = error;
        }
    }
    // Failed requests move the end time too.
    lastRequestNs_ = machine_.clock().NowNs();
    span_.lastEndNs = lastRequestNs_;
}

}  // namespace pc
