#include "pc/video.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "pc/port_bus.h"

namespace pc {

namespace {

// Interrupt 10h functions (AH) and VESA subfunctions (AL with AH = 4Fh).
// Status reads in a row within one vertical blank after which the reader is taken to be
// waiting for the blank's end.
constexpr uint32_t kBlankSpinReads = 32;
constexpr uint8_t kBiosSetMode = 0x00;
constexpr uint8_t kBiosTeletype = 0x0E;
constexpr uint8_t kBiosVesa = 0x4F;
constexpr uint8_t kVesaModeInformation = 0x01;
constexpr uint8_t kVesaSetMode = 0x02;
constexpr uint8_t kVesaWindowControl = 0x05;
constexpr uint8_t kWindowSet = 0x00;
constexpr uint8_t kWindowGet = 0x01;

constexpr uint8_t kBiosKeepMemory = 0x80;      // bit 7 of AL for AH = 00h
constexpr uint16_t kVesaKeepMemory = 0x8000;   // bit 15 of BX for 4F02h
constexpr uint16_t kVesaLinearFrame = 0x4000;  // bit 14 of BX for 4F02h
constexpr uint16_t kVesaModeNumber = 0x3FFF;

// Window attributes: bit 0 present, bit 1 readable.
constexpr uint8_t kWindowPresentReadable = 0x03;
constexpr uint8_t kWindowPresent = 0x01;

// Mode information block.
constexpr uint16_t kModeSupported = 0x01;
constexpr uint16_t kModeExtendedInformation = 0x02;
constexpr uint16_t kModeColour = 0x08;
constexpr uint16_t kModeGraphics = 0x10;
constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint8_t kPackedPixel = 4;

enum ModeInfoOffset : uint8_t {
    kInfoModeAttributes = 0,
    kInfoWinAAttributes = 2,
    kInfoWinBAttributes = 3,
    kInfoWinGranularity = 4,
    kInfoWinSize = 6,
    kInfoWinASegment = 8,
    kInfoWinBSegment = 10,
    kInfoBytesPerScanLine = 16,
    kInfoXResolution = 18,
    kInfoYResolution = 20,
    kInfoXCharSize = 22,
    kInfoYCharSize = 23,
    kInfoNumberOfPlanes = 24,
    kInfoBitsPerPixel = 25,
    kInfoNumberOfBanks = 26,
    kInfoMemoryModel = 27,
};

// In the 256-colour modes the CRTC offset register counts units of 8 bytes per scan line.
constexpr uint32_t kOffsetUnitBytes = 8;

// DAC states as 3C7h reports them.
constexpr uint8_t kDacStateWriting = 0x00;
constexpr uint8_t kDacStateReading = 0x03;
constexpr uint8_t kDacComponentMask = 0x3F;

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

// What the adapter shows in a mode: the picture, the frame timing and the CRTC registers the
// BIOS loads. Vertical blanking sits at the end of each frame, after the active lines; the
// 70 Hz modes are the VGA's 400-line timing, the 60 Hz mode its 480-line timing.
struct ModeLayout {
    VideoMode mode;
    uint16_t width;
    uint16_t height;
    uint32_t refreshMilliHz;
    uint16_t totalLines;
    uint16_t blankLines;
    std::array<uint8_t, kCrtcRegisterCount> crtc;
};

constexpr std::array<ModeLayout, 4> kModes = {{
    {VideoMode::Text80x25,
     kTextColumns* kTextCellWidth,
     kTextRows* kTextCellHeight,
     70'000,
     449,
     49,
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF}},
    {VideoMode::Vga320x200, 320, 200, 70'000, 449, 49, {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF,
                                                        0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40,
                                                        0x96, 0xB9, 0xA3, 0xFF}},
    {VideoMode::Vesa640x400, 640, 400, 70'000, 449, 49, {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF,
                                                         0x1F, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
                                                         0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x50, 0x40,
                                                         0x96, 0xB9, 0xA3, 0xFF}},
    {VideoMode::Vesa640x480, 640, 480, 60'000, 525, 45, {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B,
                                                         0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
                                                         0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x50, 0x40,
                                                         0xE7, 0x04, 0xE3, 0xFF}},
}};

