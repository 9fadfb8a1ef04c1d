#include "gfx/vfx.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "gfx/data/artwork.h"
#include "image_fixture.h"

namespace {

using gfxtest::ImageTest;

constexpr char kName[] = "pic.vfx";
constexpr uint16_t kX = 10, kY = 20;
constexpr uint8_t kSentinel = 77;

// A VFX file: header, palette, command data. declared overrides the data length field.
std::vector<uint8_t> Vfx(uint16_t width, uint16_t height, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>& data, int32_t declared = -1) {
    const auto length = static_cast<uint16_t>(declared < 0 ? data.size() : declared);
    std::vector<uint8_t> file = {static_cast<uint8_t>(width),
                                 static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(height),
                                 static_cast<uint8_t>(height >> 8),
                                 static_cast<uint8_t>(length),
                                 static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(palette.size() / 3)};
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

struct VfxTest : ImageTest {
    // The screen around the picture holds a colour the decoder never writes.
    void Frame(uint16_t width, uint16_t height) {
        DrawColor = kSentinel;
        FillBox(kX - 1, kY - 1, width + 2, height + 2);
    }
    int16_t Load(const std::vector<uint8_t>& file) {
        WriteFile(kName, file);
        const uint32_t heap = pc::FarCoreLeft();
        const int16_t result = LoadVfx(kX, kY, kName);
        EXPECT_EQ(pc::FarCoreLeft(), heap) << "the data buffer is released";
        return result;
    }
};

TEST_F(VfxTest, RectangleRunAndSkipOfTheTwoByTwoExample) {
    Frame(2, 2);
    EXPECT_EQ(Load(Vfx(2, 2, {}, {0x41, 0x02, 0x07, 0xC1, 0x05, 0x00})), kVfxComplete);
    EXPECT_EQ(At(kX, kY), 7);
    EXPECT_EQ(At(kX, kY + 1), 7);
    EXPECT_EQ(At(kX + 1, kY), 5);
    EXPECT_EQ(At(kX + 1, kY + 1), 255);
    EXPECT_EQ(DrawColor, 5) << "left at the colour of the last command";
    EXPECT_EQ(At(kX + 2, kY), kSentinel);
    EXPECT_EQ(At(kX, kY + 2), kSentinel);
}

TEST_F(VfxTest, SingleEndByteLeavesTheUnpaintedGreyAndLoadsThePalette) {
    Frame(3, 2);
    EXPECT_EQ(Load(Vfx(3, 2, {}, {0x00})), kVfxComplete);
    for (uint16_t r = 0; r < 2; ++r) {
        for (uint16_t c = 0; c < 3; ++c) {
            EXPECT_EQ(At(kX + c, kY + r), 255);
        }
    }
    const auto& dac = machine->video().Dac();
    EXPECT_EQ(dac[765], 6);
    EXPECT_EQ(dac[766], 6);
    EXPECT_EQ(dac[767], 6);
    EXPECT_EQ(dac[3 * 40 + 1], kDefaultPalette[3 * 40 + 1]);
}

TEST_F(VfxTest, SixteenEntriesReplaceOnlyTheStartOfThePalette) {
    std::vector<uint8_t> palette;
    for (uint8_t i = 0; i < 16; ++i) {
        palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(20 + i),
                                       static_cast<uint8_t>(63 - i)});
    }
    VfxLoadsPalette = 0;
    const auto dacBefore = machine->video().Dac();
    EXPECT_EQ(Load(Vfx(1, 1, palette, {0x00})), kVfxComplete);
    EXPECT_EQ(std::memcmp(PaletteTable, palette.data(), palette.size()), 0);
    EXPECT_EQ(std::memcmp(PaletteTable + 48, kDefaultPalette + 48, 3 * 239), 0);
    EXPECT_EQ(PaletteTable[765], 6);
    EXPECT_EQ(machine->video().Dac(), dacBefore) << "the caller fades the picture in itself";
}

TEST_F(VfxTest, MissingFileShowsTheErrorBoxAndTouchesNothing) {
    Keys().Push(' ');
    const uint32_t heap = pc::FarCoreLeft();
    const auto palette = std::vector<uint8_t>(PaletteTable, PaletteTable + kPaletteBytes);
    EXPECT_EQ(LoadVfx(kX, kY, "none.vfx"), kVfxNotFound);
    EXPECT_EQ(Keys().Pending(), 0u) << "the error box waited for its key";
    EXPECT_EQ(pc::FarCoreLeft(), heap);
    EXPECT_EQ(std::vector<uint8_t>(PaletteTable, PaletteTable + kPaletteBytes), palette);
}

