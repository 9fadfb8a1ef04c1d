#include "gfx/blit.h"

#include <cstring>

#include "image_fixture.h"

namespace {

using gfxtest::ImageTest;

// Row 102 of 640 x 480 is split at column 256: rectangles placed over it exercise both banks.
constexpr uint16_t kSplitRow = 102;
constexpr uint16_t kSplitColumn = 256;

struct BlitTest : ImageTest {
    // An image owning a heap block of frames, pixel (frame, x, y) = Value(...).
    ImageBuffer Make(uint16_t width, uint8_t rows, uint8_t frames) {
        ImageBuffer image;
        image.Width = width;
        image.FrameRows = image.Height = rows;
        image.FrameCount = frames;
        image.Pixels = static_cast<uint8_t*>(pc::FarMalloc(uint32_t{width} * rows * frames));
        return image;
    }
    void Fill(ImageBuffer& image, uint8_t (*value)(uint8_t, uint16_t, uint16_t)) {
        for (uint8_t f = 0; f < image.FrameCount; ++f) {
            for (uint16_t y = 0; y < image.FrameRows; ++y) {
                for (uint16_t x = 0; x < image.Width; ++x) {
                    image.Pixels[(f * image.FrameRows + y) * image.Width + x] = value(f, x, y);
                }
            }
        }
    }
    uint8_t Pixel(const ImageBuffer& image, uint8_t f, uint16_t x, uint16_t y) {
        return image.Pixels[(f * image.FrameRows + y) * image.Width + x];
    }
};

TEST_F(BlitTest, PutFrameCopiesTheRowsOfTheNamedFrame) {
    ImageBuffer image = Make(36, 40, 3);
    Fill(image, [](uint8_t f, uint16_t x, uint16_t y) {
        return static_cast<uint8_t>(f * 80 + (x + y) % 80);
    });
    image.Height = 30;
    ClearScreen(0);
    ScreenDirty = 0;
    PutFrame(2, 240, 90, image);  // over the split of row 102
    EXPECT_EQ(image.X, 240);
    EXPECT_EQ(image.Y, 90);
    EXPECT_EQ(ScreenDirty, 1);
    for (uint16_t y = 0; y < 40; ++y) {
        for (uint16_t x = 0; x < 36; ++x) {
            ASSERT_EQ(At(240 + x, 90 + y), y < 30 ? Pixel(image, 2, x, y) : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(Pixel(image, 2, 0, 0), image.Pixels[2880]);
}

TEST_F(BlitTest, PutSpriteDrawsOnlyOpaquePixels) {
    struct Case {
        const char* name;
        uint8_t (*value)(uint8_t, uint16_t, uint16_t);
    };
    const Case cases[] = {
        {"rings",
         [](uint8_t, uint16_t x, uint16_t y) {
             return static_cast<uint8_t>((x * x + y * y) % 7 < 3 ? 0 : 100 + x);
         }},
        {"all transparent", [](uint8_t, uint16_t, uint16_t) { return uint8_t{0}; }},
        {"all opaque",
         [](uint8_t, uint16_t x, uint16_t y) { return static_cast<uint8_t>(1 + x + y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuffer sprite = Make(36, 40, 2);
        Fill(sprite, c.value);
        PaintPattern(230, 80, 40, 50);
        ScreenDirty = 0;
        PutSprite(1, 234, 85, sprite);
        EXPECT_EQ(sprite.X, 234);
        EXPECT_EQ(sprite.Y, 85);
        EXPECT_EQ(ScreenDirty, 1);
        EXPECT_EQ(sprite.CurrentFrame, 1);
        for (uint16_t y = 80; y < 130; ++y) {
            for (uint16_t x = 230; x < 270; ++x) {
                const bool inside = x >= 234 && x < 270 && y >= 85 && y < 125;
                const uint8_t p = inside ? Pixel(sprite, 1, x - 234, y - 85) : 0;
                ASSERT_EQ(At(x, y), p != 0 ? p : Pattern(x, y)) << x << "," << y;
            }
        }
    }
}

// The transparent put, plainly: one row copy per opaque run.
void PlainPutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& sprite) {
    SelectFrame(frame, sprite);
    uint32_t o = uint32_t{frame} * sprite.FrameRows * sprite.Width;
    uint16_t cx = x, cy = y;
    for (uint16_t i = 0; i < sprite.RunCount && cy < y + sprite.Height; ++i) {
        const uint8_t length = sprite.Runs[2 * i];
        if (sprite.Runs[2 * i + 1] != 0) {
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

TEST_F(BlitTest, PutSpriteMatchesRowCopiesPerRunWithTheSameWindowCalls) {
    ImageBuffer sprite = Make(300, 12, 2);
    Fill(sprite, [](uint8_t f, uint16_t x, uint16_t y) {
        // Runs of every length class, long opaque stretches cut at 252, empty rows.
        if (y == 3 + f) {
            return uint8_t{0};
        }
        return static_cast<uint8_t>((x * (y + 1)) % 23 < 4 + 3 * y ? 1 + (x + f) % 200 : 0);
    });
    struct Place {
        uint16_t x, y;
        uint8_t frame, height;
    };
    // Inside one bank, over the splits of rows 102 and 204, and with the bank changing from
    // row to row.
    const Place places[] = {
        {10, 10, 0, 12}, {100, 96, 1, 12}, {250, 200, 0, 12}, {300, 405, 1, 7}, {0, 60, 1, 1}};
    // Both versions start from the same screen with bank 0 mapped.
    const auto prepare = [this] {
        PaintPattern(0, 0, 640, 480);
        WriteBank = 0;
        SelectWriteWindow();
        machine->video().ClearWindowCallLog();
    };
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        sprite.Height = p.height;
        prepare();
        PlainPutSprite(p.frame, p.x, p.y, sprite);
        const auto want = Snapshot();
        const auto wantCalls = Calls();
        prepare();
        PutSprite(p.frame, p.x, p.y, sprite);
        EXPECT_EQ(Snapshot(), want);
        EXPECT_EQ(Calls(), wantCalls);
    }
}

TEST_F(BlitTest, ZoomedPutsRepeatPixelsAndRows) {
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "opaque");
        ImageBuffer image = Make(10, 5, 1);
        Fill(image, [](uint8_t, uint16_t x, uint16_t y) {
            return static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 10 * y + x);
        });
        ClearScreen(0);
        PaintPattern(240, 95, 30, 20);
        DrawColor = 42;
        (masked ? PutZoomedMasked : PutZoomed)(2, 2, 245, 98, image);  // rows 98 to 107
        EXPECT_EQ(DrawColor, 42);
        EXPECT_EQ(image.X, 245);
        for (uint16_t y = 95; y < 115; ++y) {
            for (uint16_t x = 240; x < 270; ++x) {
                const bool inside = x >= 245 && x < 265 && y >= 98 && y < 108;
                const uint8_t p = inside ? Pixel(image, 0, (x - 245) / 2, (y - 98) / 2) : 0;
                const uint8_t want = !inside || (masked && p == 0) ? Pattern(x, y) : p;
                ASSERT_EQ(At(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST_F(BlitTest, RestoreUnderPutsBackOnlyWhatStillShowsTheCursor) {
    // A 12 x 14 cursor over the split of row 102, with a box then drawn over its left half.
    const uint16_t x = 250, y = 95;
    ImageBuffer cursor = Make(12, 14, 1);
    Fill(cursor, [](uint8_t, uint16_t cx, uint16_t cy) {
        return static_cast<uint8_t>(cx <= cy ? 15 + cx : 0);
    });
    PaintPattern(240, 90, 30, 25);
    ImageBuffer saved = Make(12, 14, 1);
    for (uint16_t r = 0; r < 14; ++r) {
        GetRow(saved.Pixels + r * 12, x, static_cast<uint16_t>(y + r), 12);
    }
    PutSprite(0, x, y, cursor);
    DrawColor = 9;
    FillBox(x, y, 6, 14);
    RestoreUnder(x, y, cursor, saved);
    for (uint16_t r = 0; r < 14; ++r) {
        for (uint16_t c = 0; c < 12; ++c) {
            ASSERT_EQ(At(x + c, y + r), c < 6 ? 9 : Pattern(x + c, y + r)) << c << "," << r;
        }
    }

    // RefreshOver takes the box as the new background and draws the cursor over it.
    RefreshOver(x, y, cursor, saved);
    EXPECT_EQ(DrawColor, 9);
    for (uint16_t r = 0; r < 14; ++r) {
        for (uint16_t c = 0; c < 12; ++c) {
            const uint8_t shape = Pixel(cursor, 0, c, r);
            const uint8_t under = c < 6 ? 9 : Pattern(x + c, y + r);
            ASSERT_EQ(At(x + c, y + r), shape != 0 ? shape : under) << c << "," << r;
            if (shape != 0 && c < 6) {
                ASSERT_EQ(Pixel(saved, 0, c, r), 9);
            }
        }
    }
    RestoreUnder(x, y, cursor, saved);
    for (uint16_t r = 0; r < 14; ++r) {
        for (uint16_t c = 0; c < 12; ++c) {
            ASSERT_EQ(At(x + c, y + r), c < 6 ? 9 : Pattern(x + c, y + r)) << c << "," << r;
        }
    }
}

TEST_F(BlitTest, CopyBackwardMovesOverlappingBytesUp) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CopyBackward(bytes + 3, bytes, 5);
    const uint8_t want[8] = {1, 2, 3, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(bytes, want, 8), 0);
}

TEST_F(BlitTest, ImagePixelsAreAddressedByFrameRowAndColumn) {
    ImageBuffer image = Make(5, 3, 4);
    std::memset(image.Pixels, 0, 60);
    DrawColor = 33;
    ImagePutPixel(2, 4, 1, image);  // 4 + (1 + 3 x 2) x 5 = 39
    DrawColor = 44;
    ImagePutPixel(1, 2, image);
    EXPECT_EQ(image.Pixels[39], 33);
    EXPECT_EQ(image.Pixels[11], 44);
    EXPECT_EQ(ImageGetPixel(2, 4, 1, image), 33);
    EXPECT_EQ(ImageGetPixel(1, 2, image), 44);
}

TEST_F(BlitTest, VirtualScreenIsShownAtItsOrigin) {
    const uint32_t heap = pc::FarCoreLeft();
    AllocVirtualScreen(300, 150);
    ASSERT_NE(VirtualScreen, nullptr);
    for (uint32_t i = 0; i < kVirtualScreenBytes; ++i) {
        VirtualScreen[i] = static_cast<uint8_t>(i % 251);
    }
    ClearScreen(0);
    ShowVirtualScreen();
    EXPECT_EQ(At(300, 150), 0);
    EXPECT_EQ(At(301, 150), 1);
    EXPECT_EQ(At(300 + 255, 150 + 199), (199 * 256 + 255) % 251);
    EXPECT_EQ(At(300 + 256, 150), 0);
    EXPECT_EQ(At(300, 150 + 200), 0);
    FreeVirtualScreen();
    FreeVirtualScreen();
    EXPECT_EQ(pc::FarCoreLeft(), heap);
}

TEST_F(BlitTest, ReadCrtcReadsTheIndexedRegister) {
    pc::Out8(0x3D4, 0x0C);
    pc::Out8(0x3D5, 0x12);
    pc::Out8(0x3D4, 0x00);
    EXPECT_EQ(ReadCrtc(0x0C), 0x12);
    EXPECT_EQ(ReadCrtc(0x13), machine->video().Crtc(0x13));
}

}  // namespace