const ModeLayout& LayoutOf(uint16_t mode) {
    for (const ModeLayout& layout : kModes) {
        if (static_cast<uint16_t>(layout.mode) == mode) {
            return layout;
        }
    }
    return kModes[0];
}

void Put16(uint8_t* block, uint8_t offset, uint16_t value) {
    block[offset] = static_cast<uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

Video::Video(Machine& machine) : machine_(machine) {
    vramBytes_ = static_cast<size_t>(machine_.profile().videoMemoryKb) * 1024;
    memory_.assign(vramBytes_ + kWindowBytes, 0);
    PowerOn();
}

void Video::Install(PortBus& bus) {
    constexpr std::array<VgaPort, 6> kPorts = {VgaPort::DacReadIndex, VgaPort::DacWriteIndex,
                                               VgaPort::DacData,      VgaPort::CrtcIndex,
                                               VgaPort::CrtcData,     VgaPort::InputStatus1};
    for (VgaPort port : kPorts) {
        bus.Install(
            static_cast<uint16_t>(port), [this](uint16_t p) { return ReadPort(p); },
            [this](uint16_t p, uint8_t value) { WritePort(p, value); });
    }
}

// The machine is still being built when the constructor runs, so only Reset tells it the
// frame period; until then it keeps its own default.
void Video::Reset() {
    PowerOn();
    machine_.SetFramePeriodNs(FramePeriodNs());
}

void Video::PowerOn() {
    mode_ = static_cast<uint16_t>(VideoMode::Text80x25);
    std::fill(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(vramBytes_), 0);
    std::fill(memory_.begin() + static_cast<std::ptrdiff_t>(vramBytes_), memory_.end(), 0xFF);
    windowPosition_ = {};
    windowCalls_ = 0;
    windowLog_.clear();
    frameOriginNs_ = machine_.clock().NowNs();
    blankReadsInARow_ = 0;
    dac_ = {};
    dacWriteIndex_ = 0;
    dacReadIndex_ = 0;
    dacWriteComponent_ = 0;
    dacReadComponent_ = 0;
    dacReading_ = false;
    crtcIndex_ = 0;
    crtc_ = {};
    const auto& defaults = LayoutOf(mode_).crtc;
    std::copy(defaults.begin(), defaults.end(), crtc_.begin());
    ClearText();
}

void Video::Int10(Regs& r) {
    switch (r.ah()) {
        case kBiosSetMode: {
            const uint8_t mode = r.al() & static_cast<uint8_t>(~kBiosKeepMemory);
            // The BIOS knows more modes than these two, but nothing here draws in them.
            if (mode == static_cast<uint8_t>(VideoMode::Text80x25) ||
                mode == static_cast<uint8_t>(VideoMode::Vga320x200)) {
                SetMode(mode, (r.al() & kBiosKeepMemory) != 0);
            }
            return;
        }
        case kBiosTeletype:
            TextPut(r.al());
            return;
        case kBiosVesa:
            break;
        default:
            return;
    }
    switch (r.al()) {
        case kVesaModeInformation:
            ModeInformation(r);
            return;
        case kVesaSetMode: {
            const uint16_t mode = r.bx & kVesaModeNumber;
            // No linear frame buffer is offered, so a request for one is refused.
            const bool ok = (r.bx & kVesaLinearFrame) == 0 && OffersMode(mode) &&
                            SetMode(mode, (r.bx & kVesaKeepMemory) != 0);
            r.ax = ok ? kVesaOk : kVesaFailed;
            return;
        }
        case kVesaWindowControl:
            WindowControl(r);
            return;
        default:
            r.ax = kVesaFailed;
            return;
    }
}

bool Video::OffersMode(uint16_t mode) const {
    const auto& offered = machine_.profile().vesaModes;
    const bool drawable = mode == static_cast<uint16_t>(VideoMode::Vga320x200) ||
                          mode == static_cast<uint16_t>(VideoMode::Vesa640x400) ||
                          mode == static_cast<uint16_t>(VideoMode::Vesa640x480);
    return drawable && std::find(offered.begin(), offered.end(), mode) != offered.end();
}

bool Video::SetMode(uint16_t mode, bool keepMemory) {
    mode_ = mode;
    windowPosition_ = {};
    if (!keepMemory) {
        std::fill(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(vramBytes_), 0);
        if (mode == static_cast<uint16_t>(VideoMode::Text80x25)) {
            ClearText();
        }
    }
    std::fill(memory_.begin() + static_cast<std::ptrdiff_t>(vramBytes_), memory_.end(), 0xFF);
    const auto& defaults = LayoutOf(mode).crtc;
    std::copy(defaults.begin(), defaults.end(), crtc_.begin());
    // The new timing starts with the top of a frame.
    frameOriginNs_ = machine_.clock().NowNs();
    machine_.SetFramePeriodNs(FramePeriodNs());
    return true;
}

void Video::ModeInformation(Regs& r) const {
    if (!OffersMode(r.cx) || r.ptr == nullptr) {
        r.ax = kVesaFailed;
        return;
    }
    const Profile& profile = machine_.profile();
    const ModeLayout& layout = LayoutOf(r.cx);
    const bool hasWindowB = (profile.vesaWinBAttributes & kWindowPresent) != 0;
    auto* block = static_cast<uint8_t*>(r.ptr);
    std::memset(block, 0, kModeInfoBytes);
    Put16(block, kInfoModeAttributes,
          kModeSupported | kModeExtendedInformation | kModeColour | kModeGraphics);
    block[kInfoWinAAttributes] = profile.vesaWinAAttributes;
    block[kInfoWinBAttributes] = profile.vesaWinBAttributes;
    Put16(block, kInfoWinGranularity, profile.vesaGranularityKb);
    Put16(block, kInfoWinSize, profile.vesaWinSizeKb);
    Put16(block, kInfoWinASegment, kVideoSegment);
    Put16(block, kInfoWinBSegment, hasWindowB ? kVideoSegment : 0);
    Put16(block, kInfoBytesPerScanLine, layout.width);
    Put16(block, kInfoXResolution, layout.width);
    Put16(block, kInfoYResolution, layout.height);
    block[kInfoXCharSize] = kTextCellWidth;
    block[kInfoYCharSize] = kTextCellHeight;
    block[kInfoNumberOfPlanes] = 1;
    block[kInfoBitsPerPixel] = 8;
    block[kInfoNumberOfBanks] = profile.vesaBanks;
    block[kInfoMemoryModel] = kPackedPixel;
    r.ax = kVesaOk;
}

void Video::WindowControl(Regs& r) {
    ++windowCalls_;
    const uint8_t window = r.bl();
    if (window > 1) {
        r.ax = kVesaFailed;
        return;
    }
    switch (r.bh()) {
        case kWindowSet: {
            if (windowLog_.size() >= 2 * kWindowCallLogLimit) {
                windowLog_.erase(windowLog_.begin(),
                                 windowLog_.end() - static_cast<ptrdiff_t>(kWindowCallLogLimit));
            }
            windowLog_.push_back({window, r.dx});
            if (window == 1 && (machine_.profile().vesaWinBAttributes & kWindowPresent) == 0) {
                r.ax = kVesaFailed;
                return;
            }
            windowPosition_[window] = r.dx;
            // Whatever the program left in the open-bus part of the window is gone.
            const uint64_t end =
                static_cast<uint64_t>(r.dx) * machine_.profile().vesaGranularityKb * 1024 +
                kWindowBytes;
            if (end > vramBytes_) {
                std::fill(memory_.begin() + static_cast<std::ptrdiff_t>(vramBytes_), memory_.end(),
                          0xFF);
            }
            r.ax = kVesaOk;
            return;
        }
        case kWindowGet:
            r.dx = windowPosition_[window];
            r.ax = kVesaOk;
            return;
        default:
            r.ax = kVesaFailed;
            return;
    }
}

bool Video::WindowBReadable() const {
    return (machine_.profile().vesaWinBAttributes & kWindowPresentReadable) ==
           kWindowPresentReadable;
}

uint8_t* Video::WindowAt(uint16_t position) {
    if (mode_ == static_cast<uint16_t>(VideoMode::Vga320x200)) {
        return memory_.data();
    }
    const uint64_t offset =
        static_cast<uint64_t>(position) * machine_.profile().vesaGranularityKb * 1024;
    // A window that starts inside video memory runs on into the open-bus area behind it; one
    // that starts beyond it sees open bus only.
    return memory_.data() + std::min<uint64_t>(offset, vramBytes_);
}

uint8_t* Video::WriteWindow() {
    return WindowAt(windowPosition_[0]);
}

const uint8_t* Video::ReadWindow() {
    return WindowAt(windowPosition_[WindowBReadable() ? 1 : 0]);
}

uint8_t Video::ReadPort(uint16_t port) {
    switch (static_cast<VgaPort>(port)) {
        case VgaPort::DacReadIndex:
            return dacReading_ ? kDacStateReading : kDacStateWriting;
        case VgaPort::DacWriteIndex:
            return dacWriteIndex_;
        case VgaPort::DacData: {
            const uint8_t value = dac_[dacReadIndex_ * 3u + dacReadComponent_];
            if (++dacReadComponent_ == 3) {
                dacReadComponent_ = 0;
                ++dacReadIndex_;  // 8 bits: after entry 255 comes entry 0
            }
            return value;
        }
        case VgaPort::CrtcIndex:
            return crtcIndex_;
        case VgaPort::CrtcData:
            return crtc_[crtcIndex_];
        case VgaPort::InputStatus1:
            return ReadStatus();
    }
    return 0xFF;
}

void Video::WritePort(uint16_t port, uint8_t value) {
    switch (static_cast<VgaPort>(port)) {
        case VgaPort::DacReadIndex:
            dacReadIndex_ = value;
            dacReadComponent_ = 0;
            dacReading_ = true;
            return;
        case VgaPort::DacWriteIndex:
            dacWriteIndex_ = value;
            dacWriteComponent_ = 0;
            dacReading_ = false;
            return;
        case VgaPort::DacData:
            dac_[dacWriteIndex_ * 3u + dacWriteComponent_] = value & kDacComponentMask;
            if (++dacWriteComponent_ == 3) {
                dacWriteComponent_ = 0;
                ++dacWriteIndex_;  // 8 bits: after entry 255 comes entry 0
            }
            return;
        case VgaPort::CrtcIndex:
            crtcIndex_ = value;
            return;
        case VgaPort::CrtcData:
            crtc_[crtcIndex_] = value;
            return;
        case VgaPort::InputStatus1:
            return;  // feature control: nothing to model
    }
}

// Only vertical blanking is modelled. Horizontal blanking would set bit 0 for a few
// microseconds per line, but 22 consecutive set reads, which is what the library's retrace
// wait looks for, never fit inside a horizontal blank, so leaving it out changes no wait.
// A read during active display lets machine time pass up to the next vertical blank: the
// caller is polling for it, and this way its loop costs no processor time (instant on the
// virtual clock, a sleep on the real one).
//
// A loop that polls through the blank for its end is the other half of a retrace wait, and
// on the virtual clock it would cost a thousand reads and more per frame of wall time. After
// kBlankSpinReads reads in a row that found the blank (more than any wait that counts
// blank reads needs: the library's wants 22), the next read stands for the whole run of
// reads that the loop would make: machine time goes on by one port access per read that it
// skips, up to the first read past the blank (which then waits for the next blank, as any
// read in active display does), so the loop ends at the very time it would have, having
// seen nothing but the blank meanwhile. A frame that the host is due within the run is
// kept at its read: the run stops just before it.
uint8_t Video::ReadStatus() {
    const ModeLayout& layout = LayoutOf(mode_);
    const uint64_t period = FramePeriodNs();
    const uint64_t blankStart =
        period * (layout.totalLines - layout.blankLines) / layout.totalLines;
    uint64_t now = machine_.clock().NowNs();
    uint64_t phase = (now - frameOriginNs_) % period;
    const uint64_t call = machine_.ServiceCalls();
    const bool inARow = call == lastStatusCall_ + 1;
    lastStatusCall_ = call;
    if (phase >= blankStart) {
        blankReadsInARow_ = inARow ? blankReadsInARow_ + 1 : 1;
        if (!blankSpinShortcut_ || blankReadsInARow_ <= kBlankSpinReads) {
            return kStatusDisplayDisabled | kStatusVerticalRetrace;
        }
        const uint64_t blankEnd = now - phase + period;
        // Reads after this one, one port access apart, up to the first past the blank.
        uint64_t reads = (blankEnd - now + kPortAccessNs - 1) / kPortAccessNs;
        const uint64_t frameNs = machine_.NextFrameNs();
        if (machine_.host() != nullptr && frameNs > now && frameNs <= now + reads * kPortAccessNs) {
            // The read that reaches frameNs hands the host its frame first: stop before it.
            reads = (frameNs - now - 1) / kPortAccessNs;
            machine_.clock().WaitUntil(now + reads * kPortAccessNs);
            blankSpinsShortened_ += reads != 0 ? 1 : 0;
            return kStatusDisplayDisabled | kStatusVerticalRetrace;
        }
        machine_.clock().WaitUntil(now + reads * kPortAccessNs);
        ++blankSpinsShortened_;
        now = machine_.clock().NowNs();
        phase = (now - frameOriginNs_) % period;
        if (phase >= blankStart) {
            // A real clock may have gone past this frame's active display meanwhile.
            return kStatusDisplayDisabled | kStatusVerticalRetrace;
        }
    }
    blankReadsInARow_ = 0;
    machine_.clock().WaitUntil(now - phase + blankStart);
    return 0;
}

bool Video::IsTextMode() const {
    return mode_ == static_cast<uint16_t>(VideoMode::Text80x25);
}

uint16_t Video::Width() const {
    return LayoutOf(mode_).width;
}

uint16_t Video::Height() const {
    return LayoutOf(mode_).height;
}

uint32_t Video::RefreshMilliHz() const {
    return LayoutOf(mode_).refreshMilliHz;
}

uint64_t Video::FramePeriodNs() const {
    return kNsPerSecond * 1000 / LayoutOf(mode_).refreshMilliHz;
}

void Video::Render(std::vector<uint8_t>& indices) const {
    if (IsTextMode()) {
        indices.clear();
        return;
    }
    const uint32_t width = Width();
    const uint32_t height = Height();
    indices.assign(static_cast<size_t>(width) * height, 0);
    if (vramBytes_ == 0) {
        return;
    }
    const auto start =
        static_cast<uint32_t>((crtc_[static_cast<uint8_t>(CrtcRegister::StartAddressHigh)] << 8) |
                              crtc_[static_cast<uint8_t>(CrtcRegister::StartAddressLow)]);
    const uint32_t pitch = crtc_[static_cast<uint8_t>(CrtcRegister::Offset)] * kOffsetUnitBytes;
    // The adapter's address counter wraps at the end of video memory.
    for (uint32_t row = 0; row < height; ++row) {
        const size_t from =
            (static_cast<size_t>(start) + static_cast<size_t>(row) * pitch) % vramBytes_;
        uint8_t* to = indices.data() + static_cast<size_t>(row) * width;
        if (from + width <= vramBytes_) {
            std::memcpy(to, memory_.data() + from, width);
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                to[x] = memory_[(from + x) % vramBytes_];
            }
        }
    }
}