// Damaged and unusual streams on a 2 x 2 picture at (kX, kY): nothing is painted outside the
// picture, and the result tells whether the end command was reached.
struct BadStream {
    const char* name;
    std::vector<uint8_t> file;
    int16_t result;
    uint8_t pixels[4];  // (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
    size_t boxes;       // error boxes shown
};

TEST_F(VfxTest, DamagedStreamsStayInsideThePicture) {
    const BadStream cases[] = {
        {"run past the right edge", Vfx(2, 2, {}, {0xC5, 3, 0x00}), 1, {3, 3, 255, 255}, 0},
        {"rectangle past the bottom ends the walk",
         Vfx(2, 2, {}, {0x42, 9, 4, 0x00}),
         0,
         {4, 4, 4, 4},
         0},
        {"invalid command is reported and skipped",
         Vfx(2, 2, {}, {0x80, 0xC2, 9, 0x00}),
         1,
         {9, 9, 255, 255},
         1},
        {"two invalid commands",
         Vfx(2, 2, {}, {0xBF, 0x81, 0x01, 6, 0x00}),
         1,
         {6, 255, 255, 255},
         2},
        {"rectangle without its colour", Vfx(2, 2, {}, {0x41, 2}), 0, {255, 255, 255, 255}, 0},
        {"literals run out of data", Vfx(2, 2, {}, {0x03, 1, 2}), 0, {1, 2, 255, 255}, 0},
        {"literals past the last pixel",
         Vfx(2, 2, {}, {0x05, 1, 2, 3, 4, 5, 0x00}),
         0,
         {1, 2, 3, 4},
         0},
        {"file shorter than its data length",
         Vfx(2, 2, {}, {0xC2, 8, 0x00}, 100),
         1,
         {8, 8, 255, 255},
         0},
        {"no end command", Vfx(2, 2, {}, {0xC2, 8}), 0, {8, 8, 255, 255}, 0},
    };
    for (const BadStream& c : cases) {
        SCOPED_TRACE(c.name);
        Frame(2, 2);
        for (size_t k = 0; k < c.boxes; ++k) {
            Keys().Push(' ');
        }
        EXPECT_EQ(Load(c.file), c.result);
        EXPECT_EQ(Keys().Pending(), 0u);
        EXPECT_EQ(At(kX, kY), c.pixels[0]);
        EXPECT_EQ(At(kX + 1, kY), c.pixels[1]);
        EXPECT_EQ(At(kX, kY + 1), c.pixels[2]);
        EXPECT_EQ(At(kX + 1, kY + 1), c.pixels[3]);
        for (uint16_t c2 = 0; c2 < 4; ++c2) {
            EXPECT_EQ(At(kX - 1 + c2, kY - 1), kSentinel);
            EXPECT_EQ(At(kX - 1 + c2, kY + 2), kSentinel);
        }
        EXPECT_EQ(At(kX - 1, kY), kSentinel);
        EXPECT_EQ(At(kX + 2, kY), kSentinel);
        EXPECT_EQ(At(kX + 2, kY + 1), kSentinel);
    }
}

TEST_F(VfxTest, RandomStreamsNeverPaintOutsideThePicture) {
    // A 7 x 5 picture over the split of row 409 at column 384, clear of the error box.
    constexpr uint16_t x = 380, y = 406, w = 7, h = 5;
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        DrawColor = kSentinel;
        FillBox(x - 2, y - 2, w + 4, h + 4);
        std::vector<uint8_t> data(random() % 120);
        for (uint8_t& byte : data) {
            byte = static_cast<uint8_t>(random());
        }
        for (size_t k = 0; k < data.size(); ++k) {
            Keys().Push(' ');  // enough for an error box per byte
        }
        WriteFile(kName, Vfx(w, h, {}, data, static_cast<int32_t>(random() % 140)));
        const int16_t result = LoadVfx(x, y, kName);
        EXPECT_TRUE(result == kVfxComplete || result == kVfxIncomplete);
        for (uint16_t r = 0; r < h + 4; ++r) {
            for (uint16_t c = 0; c < w + 4; ++c) {
                const bool inside = c >= 2 && c < w + 2 && r >= 2 && r < h + 2;
                if (!inside) {
                    ASSERT_EQ(At(x - 2 + c, y - 2 + r), kSentinel) << round;
                }
            }
        }
        while (Keys().HasKey()) {
            pc::GetCh();
        }
    }
}

