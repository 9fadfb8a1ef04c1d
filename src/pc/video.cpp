#include "pc/video.h"

#include "pc/machine.h"
#include "pc/port_bus.h"

// Placeholder adapter: the full VESA/VGA model replaces this file.

namespace pc {

Video::Video(Machine& machine) : machine_(machine) {
    vram_.assign(static_cast<size_t>(machine_.profile().videoMemoryKb) * 1024 + kWindowBytes, 0);
}

void Video::Install(PortBus&) {}

void Video::Reset() {}

void Video::Int10(Regs& r) { r.ax = kVesaFailed; }

uint8_t Video::ReadPort(uint16_t) { return 0xFF; }

void Video::WritePort(uint16_t, uint8_t) {}

uint8_t* Video::WriteWindow() { return vram_.data(); }

const uint8_t* Video::ReadWindow() { return vram_.data(); }

uint16_t Video::Width() const { return 640; }

uint16_t Video::Height() const { return 480; }

uint32_t Video::RefreshMilliHz() const { return 60000; }

void Video::Render(std::vector<uint8_t>& indices) const { indices.clear(); }

void Video::TextWrite(std::string_view) {}

}  // namespace pc
