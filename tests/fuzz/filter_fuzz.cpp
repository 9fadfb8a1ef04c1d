// The smoothing filter's file. The first byte says what the file is: 'N' the rest of the
// input alone, 'C' a table made for the palette in use cut after the rest of the input
// written over its start, anything else that table whole with the input written over its
// start (so that the sample check passes unless the input reaches row 50). A file that fails
// the check makes the library rebuild the table, which is slow; the two letters keep that
// rare. The second byte gives the size of a picture made of the input, which the loaded table
// then smooths.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_pc.h"
#include "gfx/filter.h"
#include "gfx/sprite.h"

namespace {

constexpr const char* kFile = "input.ovl";

// The table the library itself builds for the default palette, made once.
const std::vector<uint8_t>& GoodTable(fuzz::FakePc& pc) {
    static const std::vector<uint8_t> table = [&pc] {
        pc.Fresh();
        pc.RemoveFile(kFile);
        FilterFileName = kFile;
        std::vector<uint8_t> bytes;
        pc.Run([&] {
            if (LoadSmoothFilter() == kFilterRebuilt) {
                bytes.assign(SmoothFilter.Filter1, SmoothFilter.Filter1 + kFilterBlockBytes);
                bytes.insert(bytes.end(), SmoothFilter.Filter2,
                             SmoothFilter.Filter2 + kFilterBlockBytes);
            }
        });
        FreeSmoothFilter();
        if (bytes.empty()) {
            fuzz::Finding("the filter cannot be built");
        }
        return bytes;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FakePc pc;
    const std::vector<uint8_t>& good = GoodTable(pc);
    pc.Fresh();
    SmoothFilter = SmoothFilterBlocks{};  // the blocks went with the machine's heap
    fuzz::Bytes in(data, size);
    const uint8_t kind = in.U8();
    const uint8_t how = in.U8();
    std::vector<uint8_t> file;
    if (kind != 'N') {
        file = good;
    }
    const size_t n = in.RestSize();
    if (file.size() < n || kind == 'C') {
        file.resize(n);
    }
    if (n > 0) {
        std::memcpy(file.data(), in.Rest(), n);
    }
    pc.WriteFile(kFile, file.data(), file.size());
    FilterFileName = kFile;

    // A picture of up to 16 x 8 pixels in two frames, its pixels taken from the input.
    ImageBuffer image;
    image.Width = static_cast<uint16_t>(1 + how % 16);
    image.FrameRows = static_cast<uint8_t>(1 + (how >> 4) % 8);
    image.Height = image.FrameRows;
    image.FrameCount = 2;
    const size_t pixels = size_t{image.Width} * image.FrameRows * image.FrameCount;
    image.Pixels = static_cast<uint8_t*>(pc::FarMalloc(static_cast<uint32_t>(pixels)));
    for (size_t k = 0; image.Pixels != nullptr && k < pixels; ++k) {
        image.Pixels[k] = n > 0 ? in.Rest()[k % n] : 0;
    }
    pc.Run([&] {
        LoadSmoothFilter();
        PutSmoothZoom(how >> 7, 100, 100, image);
    });
    FreeSmoothFilter();
    FreeImage(image);
    return 0;
}