// A picture that does not fit on the screen is decoded off the screen and only its visible part
// is put: its rows keep their length, and what the stream paints beyond the edge still counts
// as painted.
TEST_F(VfxTest, PicturesPastTheScreenEdgeShowTheirVisiblePart) {
    // Literals 1 to 8 fill two rows of 4. In twoRows a rectangle of colour 7 covers columns 2
    // and 3 of both rows, and row 1 takes literals 5 and 6 before it. The 4 x 3 picture leaves
    // its last pixel unpainted and so reaches its end byte.
    const std::vector<uint8_t> twoRows = {0x02, 1, 2, 0x42, 2, 7, 0x02, 5, 6, 0x00};
    const std::vector<uint8_t> literals = {0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x00};
    struct Case {
        const char* name;
        uint16_t x, y, height;
        std::vector<uint8_t> data;
        int16_t result;  // literals that fill the last pixel end the walk before the end byte
        std::vector<std::vector<uint8_t>> visible;  // rows of what the screen shows at x, y
    };
    const Case cases[] = {
        {"two columns past the right edge",
         638,
         100,
         2,
         literals,
         kVfxIncomplete,
         {{1, 2}, {5, 6}}},
        {"a rectangle past the right edge", 638, 100, 2, twoRows, kVfxIncomplete, {{1, 2}, {5, 6}}},
        {"one row past the bottom", 300, 479, 2, literals, kVfxIncomplete, {{1, 2, 3, 4}}},
        {"past both edges",
         637,
         478,
         3,
         {0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x00},
         kVfxComplete,
         {{1, 2, 3}, {5, 6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen(kSentinel);
        WriteFile(kName, Vfx(4, c.height, {}, c.data));
        const uint32_t heap = pc::FarCoreLeft();
        EXPECT_EQ(LoadVfx(c.x, c.y, kName), c.result);
        EXPECT_EQ(pc::FarCoreLeft(), heap) << "both buffers are released";
        for (size_t r = 0; r < c.visible.size(); ++r) {
            for (size_t col = 0; col < c.visible[r].size(); ++col) {
                EXPECT_EQ(At(static_cast<uint16_t>(c.x + col), static_cast<uint16_t>(c.y + r)),
                          c.visible[r][col])
                    << col << "," << r;
            }
        }
        EXPECT_EQ(At(c.x - 1, c.y), kSentinel);
        if (c.y > 0) {
            EXPECT_EQ(At(c.x, c.y - 1), kSentinel);
        }
    }
    // Wholly off the screen: decoded all the same, nothing drawn.
    ClearScreen(kSentinel);
    WriteFile(kName, Vfx(4, 2, {}, literals));
    EXPECT_EQ(LoadVfx(640, 0, kName), kVfxIncomplete);
    EXPECT_EQ(std::count(Vram().begin(), Vram().begin() + 640 * 480, kSentinel), 640 * 480);
}

TEST_F(VfxTest, NoMemoryForAPictureOffTheScreenIsFatal) {
    WriteFile(kName, Vfx(2000, 2000, {}, {0x00}));
    Keys().Push(' ');
    EXPECT_EQ(ExitCodeOf([] { LoadVfx(kX, kY, kName); }), 2);
}

TEST_F(VfxTest, TruncatedHeaderDrawsNothing) {
    Frame(2, 2);
    EXPECT_EQ(Load({2, 0, 2}), kVfxIncomplete);
    EXPECT_EQ(At(kX, kY), kSentinel);
}

TEST_F(VfxTest, DataBeyondTheBufferIsNotRead) {
    // 1,023 literal commands of 63 pixels fill 64,449 pixels of a 640 x 102 picture with 1
    // (65,472 bytes); 13 one-pixel runs follow, then a run of colour 3 in bytes 65,498-9,
    // which the buffer still holds, and one of colour 4 in bytes 65,500-1, which it does not.
    std::vector<uint8_t> data;
    for (int k = 0; k < 1023; ++k) {
        data.push_back(0x3F);
        data.insert(data.end(), 63, 1);
    }
    for (int k = 0; k < 13; ++k) {
        data.insert(data.end(), {0xC1, 2});
    }
    data.insert(data.end(), {0xC1, 3, 0xC1, 4, 0x00});
    ASSERT_EQ(data.size(), 65503u);
    WriteFile(kName, Vfx(640, 102, {}, data));
    EXPECT_EQ(LoadVfx(0, 0, kName), kVfxIncomplete);
    EXPECT_EQ(At(461, 100), 2);
    EXPECT_EQ(At(462, 100), 3);
    EXPECT_EQ(At(463, 100), 255);
}

TEST_F(VfxTest, NoMemoryForTheBufferIsFatal) {
    BootIn({"heap=20000"});
    WriteFile(kName, Vfx(1, 1, {}, {0x00}));
    Keys().Push(' ');
    EXPECT_EQ(ExitCodeOf([] { LoadVfx(kX, kY, kName); }), 2);
}

}  // namespace
