// The transparent put of a sprite that lies wholly in one bank takes a shorter path than one
// over a split row. Both must draw what one row copy per opaque run draws, with the same
// window calls, whatever bank is mapped before and whatever the window granularity.

#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "image_fixture.h"

namespace {

using gfxtest::ImageTest;

// The transparent put, plainly: one row copy per opaque run.
void PlainPutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& sprite) {
    SelectFrame(frame, sprite);
    uint32_t o = uint32_t{frame} * sprite.FrameRows * sprite.Width;
    uint16_t cx = x, cy = y;
    for (uint16_t i = 0; i < sprite.RunCount && cy < y + sprite.Height; ++i) {
        const uint8_t length = sprite.Runs[2 * i];
        if (sprite.Runs[2 * i + 1] != kRunTransparent) {
            PutRow(cx, cy, sprite.Pixels + o, length);
        }
        o += length;
        cx = static_cast<uint16_t>(cx + length);
        if (cx >= x + sprite.Width) {
            ++cy;
            cx = x;
        }
    }
}

struct PutSpriteBankTest : ImageTest {
    ImageBuffer sprite;

    // A 36 x 40 sprite of two frames: a ring with a hole (several runs per row) in frame 0,
    // nothing opaque in frame 1.
    void MakeSprite() {
        // The run table of an earlier machine's sprite is gone with that machine.
        sprite = ImageBuffer{};
        sprite.Width = 36;
        sprite.FrameRows = sprite.Height = 40;
        sprite.FrameCount = 2;
        sprite.Pixels = static_cast<uint8_t*>(pc::FarMalloc(36 * 40 * 2));
        ASSERT_NE(sprite.Pixels, nullptr);
        for (uint16_t y = 0; y < 40; ++y) {
            for (uint16_t x = 0; x < 36; ++x) {
                const int dx = 2 * x - 35, dy = 2 * y - 39;
                const int d = dx * dx + dy * dy;
                sprite.Pixels[y * 36 + x] =
                    d < 36 * 36 && d > 10 * 10 ? static_cast<uint8_t>(20 + (x + 3 * y) % 200) : 0;
                sprite.Pixels[36 * 40 + y * 36 + x] = 0;
            }
        }
    }
};

TEST_F(PutSpriteBankTest, MatchesRowCopiesPerRunWithTheSameWindowCalls) {
    struct Place {
        uint16_t x, y;
        uint8_t frame, height, mappedBank;
    };
    // In bank 0 with bank 0 or bank 3 mapped, wholly in bank 2 and in bank 4, at the right
    // edge of the screen, with the top row on the split of row 204 and the bottom row on
    // the split of row 102, cut to 9 rows, and with nothing opaque.
    const Place places[] = {{10, 10, 0, 40, 0},   {10, 10, 0, 40, 3},   {200, 210, 0, 40, 0},
                            {500, 420, 0, 40, 2}, {604, 300, 0, 40, 0}, {490, 204, 0, 40, 1},
                            {100, 63, 0, 40, 0},  {300, 150, 0, 9, 0},  {300, 250, 1, 40, 0}};
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{}, std::vector<std::string>{"vesa-gran=4"}}) {
        BootIn(settings);
        MakeSprite();
        const auto prepare = [this](uint8_t mappedBank) {
            PaintPattern(0, 0, 640, 480);
            WriteBank = static_cast<uint8_t>(mappedBank * BankStep);
            SelectWriteWindow();
            machine->video().ClearWindowCallLog();
        };
        for (const Place& p : places) {
            SCOPED_TRACE(testing::Message() << (settings.empty() ? "64 KB" : "4 KB") << " at "
                                            << p.x << "," << p.y << " frame " << int{p.frame});
            sprite.Height = p.height;
            prepare(p.mappedBank);
            PlainPutSprite(p.frame, p.x, p.y, sprite);
            const auto want = Snapshot();
            const auto wantCalls = Calls();
            const uint8_t wantBank = WriteBank;
            prepare(p.mappedBank);
            PutSprite(p.frame, p.x, p.y, sprite);
            EXPECT_EQ(Snapshot(), want);
            EXPECT_EQ(Calls(), wantCalls);
            EXPECT_EQ(WriteBank, wantBank);
        }
    }
}

}  // namespace
