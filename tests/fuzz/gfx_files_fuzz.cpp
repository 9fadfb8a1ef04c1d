// The library's image files, screen dumps, font files and palette files: the input is one
// byte that picks the reader (its top bit: no file at all), the reader's arguments (x, y,
// frame, and a count for the sprite loaders), then the file.
// What the reader loaded is then used the way a program uses it.

#include <cstddef>
#include <cstdint>

#include "fuzz_pc.h"
#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/files.h"
#include "gfx/sprite.h"
#include "gfx/text.h"

namespace {

constexpr const char* kFile = "input.pix";

void LoadAndPutSprite(uint8_t extra, uint16_t x, uint16_t y, uint8_t how) {
    ImageBuffer sprite;
    int16_t loaded = 0;
    switch (how % 3) {
        case 0:
            loaded = LoadSprite(sprite, kFile);
            break;
        case 1:
            loaded = LoadSpritePlus(extra, sprite, kFile);
            break;
        default:
            loaded = LoadSpriteNum(extra, sprite, kFile);
            break;
    }
    // Any frame number, also one the buffer lacks (or a buffer of no frames): the puts
    // refuse what the buffer does not hold.
    if (loaded >= 0) {
        PutFrame(extra, x, y, sprite);
        PutSprite(extra, x, y, sprite);
    }
    FreeRuns(sprite);
    FreeImage(sprite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FakePc pc;
    pc.Fresh();
    fuzz::Bytes in(data, size);
    const uint8_t pick = in.U8();
    const uint16_t x = in.U16();
    const uint16_t y = in.U16();
    const uint8_t frame = in.U8();
    const uint8_t extra = in.U8();
    if ((pick & 0x80) != 0) {
        pc.RemoveFile(kFile);
    } else {
        pc.WriteFile(kFile, in.Rest(), in.RestSize());
    }
    pc.Run([&] {
        switch (pick & 0x07) {
            case 0:
                LoadScreenFile(kFile);
                break;
            case 1:
                LoadRectFile(static_cast<uint16_t>(x % 640), static_cast<uint16_t>(y % 480), kFile);
                break;
            case 2:
                ImageFileWidth(kFile);
                ImageFileHeight(kFile);
                ImageFileFrames(kFile);
                break;
            case 3:
                LoadAndPutSprite(extra, static_cast<uint16_t>(x % 700),
                                 static_cast<uint16_t>(y % 500), frame);
                break;
            case 4:
                ShowImageFile(
                    x, y, frame,
                    Rect{static_cast<uint16_t>(frame % 64), static_cast<uint16_t>(x % 64),
                         static_cast<uint16_t>(1 + y % 640), static_cast<uint16_t>(1 + x % 480)},
                    kFile);
                break;
            case 5:
                AllocVirtualScreen(0, 0);
                LoadVirtualRectFile(static_cast<uint16_t>(x % 300), static_cast<uint16_t>(y % 240),
                                    kFile);
                ShowVirtualScreen();
                FreeVirtualScreen();
                break;
            case 6:
                if (LoadFont(kFile) >= 0) {
                    DrawColor = 15;
                    PrintAt(10, 10, "%s", "The quick brown fox 0123456789 \xDB\xB0\xFF");
                }
                break;
            default:
                LoadPalette(kFile);
                break;
        }
    });
    return 0;
}
