#pragma once
// The register block of a software interrupt as the program fills it. Segment:offset pairs
// (ES:BX, ES:DI, DS:DX) are flat host pointers here: the emulated PC has no segments, only
// far memory handed out by its DOS.

#include <cstdint>

namespace pc {

struct Regs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    void* ptr = nullptr;  // the far pointer of the call (ES:BX, ES:DI or DS:DX)
    bool carry = false;   // set on return when the service failed

    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void SetBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void SetBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void SetCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    void SetCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void SetDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    void SetDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
};

}  // namespace pc