void Video::ClearText() {
    text_.fill(kBlankTextCell);
    cursorColumn_ = 0;
    cursorRow_ = 0;
}

// Standard output reaches the screen through the run-time's text-mode stream, which turns
// each line feed into carriage return and line feed before the BIOS teletype sees it.
void Video::TextWrite(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == kLineFeed) {
            TextPut(kCarriageReturn);
        }
        TextPut(byte);
    }
}

// The BIOS teletype: every byte but the four control characters it acts on shows as a glyph.
void Video::TextPut(uint8_t c) {
    switch (c) {
        case kBell:
            return;
        case kBackspace:
            if (cursorColumn_ > 0) {
                --cursorColumn_;
            }
            return;
        case kLineFeed:
            NewLine();
            return;
        case kCarriageReturn:
            cursorColumn_ = 0;
            return;
        default:
            break;
    }
    text_[cursorRow_ * kTextColumns + cursorColumn_] =
        static_cast<uint16_t>((kTextAttribute << 8) | c);
    if (++cursorColumn_ == kTextColumns) {
        cursorColumn_ = 0;
        NewLine();
    }
}

void Video::NewLine() {
    if (cursorRow_ + 1 < kTextRows) {
        ++cursorRow_;
        return;
    }
    std::copy(text_.begin() + kTextColumns, text_.end(), text_.begin());
    std::fill(text_.end() - kTextColumns, text_.end(), kBlankTextCell);
}

}  // namespace pc
