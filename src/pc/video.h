#pragma once
// The video adapter: a VGA with a VESA BIOS of the profile's layout.
//
// BIOS (interrupt 10h):
//   AH=00h        set mode AL (03h 80 x 25 text, 13h 320 x 200 x 256)
//   AX=4F01h      mode information of mode CX into the 256-byte block at ptr; AX=004Fh when
//                 the mode exists, else AX=014Fh. Fields: WinAAttributes (2), WinBAttributes
//                 (3), WinGranularity KB (4), WinSize KB (6), BytesPerScanLine (16), X and Y
//                 resolution (18, 20), NumberOfBanks (26).
//   AX=4F02h      set mode BX; AX=004Fh, or 014Fh for a mode the profile does not offer
//   AX=4F05h      window control: BH=0 set window BL (0 A, 1 B) to position DX, in
//                 granularity units; BH=1 returns the position in DX
// Ports:
//   3C7h  DAC read index (write)       3C8h  DAC write index (write; read returns it)
//   3C9h  DAC data: R, G, B in turn, 6 bits each; after blue the index advances
//   3DAh  input status 1: bit 0 display disabled, bit 3 vertical retrace
//   3D4h  CRTC index                    3D5h  CRTC data
//
// The program reaches video memory through segment A000h: writes through window A, reads
// through window B when it is readable, else through window A (the two windows are the same
// 64 KB of address space; what answers there depends on their attributes).

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/regs.h"

namespace pc {

class Machine;
class PortBus;

enum class VgaPort : uint16_t {
    DacReadIndex = 0x3C7,
    DacWriteIndex = 0x3C8,
    DacData = 0x3C9,
    CrtcIndex = 0x3D4,
    CrtcData = 0x3D5,
    InputStatus1 = 0x3DA,
};

enum class VideoMode : uint16_t {
    Text80x25 = 0x03,
    Vga320x200 = 0x13,
    Vesa640x400 = 0x100,
    Vesa640x480 = 0x101,
};

constexpr uint16_t kVesaOk = 0x004F;
constexpr uint16_t kVesaFailed = 0x014F;
constexpr uint32_t kWindowBytes = 65536;
constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kTextRows = 25;

class Video {
public:
    explicit Video(Machine& machine);
    void Install(PortBus& bus);
    void Reset();

    void Int10(Regs& r);
    uint8_t ReadPort(uint16_t port);
    void WritePort(uint16_t port, uint8_t value);

    // Segment A000h as the program sees it for writes and for reads (65,536 bytes each).
    uint8_t* WriteWindow();
    const uint8_t* ReadWindow();

    // For the host and tests.
    uint16_t Mode() const { return mode_; }
    uint16_t Width() const;
    uint16_t Height() const;
    uint32_t RefreshMilliHz() const;
    // The displayed picture as palette indices, Width() x Height() bytes (empty in text mode).
    void Render(std::vector<uint8_t>& indices) const;
    // The DAC, 256 entries of 6-bit R, G, B.
    const std::array<uint8_t, 768>& Dac() const { return dac_; }
    const std::vector<uint8_t>& Vram() const { return vram_; }
    // Window positions in granularity units, and how many times each was set.
    uint16_t WindowPosition(uint8_t window) const { return windowPosition_[window & 1]; }
    uint32_t WindowCalls() const { return windowCalls_; }
    // The text screen: character and attribute per cell, and the BIOS teletype into it.
    const std::array<uint16_t, kTextColumns * kTextRows>& TextCells() const { return text_; }
    void TextWrite(std::string_view text);

private:
    Machine& machine_;
    uint16_t mode_ = static_cast<uint16_t>(VideoMode::Text80x25);
    std::vector<uint8_t> vram_;
    std::array<uint16_t, 2> windowPosition_{};
    uint32_t windowCalls_ = 0;
    std::array<uint8_t, 768> dac_{};
    uint8_t dacWriteIndex_ = 0;
    uint8_t dacReadIndex_ = 0;
    uint8_t dacWriteComponent_ = 0;
    uint8_t dacReadComponent_ = 0;
    uint8_t crtcIndex_ = 0;
    std::array<uint8_t, 256> crtc_{};
    std::array<uint16_t, kTextColumns * kTextRows> text_{};
    uint8_t cursorColumn_ = 0;
    uint8_t cursorRow_ = 0;
};

}  // namespace pc
