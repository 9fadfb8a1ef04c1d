#pragma once
// The MSCDEX CD-ROM extension on the multiplex interrupt (2Fh), over one CdSource:
//
//   AX=1500h  installation check: BX = number of CD-ROM drive letters, CX = first letter
//             (0 = A:); BX stays 0 when there is no drive
//   AX=1505h  read VTOC: CX drive, DX descriptor index, ptr = 2,048-byte buffer; carry set
//             on failure with the error in AX, else AX = 1 primary, 255 terminator, 0 other
//   AX=1508h  absolute read: CX drive, SI:DI starting sector, DX sectors, ptr = buffer;
//             carry set on failure with the error in AL
// A request for another drive letter answers 15 (invalid drive).

#include <cstdint>
#include <memory>

#include "pc/cd/cd_source.h"
#include "pc/regs.h"

namespace pc {

class Machine;

enum class MscdexFunction : uint16_t {
    InstallationCheck = 0x1500,
    ReadVtoc = 0x1505,
    AbsoluteRead = 0x1508,
};

class Mscdex {
  public:
    Mscdex(Machine& machine, uint8_t driveLetter);
    void Reset();
    void Int2F(Regs& r);

    // No source: the PC has no CD-ROM drive and MSCDEX is not loaded.
    void SetSource(std::unique_ptr<CdSource> source) { source_ = std::move(source); }
    CdSource* Source() const { return source_.get(); }
    // What the source of this drive letter says it holds; a CD of unknown size without a
    // source or for another letter. Not a request to the drive: no time passes.
    Medium DiscMedium(uint16_t drive) const;
    // Machine time at the end of the last read request (0 before the first).
    uint64_t LastRequestNs() const { return lastRequestNs_; }
    uint32_t Requests() const { return requests_; }

    // The reads and VTOC requests since the last MarkSpan: how many, the machine time at the
    // start of the first and at the end of the last.
    struct Span {
        uint32_t requests = 0;
        uint64_t firstStartNs = 0;
        uint64_t lastEndNs = 0;
    };
    void MarkSpan() { span_ = Span{}; }
    const Span& SinceMark() const { return span_; }

  private:
    Machine& machine_;
    uint8_t driveLetter_ = 3;
    std::unique_ptr<CdSource> source_;
    uint64_t lastRequestNs_ = 0;
    uint32_t requests_ = 0;
    Span span_;
};

}  // namespace pc
