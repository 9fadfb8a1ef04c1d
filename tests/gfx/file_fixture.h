#pragma once
// The image fixture with what the file tests share: a watch on the message box the library
// shows when it waits for its key, a count of the files left open, and PCX files made by
// hand.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/files.h"
#include "gfx/message.h"
#include "gfx/pcx.h"
#include "image_fixture.h"
#include "pc/host_link.h"

namespace gfxtest {

// The screen at the first keyboard poll: the moment a message box waits for its key.
class BoxWatch : public pc::HostLink {
  public:
    void InputPoll(pc::Machine& machine) override {
        if (seen.empty()) {
            const auto vram = machine.video().Vram();
            seen.assign(vram.begin(), vram.begin() + 640 * 480);
        }
    }
    std::vector<uint8_t> seen;
};

// A 256-colour PCX: width x height pixels of pixel(x, y), lines of lineBytes (the picture's
// width when 0), the palette entry i = (i, 255 - i, i / 2) unless given.
struct PcxPicture {
    uint16_t width = 8;
    uint16_t height = 4;
    uint16_t xMin = 0;
    uint16_t yMin = 0;
    uint16_t lineBytes = 0;
    std::function<uint8_t(uint16_t, uint16_t)> pixel = [](uint16_t x, uint16_t y) {
        return static_cast<uint8_t>(x * 3 + y * 17 + 1);
    };
    bool palette = true;
};

inline std::vector<uint8_t> MakePcx(const PcxPicture& s) {
    std::vector<uint8_t> f(128, 0);
    const uint16_t lineBytes = s.lineBytes != 0 ? s.lineBytes : s.width;
    const auto put16 = [&f](size_t at, uint16_t v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    put16(4, s.xMin);
    put16(6, s.yMin);
    put16(8, static_cast<uint16_t>(s.xMin + s.width - 1));
    put16(10, static_cast<uint16_t>(s.yMin + s.height - 1));
    f[65] = 1;
    put16(66, lineBytes);
    // Runs of equal pixels, each as a count byte; a single pixel above 191 is a run of one.
    std::vector<uint8_t> line(lineBytes);
    for (uint16_t y = 0; y < s.height; ++y) {
        for (uint16_t x = 0; x < lineBytes; ++x) {
            line[x] = x < s.width ? s.pixel(x, y) : 0;
        }
        for (uint16_t x = 0; x < lineBytes;) {
            uint16_t n = 1;
            while (x + n < lineBytes && n < 63 && line[x + n] == line[x]) {
                ++n;
            }
            if (n > 1 || line[x] > 191) {
                f.push_back(static_cast<uint8_t>(0xC0 | n));
            }
            f.push_back(line[x]);
            x = static_cast<uint16_t>(x + n);
        }
    }
    if (s.palette) {
        f.push_back(12);
        for (uint16_t i = 0; i < 256; ++i) {
            f.push_back(static_cast<uint8_t>(i));
            f.push_back(static_cast<uint8_t>(255 - i));
            f.push_back(static_cast<uint8_t>(i / 2));
        }
    }
    return f;
}

// An image file of frames x h rows of w bytes, pixel k of the body = seed + k.
inline std::vector<uint8_t> MakePix(uint16_t w, uint16_t h, uint32_t frames, uint8_t seed = 1) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
    const uint32_t n = uint32_t{w} * h * frames;
    for (uint32_t k = 0; k < n; ++k) {
        f.push_back(static_cast<uint8_t>(seed + k));
    }
    return f;
}

struct FileTest : ImageTest {
    BoxWatch watch;

    void SetUp() override {
        ImageTest::SetUp();
        ScreenRect = Rect{0, 0, 640, 480};
        ResetFileState();
        ResetPcxState();
    }
    void TearDown() override {
        if (machine) {
            machine->SetHost(nullptr);
        }
        ImageTest::TearDown();
    }

    size_t OpenFiles() { return machine->dos().OpenFileCount(); }

    // The screen as it was when f's message box waited for its key, with the screen before
    // f as given; empty when no box waited. A fatal box ends f, which is caught.
    std::vector<uint8_t> BoxOf(const std::vector<uint8_t>& before, const std::function<void()>& f) {
        Restore(before);
        watch.seen.clear();
        machine->SetHost(&watch);
        Keys().Push(' ');
        ExitCodeOf(f);
        machine->SetHost(nullptr);
        while (Keys().HasKey()) {
            Keys().Take(0);
        }
        return watch.seen;
    }
    std::vector<uint8_t> ExpectedBox(const std::vector<uint8_t>& before, const char* text,
                                     uint8_t kind) {
        return BoxOf(before, [text, kind] { ShowMessageBox(text, kind); });
    }
    void Restore(const std::vector<uint8_t>& screen) {
        for (uint16_t y = 0; y < 480; ++y) {
            PutRow(0, y, screen.data() + y * 640, 640);
        }
    }
};

}  // namespace gfxtest
