// VFX pictures: the input is the position to draw at (two 16-bit values) and whether the
// loader sets the palette, then the file.

#include <cstddef>
#include <cstdint>

#include "fuzz_pc.h"
#include "gfx/vfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FakePc pc;
    pc.Fresh();
    fuzz::Bytes in(data, size);
    const uint16_t x = in.U16();
    const uint16_t y = in.U16();
    VfxLoadsPalette = in.U8() & 1;
    pc.WriteFile("input.vfx", in.Rest(), in.RestSize());
    pc.Run([&] { LoadVfx(x, y, "input.vfx"); });
    return 0;
}
