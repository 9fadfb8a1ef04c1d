// PCX pictures: the input is one byte that picks the reader, a view and a rectangle, then the
// file. Every reader starts with the header check; the decoders draw onto the screen or write
// an image file, which is then read back as one.

#include <cstddef>
#include <cstdint>

#include "fuzz_pc.h"
#include "gfx/files.h"
#include "gfx/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FakePc pc;
    pc.Fresh();
    fuzz::Bytes in(data, size);
    const uint8_t pick = in.U8();
    PcxViewX = in.U16();
    PcxViewY = in.U16();
    const Rect rect{static_cast<uint16_t>(in.U16() % 640), static_cast<uint16_t>(in.U16() % 480),
                    static_cast<uint16_t>(in.U16() % 641), static_cast<uint16_t>(in.U16() % 481)};
    pc.WriteFile("input.pcx", in.Rest(), in.RestSize());
    pc.Run([&] {
        switch (pick % 4) {
            case 0:
                PcxInfo("input.pcx");
                break;
            case 1:
                ShowPcx(rect, "input.pcx");
                break;
            case 2:
                LoadPcx("input.pcx");
                break;
            default:
                if (PcxToPix("input.pcx", "output.pix") >= 0) {
                    ShowImageFile(0, 0, 0, Rect{0, 0, 640, 480}, "output.pix");
                }
                break;
        }
    });
    return 0;
}
