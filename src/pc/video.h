#pragma once
// The video adapter: a VGA with a VESA BIOS of the profile's layout.
//
// BIOS (interrupt 10h):
//   AH=00h        set mode AL (03h 80 x 25 text, 13h 320 x 200 x 256); bit 7 of AL keeps
//                 video memory
//   AH=0Eh        teletype output of AL into the text screen
//   AX=4F01h      mode information of mode CX into the 256-byte block at ptr; AX=004Fh when
//                 the mode exists, else AX=014Fh and the block is left alone. Fields:
//                 ModeAttributes (0), WinAAttributes (2), WinBAttributes (3), WinGranularity
//                 KB (4), WinSize KB (6), WinASegment (8), WinBSegment (10), BytesPerScanLine
//                 (16), X and Y resolution (18, 20), character cell (22, 23), planes (24),
//                 bits per pixel (25), NumberOfBanks (26), MemoryModel (27)
//   AX=4F02h      set mode BX (bit 15 keeps video memory); AX=004Fh, or 014Fh for a mode the
//                 profile does not offer
//   AX=4F05h      window control: BH=0 set window BL (0 A, 1 B) to position DX, in
//                 granularity units; BH=1 returns the position in DX
//   other 4Fxxh   AX=014Fh; other functions are ignored
// Ports:
//   3C7h  DAC read index (write); DAC state (read: 3 reading, 0 writing)
//   3C8h  DAC write index (write; read returns it)
//   3C9h  DAC data: R, G, B in turn, 6 bits each; after blue the index advances
//   3DAh  input status 1: bit 0 display disabled, bit 3 vertical retrace
//   3D4h  CRTC index                    3D5h  CRTC data (0Ch/0Dh display start, 13h offset)
//
// The program reaches video memory through segment A000h: writes through window A, reads
// through window B when it is readable, else through window A (the two windows are the same
// 64 KB of address space; what answers there depends on their attributes). Window position p
// shows video memory from p x granularity KB; whatever part of the 64 KB lies beyond video
// memory answers as an open bus. Mode 13h shows the first 64 KB, unbanked.

#include <array>
#include <cstdint>
#include <span>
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

// Bits of input status 1.
constexpr uint8_t kStatusDisplayDisabled = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;

// CRTC registers the adapter itself reads.
enum class CrtcRegister : uint8_t {
    StartAddressHigh = 0x0C,
    StartAddressLow = 0x0D,
    Offset = 0x13,
};
constexpr uint8_t kCrtcRegisterCount = 25;

constexpr uint16_t kVesaOk = 0x004F;
constexpr uint16_t kVesaFailed = 0x014F;
constexpr uint32_t kWindowBytes = 65536;
constexpr uint32_t kModeInfoBytes = 256;
constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kTextRows = 25;
// A text cell as the host draws it: 8 x 16 pixels, so the text screen is 640 x 400.
constexpr uint8_t kTextCellWidth = 8;
constexpr uint8_t kTextCellHeight = 16;
// A blank text cell: a space in light grey on black.
constexpr uint8_t kTextAttribute = 0x07;
constexpr uint16_t kBlankTextCell = (kTextAttribute << 8) | ' ';

// One set call of the VESA window function, as the program made it.
struct WindowCall {
    uint8_t window = 0;  // 0 A, 1 B
    uint16_t position = 0;
    bool operator==(const WindowCall&) const = default;
};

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
    bool IsTextMode() const;
    // Pixels of the displayed picture; in text mode the 80 x 25 cells at 8 x 16 pixels each
    // (640 x 400), which is what a host needs to draw TextCells().
    uint16_t Width() const;
    uint16_t Height() const;
    uint32_t RefreshMilliHz() const;
    uint64_t FramePeriodNs() const;
    // The displayed picture as palette indices, Width() x Height() bytes (empty in text mode).
    void Render(std::vector<uint8_t>& indices) const;
    // The DAC, 256 entries of 6-bit R, G, B.
    const std::array<uint8_t, 768>& Dac() const { return dac_; }
    // Video memory, profile().videoMemoryKb KB.
    std::span<const uint8_t> Vram() const { return {memory_.data(), vramBytes_}; }
    uint8_t Crtc(uint8_t index) const { return crtc_[index]; }
    // Window positions in granularity units, how many times the window function was called,
    // and the set calls in order: the latest kWindowCallLogLimit to 2 x kWindowCallLogLimit of
    // them, so that a long run does not keep every call it ever made.
    uint16_t WindowPosition(uint8_t window) const { return windowPosition_[window & 1]; }
    uint32_t WindowCalls() const { return windowCalls_; }
    const std::vector<WindowCall>& WindowCallLog() const { return windowLog_; }
    void ClearWindowCallLog() { windowLog_.clear(); }
    static constexpr size_t kWindowCallLogLimit = 65'536;
    // The text screen: character and attribute per cell, and the BIOS teletype into it.
    const std::array<uint16_t, kTextColumns * kTextRows>& TextCells() const { return text_; }
    uint8_t CursorColumn() const { return cursorColumn_; }
    uint8_t CursorRow() const { return cursorRow_; }
    void TextWrite(std::string_view text);
    // Whether a program that spins on the input status through a vertical blank is let
    // through to the blank's end in one read (the default), or read by read: the plain model
    // that tests hold the short way against.
    void SetBlankSpinShortcut(bool on) { blankSpinShortcut_ = on; }
    // Status reads that the shortcut answered for a whole run of reads.
    uint64_t BlankSpinsShortened() const { return blankSpinsShortened_; }

  private:
    void PowerOn();
    bool SetMode(uint16_t mode, bool keepMemory);
    void ModeInformation(Regs& r) const;
    void WindowControl(Regs& r);
    bool OffersMode(uint16_t mode) const;
    bool WindowBReadable() const;
    uint8_t* WindowAt(uint16_t position);
    uint8_t ReadStatus();
    void ClearText();
    void TextPut(uint8_t c);
    void NewLine();

    Machine& machine_;
    uint16_t mode_ = static_cast<uint16_t>(VideoMode::Text80x25);
    // Video memory followed by one window of open bus, so that a window placed partly or
    // wholly beyond video memory still addresses 64 KB of this one allocation.
    std::vector<uint8_t> memory_;
    size_t vramBytes_ = 0;
    std::array<uint16_t, 2> windowPosition_{};
    uint32_t windowCalls_ = 0;
    std::vector<WindowCall> windowLog_;
    uint64_t frameOriginNs_ = 0;
    // The status reads in a row, with no other service call between them, that found the
    // display in its vertical blank; the service call number of the last status read.
    uint32_t blankReadsInARow_ = 0;
    uint64_t lastStatusCall_ = 0;
    bool blankSpinShortcut_ = true;
    uint64_t blankSpinsShortened_ = 0;
    std::array<uint8_t, 768> dac_{};
    uint8_t dacWriteIndex_ = 0;
    uint8_t dacReadIndex_ = 0;
    uint8_t dacWriteComponent_ = 0;
    uint8_t dacReadComponent_ = 0;
    bool dacReading_ = false;
    uint8_t crtcIndex_ = 0;
    std::array<uint8_t, 256> crtc_{};
    std::array<uint16_t, kTextColumns * kTextRows> text_{};
    uint8_t cursorColumn_ = 0;
    uint8_t cursorRow_ = 0;
};

}  // namespace pc
