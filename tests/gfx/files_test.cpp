// The library's files: the failure table with each message and kind, the round trips of
// screen dumps, sprites, palettes, fonts and rectangles, writers that cut old tails, and
// damaged image files read without harm.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "gfx/diamond.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "gfx/virtual_screen.h"
#include "gfx/zoom.h"

namespace gfxtest {
namespace {

constexpr char kDir[] = "adir";  // a directory: no file of that name can be opened
// No case writes a file of this name, so opening it to read fails.
constexpr char kNone[] = "none.pix";

// One call that must fail, with the box it has to show. The result counts only for kBoxError: a
// fatal box ends the call before it returns. The calls return several types, so they are widened
// to int32_t.
struct Failing {
    const char* name;
    std::function<int32_t()> call;
    const char* message;
    uint8_t kind;
    int32_t result;
};

// Eats the far heap down to about bytes left.
void LeaveHeap(uint32_t bytes) {
    // Large blocks first, for speed, then small ones to come close to the target. The margins of
    // 4096 and 64 are larger than the blocks, so the heap is not eaten below the target by a last
    // step. The blocks are not given back: whatever needs memory next has to boot first.
    while (pc::FarCoreLeft() > bytes + 4096) {
        pc::FarMalloc(4000);
    }
    while (pc::FarCoreLeft() > bytes + 64) {
        pc::FarMalloc(16);
    }
}

// A box is recognised by its picture. Each case runs the failing call over a known screen, keeps
// the screen seen while the box waits for its key, then boots again and lets ShowMessageBox draw
// the expected text and kind over the same screen. The two have to match in every pixel.
TEST_F(FileTest, EveryFailureShowsItsMessageOfItsKindAndClosesItsFiles) {
    // Static, so that the calls below can use it without capturing it; the loop sets it up afresh
    // for each case.
    static ImageBuffer buffer;
    const Failing cases[] = {
        {"SaveScreenFile", [] { return SaveScreenFile(kDir); }, "Bitmap file not created...",
         kBoxError, -1},
        {"SaveSprite", [] { return SaveSprite(DiscIcon, kDir); }, "Bitmap file not created...",
         kBoxError, -1},
        {"LoadScreenFile", [] { return LoadScreenFile(kNone); }, "Bitmap file not found...",
         kBoxError, -1},
        {"LoadRectFile", [] { return LoadRectFile(0, 0, kNone); }, "Bitmap file not found...",
         kBoxError, -1},
        {"ImageFileWidth", [] { return ImageFileWidth(kNone); }, "Bitmap file not found...",
         kBoxError, 0},
        {"ImageFileHeight", [] { return ImageFileHeight(kNone); }, "Bitmap file not found...",
         kBoxError, 0},
        {"ImageFileFrames", [] { return static_cast<int32_t>(ImageFileFrames(kNone)); },
         "Bitmap file not found...", kBoxError, 0},
        {"LoadSpritePlus", [] { return LoadSpritePlus(1, buffer, kNone); },
         "Bitmap file not found...", kBoxError, -1},
        {"LoadSpriteNum", [] { return LoadSpriteNum(1, buffer, kNone); },
         "Bitmap file not found...", kBoxError, -1},
        {"ShowImageFile",
         [] {
             return ShowImageFile(0, 0, 0, Rect{0, 0, 8, 8}, kNone);
         },
         "Bitmap file not found...", kBoxError, -1},
        {"LoadVirtualRectFile", [] { return LoadVirtualRectFile(0, 0, kNone); },
         "Bitmap file not found...", kBoxError, -1},
        {"SaveRectFile", [] { return SaveRectFile(0, 0, 4, 4, kDir); }, "Bitmap file not saved...",
         kBoxError, -1},
        {"SaveVirtualRectFile", [] { return SaveVirtualRectFile(0, 0, 4, 4, kDir); },
         "Bitmap file not saved...", kBoxError, -1},
        {"LoadFont", [] { return LoadFont(kNone); }, "Font file Not found...", kBoxError, -1},
        {"SavePalette", [] { return SavePalette(kDir); }, "Palette file not saved...", kBoxError,
         -1},
        {"LoadPalette", [] { return LoadPalette(kNone); }, "Palette file not found...", kBoxError,
         -1},
        {"PcxToPix without the PCX", [] { return PcxToPix("none.pcx", "out.pix"); },
         "PCX file not found...", kBoxError, -1},
        {"PcxToPix into a directory", [] { return PcxToPix("good.pcx", kDir); },
         "PIX file not created...", kBoxError, -3},
        {"ShowPcx of too long lines",
         [] {
             return ShowPcx(Rect{0, 0, 8, 8}, "long.pcx");
         },
         "Too big PCX file...", kBoxError, -3},
        {"GrabDiamond beyond the frames",
         [] {
             // The loop gives the buffer one 8 x 8 frame, so frame 1 is the first it lacks.
             // GrabDiamond has no result to pass on, hence the 0.
             GrabDiamond(1, 100, 100, buffer);
             return 0;
         },
         "Not enough planes...", kBoxError, 0},
        {"LoadSpritePlus of 256 rows", [] { return LoadSpritePlus(0, buffer, "tall.pix"); },
         "Sprite DY size too big", kBoxFatal, 0},
        {"LoadSpriteNum of 256 rows", [] { return LoadSpriteNum(1, buffer, "tall.pix"); },
         "Sprite DY size too big", kBoxFatal, 0},
        {"LoadSpritePlus without memory",
         [] {
             // One 255 x 255 frame takes 65,025 bytes, so 60,000 are too few even before the extra
             // frame is added.
             LeaveHeap(60000);
             return LoadSpritePlus(1, buffer, "big.pix");
         },
         "No memory to LoadSpritePlus", kBoxFatal, 0},
        {"LoadSpriteNum without memory",
         [] {
             LeaveHeap(60000);
             return LoadSpriteNum(2, buffer, "big.pix");
         },
         "No memory to LoadSpriteNum", kBoxFatal, 0},
        {"PcxInfo without memory",
         [] {
             LeaveHeap(0);
             return PcxInfo("good.pcx");
         },
         "No memory to PCX header", kBoxFatal, 0},
        {"ShowPcx without memory",
         [] {
             // Leaves enough that the heap is not empty, but less than the line buffer asks for,
             // so it is this request that fails.
             LeaveHeap(20000);
             return ShowPcx(Rect{0, 0, 8, 8}, "good.pcx");
         },
         "No memory on TMP_PCX buffer", kBoxFatal, 0},
        {"GetDiamond without memory",
         [] {
             LeaveHeap(0);
             // A diamond of size 200 needs 200 * 200 = 40,000 bytes, while at most 64 are left.
             GetDiamond(100, 100, 200, buffer);
             return 0;
         },
         "No memory to buffer", kBoxFatal, 0},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new machine: an earlier one may have eaten the heap or been ended by a
        // fatal box.
        BootIn({});
        // Gives the writers a name that exists but cannot be opened as a file.
        std::filesystem::create_directory(dir / kDir);
        WriteFile("good.pcx", MakePcx({}));
        PcxPicture longLines;
        // Only the stored line length is out of range; the picture itself stays 8 pixels wide and
        // one row high.
        longLines.lineBytes = 30002;
        longLines.height = 1;
        WriteFile("long.pcx", MakePcx(longLines));
        // 256 rows are one more than a byte can count, which is where the sprite loaders stop with
        // their fatal box.
        WriteFile("tall.pix", MakePix(2, 256, 1));
        WriteFile("big.pix", MakePix(255, 255, 1));
        // A pointer from the last case belongs to the heap of the machine before this boot, so the
        // record is emptied rather than released.
        buffer = ImageBuffer{};
        buffer.Width = buffer.FrameRows = buffer.Height = 8;
        buffer.FrameCount = 1;
        PaintPattern(0, 0, 640, 480);
        const std::vector<uint8_t> before = Snapshot();
        int32_t result = 0;
        // BoxOf puts the screen back to before, queues the key that closes the box, and returns
        // the screen as it was at the first keyboard poll. If a fatal box ends the call, the
        // assignment does not happen and result stays 0.
        const std::vector<uint8_t> shown = BoxOf(before, [&] { result = c.call(); });
        ASSERT_FALSE(shown.empty()) << "no box waited for a key";
        // Counted before the next boot, while the machine that ran the call is still there.
        EXPECT_EQ(OpenFiles(), 0u);
        if (c.kind == kBoxError) {
            EXPECT_EQ(result, c.result);
        }
        // The expected box is drawn on a new machine, so that nothing the failing call did, such
        // as using up the heap, can affect it.
        BootIn({});
        PaintPattern(0, 0, 640, 480);
        EXPECT_TRUE(shown == ExpectedBox(before, c.message, c.kind)) << c.message;
    }
}

TEST_F(FileTest, AWriteThatFailsOnAFullDiskShowsTheWritersBox) {
    // The disk takes 40 bytes: every header fits, no writer's body does.
    static ImageBuffer sprite;
    const Failing cases[] = {
        {"SaveScreenFile", [] { return SaveScreenFile("a.bin"); }, "Bitmap file not created...",
         kBoxError, -1},
        {"SaveSprite", [] { return SaveSprite(sprite, "a.bin"); }, "Bitmap file not created...",
         kBoxError, -1},
        {"SaveRectFile", [] { return SaveRectFile(0, 0, 100, 100, "a.bin"); },
         "Bitmap file not saved...", kBoxError, -1},
        {"SaveVirtualRectFile", [] { return SaveVirtualRectFile(0, 0, 100, 100, "a.bin"); },
         "Bitmap file not saved...", kBoxError, -1},
        {"SavePalette", [] { return SavePalette("a.bin"); }, "Palette file not saved...", kBoxError,
         -1},
        {"PcxToPix", [] { return PcxToPix("wide.pcx", "a.bin"); }, "PIX file not created...",
         kBoxError, -3},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        BootIn({"disk-free=40"});
        // The default 8 x 4 picture would convert to 4 + 32 = 36 bytes and fit on the disk; 64 x
        // 16 makes 1,028 and does not.
        PcxPicture wide;
        wide.width = 64;
        wide.height = 16;
        WriteFile("wide.pcx", MakePcx(wide));
        sprite = ImageBuffer{};
        // Made after the boot, since its block comes from the heap of that machine. Two frames of
        // 36 x 40 are 2,880 bytes, far more than the 40 that are free.
        ReMakeSprite(2, 0, 0, 36, 40, sprite);
        PaintPattern(0, 0, 640, 480);
        const std::vector<uint8_t> before = Snapshot();
        int32_t result = 0;
        const std::vector<uint8_t> shown = BoxOf(before, [&] { result = c.call(); });
        ASSERT_FALSE(shown.empty()) << "no box waited for a key";
        // Every case here is of the error kind, so the call returns and its result can be checked
        // without looking at the kind.
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(OpenFiles(), 0u);
        BootIn({});
        PaintPattern(0, 0, 640, 480);
        // As with the other failures, the box is compared with one drawn on a new machine, this
        // time with room on its disk.
        EXPECT_TRUE(shown == ExpectedBox(before, c.message, c.kind)) << c.message;
    }
}

TEST_F(FileTest, SpriteFileWithoutAWholeFrameGetsNoBlock) {
    // A header of 20 x 20 and 100 bytes: less than one frame.
    std::vector<uint8_t> file = MakePix(20, 20, 0);
    file.resize(104, 5);
    WriteFile("short.pix", file);
    PaintPattern(0, 0, 640, 480);
    const std::vector<uint8_t> before = Snapshot();
    // The free heap before any load: each round must come back to this figure, whether or not a
    // block was made.
    const uint32_t heap = pc::FarCoreLeft();
    const std::function<int16_t(ImageBuffer&)> loads[] = {
        [](ImageBuffer& b) { return LoadSprite(b, "short.pix"); },
        [](ImageBuffer& b) { return LoadSpriteNum(0, b, "short.pix"); },
    };
    for (const auto& load : loads) {
        ImageBuffer b;
        // The load counts as a success with no frames, not as an error, so no box waits for a key.
        ASSERT_EQ(load(b), 0);
        EXPECT_EQ(b.FrameCount, 0);
        EXPECT_EQ(b.Pixels, nullptr);
        // With no block behind the record, each of these puts has to return without drawing.
        PutFrame(0, 10, 10, b);
        PutEdgeZoom(10, 10, b);
        PutSprite(0, 10, 10, b);
        EXPECT_TRUE(Snapshot() == before) << "nothing to draw";
        FreeImage(b);
        EXPECT_EQ(pc::FarCoreLeft(), heap);
    }
    // A block that is there is released also when the record counts no frames.
    ImageBuffer empty;
    // Zero frames of 8 x 8: FreeImage has to go by the block, not by the frame count, for the heap
    // to come back to its figure.
    ReMakeSprite(0, 0, 0, 8, 8, empty);
    FreeImage(empty);
    EXPECT_EQ(pc::FarCoreLeft(), heap);
}

TEST_F(FileTest, FramesBeyondTheFirst64KAreDrawnFromTheirOwnBytes) {
    // Three frames of 200 x 200: frame 2 starts at byte 80,000. Each frame's pixels differ
    // from those of the others at every position, and from those 65,536 bytes before.
    std::vector<uint8_t> file = MakePix(200, 200, 3, 1);
    for (uint32_t k = 0; k < 120000; ++k) {
        const uint32_t f = k / 40000;
        const uint32_t r = k % 40000 / 200;
        // Frame 2 begins with 1 + 142 = 143. An offset cut to 16 bits would turn byte 80,000 into
        // 14,464, which is row 72, column 64 of frame 0 and holds 30. The values run from 1 to
        // 251, so no pixel is transparent.
        file[4 + k] = static_cast<uint8_t>(1 + (f * 71 + r * 3 + k % 200) % 251);
    }
    WriteFile("three.pix", file);
    ImageBuffer b;
    ASSERT_EQ(LoadSprite(b, "three.pix"), 0);
    ASSERT_EQ(b.FrameCount, 3);
    // Shared by the three puts, which differ only in where the frame lands; at maps a frame column
    // and row to the pixel drawn there.
    const auto expectFrame2 = [&](const char* put, const std::function<uint8_t(int, int)>& at) {
        SCOPED_TRACE(put);
        // Checks every 7th row and every 3rd column, enough to meet the start and later parts of
        // the frame without comparing all 40,000 pixels.
        for (int r = 0; r < 200; r += 7) {
            for (int c = 0; c < 200; c += 3) {
                ASSERT_EQ(at(c, r), file[4 + 80000 + r * 200 + c]) << c << "," << r;
            }
        }
    };
    // Cleared before each put, so the picture of the one before cannot pass for this one.
    ClearScreen(0);
    PutFrame(2, 100, 50, b);
    expectFrame2("PutFrame", [this](int c, int r) { return At(100 + c, 50 + r); });
    ClearScreen(0);
    PutSprite(2, 300, 200, b);
    // Colour 0 is transparent and the screen is 0 there too.
    expectFrame2("PutSprite", [this](int c, int r) { return At(300 + c, 200 + r); });
    AllocVirtualScreen(0, 0);
    // The frame is 200 x 200 and the virtual screen 256 x 200, so it fits uncut at 0, 0.
    VirtualPutFrame(2, 0, 0, b);
    expectFrame2("VirtualPutFrame",
                 [](int c, int r) { return VirtualScreen[static_cast<size_t>(r) * 256 + c]; });
    FreeVirtualScreen();
    FreeImage(b);
}

TEST_F(FileTest, SpriteRoundTripKeepsSizesFramesAndPixels) {
    ImageBuffer sprite;
    ReMakeSprite(10, 0, 0, 36, 40, sprite);
    for (uint16_t k = 0; k < 14400; ++k) {
        // The second term shifts the sequence every 251 bytes, so frames and rows do not simply
        // repeat each other.
        sprite.Pixels[k] = static_cast<uint8_t>(k * 7 + k / 251);
    }
    ASSERT_EQ(SaveSprite(sprite, "disc.pix"), 0);
    const std::vector<uint8_t> file = ReadFile("disc.pix");
    // Ten frames of 36 * 40 = 1,440 bytes after a 4-byte header.
    ASSERT_EQ(file.size(), 14404u);
    // Width and height are stored as 16-bit values, low byte first. The number of frames is not
    // stored.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4),
              (std::vector<uint8_t>{36, 0, 40, 0}));
    EXPECT_EQ(std::memcmp(file.data() + 4, sprite.Pixels, 14400), 0);
    EXPECT_EQ(ImageFileWidth("disc.pix"), 36);
    EXPECT_EQ(ImageFileHeight("disc.pix"), 40);
    // Worked out from the length: 14,400 bytes of body divided by 1,440 per frame.
    EXPECT_EQ(ImageFileFrames("disc.pix"), 10u);

    ImageBuffer loaded;
    // Makes room for two frames more than the file holds, 10 + 2 = 12. Only the ten that were read
    // are compared.
    ASSERT_EQ(LoadSpritePlus(2, loaded, "disc.pix"), 0);
    EXPECT_EQ(loaded.FrameCount, 12);
    EXPECT_EQ(loaded.Width, 36);
    EXPECT_EQ(loaded.FrameRows, 40);
    EXPECT_EQ(loaded.Height, 40);
    EXPECT_EQ(loaded.RunCount, 0);
    EXPECT_EQ(std::memcmp(loaded.Pixels, sprite.Pixels, 14400), 0);
    FreeImage(loaded);
    // Asks for exactly three frames, so the rest of the file is left unread.
    ASSERT_EQ(LoadSpriteNum(3, loaded, "disc.pix"), 0);
    EXPECT_EQ(loaded.FrameCount, 3);
    EXPECT_EQ(std::memcmp(loaded.Pixels, sprite.Pixels, 3 * 1440), 0);
    FreeImage(loaded);
    FreeImage(sprite);
    EXPECT_EQ(OpenFiles(), 0u);
}

TEST_F(FileTest, LargeSpriteGetsABlockForAllItsFrames) {
    // 255 x 255 x 2 is 130,050 bytes: more than a 16-bit size holds.
    WriteFile("large.pix", MakePix(255, 255, 2, 9));
    ImageBuffer loaded;
    ASSERT_EQ(LoadSpritePlus(0, loaded, "large.pix"), 0);
    EXPECT_EQ(loaded.FrameCount, 2);
    EXPECT_EQ(loaded.Pixels[130049], static_cast<uint8_t>(9 + 130049));
    FreeImage(loaded);
    // Room for three frames is made though the file ends after two; the load succeeds and the two
    // that are there arrive whole.
    ASSERT_EQ(LoadSpriteNum(3, loaded, "large.pix"), 0) << "a third frame the file lacks";
    EXPECT_EQ(loaded.Pixels[130049], static_cast<uint8_t>(9 + 130049));
    FreeImage(loaded);
}

TEST_F(FileTest, WritersLeaveNoTailOfALongerOldFile) {
    // Longer than anything written below, the largest being the screen dump of 307,204 bytes. A
    // writer that did not cut the file would leave it at 400,000.
    const std::vector<uint8_t> old(400000, 0xEE);
    ImageBuffer sprite;
    ReMakeSprite(2, 0, 0, 6, 5, sprite);
    AllocVirtualScreen(0, 0);
    struct Writer {
        const char* name;
        std::function<int16_t()> write;
        size_t size;
    };
    // Image files are a 4-byte header and one byte for each pixel: the rectangle is 4 + 7 * 3 =
    // 25, the sprite 4 + 2 * 6 * 5 = 64. The palette has no header, just 256 * 3 bytes.
    const Writer writers[] = {
        {"screen dump", [] { return SaveScreenFile("old.bin"); }, 307204},
        {"rectangle", [] { return SaveRectFile(10, 10, 7, 3, "old.bin"); }, 25},
        {"sprite", [&sprite] { return SaveSprite(sprite, "old.bin"); }, 64},
        {"virtual rectangle", [] { return SaveVirtualRectFile(1, 2, 3, 4, "old.bin"); }, 16},
        {"palette", [] { return SavePalette("old.bin"); }, 768},
        {"converted PCX", [] { return PcxToPix("good.pcx", "old.bin"); }, 4 + 8 * 4},
    };
    WriteFile("good.pcx", MakePcx({}));
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // Laid down again for each writer, as the one before has left a short file.
        WriteFile("old.bin", old);
        ASSERT_EQ(w.write(), 0);
        EXPECT_EQ(ReadFile("old.bin").size(), w.size);
    }
    // Looks at what the last writer left, so the converted PCX has to stay last in the table: its
    // 32 bytes of body are one 8 x 4 frame.
    EXPECT_EQ(ImageFileFrames("old.bin"), 1u);
    FreeVirtualScreen();
    FreeImage(sprite);
}

TEST_F(FileTest, ScreenDumpRoundTripInEachMode) {
    struct Mode {
        const char* name;
        uint16_t mode;
        uint16_t width;
        uint16_t height;
        size_t bytes;
    };
    const Mode modes[] = {{"640 x 480", kModeVesa640x480, 640, 480, 307204},
                          {"640 x 400", kModeVesa640x400, 640, 400, 256004},
                          {"320 x 200", kModeVga320, 320, 200, 64004}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        BootIn({"vesa-modes=101,100,13"});
        // The 320 x 200 mode is set through the video interrupt and its sizes by hand; the row
        // tables come last, because they are built from those sizes.
        if (m.mode == kModeVga320) {
            pc::Regs r;
            r.ax = kModeVga320;
            machine->video().Int10(r);
            ScreenWidth = 320;
            ScreenHeight = 200;
            BankCount = 1;
            BuildRowTables();
        } else {
            EnterVesaMode(m.mode);
        }
        const size_t screenBytes = size_t{m.width} * m.height;
        std::vector<uint8_t> picture(screenBytes);
        for (size_t k = 0; k < screenBytes; ++k) {
            // The second term moves the sequence on every 640 bytes, so a row written in the wrong
            // place is noticed.
            picture[k] = static_cast<uint8_t>(k * 31 + k / 640);
        }
        for (uint16_t y = 0; y < m.height; ++y) {
            PutRow(0, y, picture.data() + size_t{y} * m.width, m.width);
        }
        ASSERT_EQ(SaveScreenFile("screen.pix"), 0);
        const std::vector<uint8_t> file = ReadFile("screen.pix");
        ASSERT_EQ(file.size(), m.bytes);
        // The dump carries the size of the mode it was taken in, low byte first.
        EXPECT_EQ(file[0] | file[1] << 8, m.width);
        EXPECT_EQ(file[2] | file[3] << 8, m.height);
        EXPECT_EQ(std::memcmp(file.data() + 4, picture.data(), screenBytes), 0);
        DrawColor = 0;
        // Wiped before loading, so that the picture still on the screen cannot make the comparison
        // pass.
        ClearScreen(0);
        ScreenDirty = 0;
        ASSERT_EQ(LoadScreenFile("screen.pix"), 0);
        EXPECT_EQ(ScreenDirty, 1);
        // Rows follow each other without gaps in these modes, so video memory can be compared with
        // the picture as one block.
        EXPECT_EQ(std::memcmp(Vram().data(), picture.data(), screenBytes), 0);
        EXPECT_EQ(OpenFiles(), 0u);
    }
}

TEST_F(FileTest, DumpOfAnotherModeFillsWhatItHolds) {
    std::vector<uint8_t> small = MakePix(320, 200, 1, 3);
    WriteFile("small.pix", small);
    PaintPattern(0, 0, 640, 480);
    const auto before = Snapshot();
    ASSERT_EQ(LoadScreenFile("small.pix"), 0);
    const auto after = Snapshot();
    // The dump is laid down as one run of bytes, not as a 320-wide picture: 64,000 bytes fill the
    // first 100 rows of 640, and what lies below stays as it was.
    EXPECT_EQ(std::memcmp(after.data(), small.data() + 4, 64000), 0);
    EXPECT_TRUE(std::equal(after.begin() + 64000, after.end(), before.begin() + 64000));
}

TEST_F(FileTest, RectangleRoundTripAcrossABankSplit) {
    // Row 102 is split at column 256.
    PaintPattern(200, 98, 120, 9);
    ASSERT_EQ(SaveRectFile(200, 98, 120, 9, "rect.pix"), 0);
    const auto file = ReadFile("rect.pix");
    ASSERT_EQ(file.size(), 4u + 120 * 9);
    // Row 102 is the fifth of the rectangle and column 260 its 61st, just right of the split, so
    // this byte comes from the second bank.
    EXPECT_EQ(file[4 + 4 * 120 + 60], Pattern(260, 102));
    ASSERT_EQ(LoadRectFile(10, 300, "rect.pix"), 0);
    for (uint16_t r = 0; r < 9; ++r) {
        for (uint16_t c = 0; c < 120; ++c) {
            ASSERT_EQ(At(10 + c, 300 + r), Pattern(200 + c, 98 + r)) << r << "," << c;
        }
    }
}

TEST_F(FileTest, RectanglesOffTheScreenAreCutAtItsEdges) {
    WriteFile("wide.pix", MakePix(50, 30, 1, 5));
    PaintPattern(0, 0, 640, 480);
    const auto before = Snapshot();
    // Only 20 columns and 10 rows of the 50 x 30 picture fit.
    ASSERT_EQ(LoadRectFile(620, 470, "wide.pix"), 0);
    for (uint16_t y = 0; y < 480; ++y) {
        for (uint16_t x = 0; x < 640; ++x) {
            // The pixels inside still count 50 to a row: 620, 471 holds 5 + 50 = 55, so the hidden
            // 30 columns of each row have to be skipped in the file.
            const bool inside = x >= 620 && y >= 470;
            const uint8_t want =
                inside ? static_cast<uint8_t>(5 + (y - 470) * 50 + (x - 620)) : before[y * 640 + x];
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
    // Ten columns and five rows of this rectangle are on the screen, yet the file keeps the full
    // 20 x 10 size.
    ASSERT_EQ(SaveRectFile(630, 475, 20, 10, "edge.pix"), 0);
    const auto file = ReadFile("edge.pix");
    ASSERT_EQ(file.size(), 4u + 200);
    EXPECT_EQ(file[4 + 0], At(630, 475));
    EXPECT_EQ(file[4 + 15], 0) << "a pixel right of the screen";
    EXPECT_EQ(file[4 + 20 * 7], 0) << "a row below the screen";
}

TEST_F(FileTest, DamagedImageFilesAreReadWithoutHarm) {
    // A file and what the three size readers must say about it: header bytes that are missing read
    // as 0, and only whole frames count.
    struct Damaged {
        const char* name;
        std::vector<uint8_t> file;
        uint16_t width;
        uint16_t height;
        uint32_t frames;
    };
    std::vector<uint8_t> truncated = MakePix(10, 10, 2);
    // 150 of the 200 body bytes are left, one and a half frames of 10 x 10.
    truncated.resize(4 + 150);
    const Damaged cases[] = {
        {"empty", {}, 0, 0, 0},
        {"one byte", {7}, 7, 0, 0},
        {"header cut", {4, 0, 3}, 4, 3, 0},
        {"W 0", {0, 0, 9, 0, 1, 2, 3}, 0, 9, 0},
        {"H 0", {9, 0, 0, 0, 1, 2, 3}, 9, 0, 0},
        {"frame and a half", truncated, 10, 10, 1},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("bad.pix", c.file);
        EXPECT_EQ(ImageFileWidth("bad.pix"), c.width);
        EXPECT_EQ(ImageFileHeight("bad.pix"), c.height);
        EXPECT_EQ(ImageFileFrames("bad.pix"), c.frames);
        ImageBuffer loaded;
        // One extra frame is asked for and counted even where the file has none or a side of 0, so
        // the count is one more than the file's.
        ASSERT_EQ(LoadSpritePlus(1, loaded, "bad.pix"), 0);
        EXPECT_EQ(loaded.FrameCount, c.frames + 1);
        FreeImage(loaded);
        ASSERT_EQ(LoadSpriteNum(2, loaded, "bad.pix"), 0);
        FreeImage(loaded);
        EXPECT_EQ(LoadRectFile(100, 100, "bad.pix"), 0);
        // Start column, start row and frame number all lie outside these files, and the call still
        // has to report success.
        EXPECT_EQ(ShowImageFile(700, 700, 3, Rect{100, 100, 20, 20}, "bad.pix"), 0);
        EXPECT_EQ(OpenFiles(), 0u);
    }
    // The cut frame leaves the rest of the rectangle as it was.
    PaintPattern(300, 300, 10, 10);
    // Leaves 55 bytes, five and a half rows, so the last row of the rectangle is out of reach and
    // keeps the pattern.
    truncated.resize(4 + 55);
    WriteFile("bad.pix", truncated);
    ASSERT_EQ(LoadRectFile(300, 300, "bad.pix"), 0);
    EXPECT_EQ(At(309, 309), Pattern(309, 309));
    EXPECT_EQ(At(300, 300), 1);
}

// Random headers and lengths through every reader of image files, for the sanitizers to
// watch: nothing is read or written outside a buffer, the screen or the virtual screen.
TEST_F(FileTest, RandomImageFilesAreReadWithoutHarm) {
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    std::mt19937 random(12);
    AllocVirtualScreen(0, 0);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        // One width in three, on average, is any 16-bit number; the others stay near the screen's
        // width, where cutting at the edges matters.
        const auto w = static_cast<uint16_t>(random() % 3 == 0 ? random() : random() % 700);
        const auto h = static_cast<uint16_t>(random() % 256);
        // About a third of the files have 0 to 5 bytes, so the header itself is often cut short.
        const size_t length = random() % 3 == 0 ? random() % 6 : 4 + random() % 20000;
        std::vector<uint8_t> file(length, static_cast<uint8_t>(random()));
        const uint8_t header[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                   static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
        // The second condition keeps the header inside files shorter than 4 bytes.
        for (size_t k = 0; k < 4 && k < length; ++k) {
            file[k] = header[k];
        }
        WriteFile("r.pix", file);
        const auto x = static_cast<uint16_t>(random() % 700);
        const auto y = static_cast<uint16_t>(random() % 520);
        ImageBuffer loaded;
        // Extra frames only where the heap holds them (else the fatal box ends it).
        const bool room = uint32_t{w} * h * 3 < 200000;
        // With no extra frames the block holds just the whole frames of the file, which has at
        // most 19,999 bytes of body.
        ASSERT_EQ(LoadSpritePlus(static_cast<uint8_t>(room ? random() % 3 : 0), loaded, "r.pix"),
                  0);
        FreeImage(loaded);
        LoadRectFile(x, y, "r.pix");
        ShowImageFile(static_cast<uint16_t>(random() % 800), static_cast<uint16_t>(random() % 300),
                      static_cast<uint8_t>(random() % 4),
                      Rect{x, y, static_cast<uint16_t>(random() % 700),
                           static_cast<uint16_t>(random() % 500)},
                      "r.pix");
        LoadVirtualRectFile(static_cast<uint16_t>(random() % 300),
                            static_cast<uint16_t>(random() % 220), "r.pix");
        // The results of these calls do not matter here; they only have to stay inside their
        // buffers, whatever the bytes.
        LoadScreenFile("r.pix");
        LoadPalette("r.pix");
        LoadFont("r.pix");
        TextX = x;
        TextY = static_cast<uint16_t>(y % 460);
        // Draws with the font just loaded, whose sizes are random too. ResetFont then brings back
        // the built-in one for the next round.
        DrawCharOpaque(static_cast<uint8_t>(random()));
        ResetFont();
        ASSERT_EQ(OpenFiles(), 0u);
    }
    FreeVirtualScreen();
}

TEST_F(FileTest, ShowImageFileWindowsIntoAFrame) {
    // 20 x 12 pixels, 2 frames; pixel k of the body is 1 + k.
    WriteFile("pic.pix", MakePix(20, 12, 2));
    const auto pixel = [](uint16_t frame, uint16_t x, uint16_t y) {
        // A frame has 20 * 12 = 240 pixels. The value wraps at 256: the first pixel of frame 1 is
        // 241 and its 16th is 0.
        return static_cast<uint8_t>(1 + frame * 240 + y * 20 + x);
    };
    struct View {
        const char* name;
        uint16_t px;
        uint16_t py;
        uint16_t firstX;  // the picture column and line shown first
        uint16_t firstY;
    };
    // A start beyond the picture moves back to 8 before its edge: column 25 of 20 becomes 12, row
    // 13 of 12 becomes 4. The rectangle is 16 x 10, so the second view shows 8 columns and fills
    // the other 8 with TextBackColor.
    const View views[] = {
        {"inside", 3, 2, 3, 2},
        {"x beyond W starts 8 before the edge", 25, 2, 12, 2},
        {"y beyond H starts 8 before the edge", 0, 13, 0, 4},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        TextBackColor = 250;
        // The rectangle crosses the bank split of row 102 at column 256.
        const Rect rect{250, 100, 16, 10};
        ASSERT_EQ(ShowImageFile(v.px, v.py, 1, rect, "pic.pix"), 0);
        for (uint16_t r = 0; r < rect.height; ++r) {
            for (uint16_t c = 0; c < rect.width; ++c) {
                // Picture pixels are expected as long as the start plus the offset stays inside 20
                // x 12; from there on the background.
                const bool inPicture = v.firstX + c < 20 && v.firstY + r < 12;
                const uint8_t want =
                    inPicture ? pixel(1, v.firstX + c, v.firstY + r) : TextBackColor;
                ASSERT_EQ(At(rect.x + c, rect.y + r), want) << r << "," << c;
            }
        }
    }
    // A picture narrower than 8 starts at 0, not at a wrapped column.
    WriteFile("narrow.pix", MakePix(5, 5, 1));
    ASSERT_EQ(ShowImageFile(9, 9, 0, Rect{10, 10, 5, 5}, "narrow.pix"), 0);
    EXPECT_EQ(At(10, 10), 1);
    // The picture fills the rectangle from its own corner: row 4, column 4 holds 1 + 4 * 5 + 4 =
    // 25.
    EXPECT_EQ(At(14, 14), 25);
}

TEST_F(FileTest, PaletteRoundTripLeavesTheDacAlone) {
    for (uint16_t i = 0; i < 768; ++i) {
        // Kept below 64, since the VGA palette takes 6 bits for each colour part.
        PaletteTable[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
    }
    const std::vector<uint8_t> saved(PaletteTable, PaletteTable + 768);
    ASSERT_EQ(SavePalette("colours.pal"), 0);
    EXPECT_EQ(ReadFile("colours.pal"), saved);
    // Emptied so that the comparison after loading cannot pass on the old contents.
    std::memset(PaletteTable, 0, 768);
    const auto dac = machine->video().Dac();
    ASSERT_EQ(LoadPalette("colours.pal"), 0);
    EXPECT_EQ(std::vector<uint8_t>(PaletteTable, PaletteTable + 768), saved);
    // Loading fills the table in memory only; the colours on the screen must not change with it.
    EXPECT_EQ(machine->video().Dac(), dac);
}

TEST_F(FileTest, FontFileReplacesTheFontAndCountsEveryLoad) {
    // The file is the glyph width, the height, then the rows of all glyphs. The built-in font is
    // kept in this form, to be loaded again further down.
    std::vector<uint8_t> font = {GlyphWidth, FontHeight};
    font.insert(font.end(), FontRows, FontRows + kFontRowBytes);
    const std::vector<uint8_t> builtIn = font;
    font[0] = 6;
    font[1] = 10;
    // Glyphs follow each other at the height the file gives, so with 10 rows 'A', code 65, starts
    // at byte 650 after the two sizes.
    font[2 + 65 * 10] = 0xFF;  // the first row of 'A' in the 10-row layout
    WriteFile("font.fnt", font);
    // A successful load returns the number of loads so far, not 0.
    ASSERT_EQ(LoadFont("font.fnt"), 1);
    EXPECT_EQ(GlyphWidth, 6);
    EXPECT_EQ(FontHeight, 10);
    EXPECT_EQ(FontRows[650], 0xFF);
    // The missing file brings up a message box, which would wait for a key. The failed load
    // returns -1 but is counted, so the next success gives 3.
    Keys().Push(' ');
    EXPECT_EQ(LoadFont("none.fnt"), -1);
    EXPECT_EQ(FontLoads, 2);
    WriteFile("font.fnt", builtIn);
    EXPECT_EQ(LoadFont("font.fnt"), 3);
    EXPECT_EQ(std::memcmp(FontRows, builtIn.data() + 2, kFontRowBytes), 0);
    // Sizes a hostile file gives never take text outside the glyph table.
    font[0] = 255;
    font[1] = 255;
    WriteFile("font.fnt", font);
    LoadFont("font.fnt");
    TextX = 0;
    TextY = 0;
    // With 255 rows to a glyph, code 255 would start at byte 65,025, which puts these draws as far
    // out as the sizes can.
    DrawChar(255);
    DrawCharOpaque(254);
    EXPECT_EQ(OpenFiles(), 0u);
}

TEST_F(FileTest, VirtualRectanglesRoundTripAndStayInTheBlock) {
    AllocVirtualScreen(0, 0);
    for (uint32_t k = 0; k < kVirtualScreenBytes; ++k) {
        VirtualScreen[k] = static_cast<uint8_t>(k * 3 + k / 256);
    }
    // A copy from before any load, to tell changed bytes from those that must stay.
    const std::vector<uint8_t> block(VirtualScreen, VirtualScreen + kVirtualScreenBytes);
    ASSERT_EQ(SaveVirtualRectFile(250, 196, 10, 6, "v.pix"), 0);
    const auto file = ReadFile("v.pix");
    ASSERT_EQ(file.size(), 4u + 60);
    EXPECT_EQ(file[4], block[250 + 256 * 196]);
    EXPECT_EQ(file[4 + 5], block[255 + 256 * 196]);
    EXPECT_EQ(file[4 + 6], 0) << "right of the picture";
    EXPECT_EQ(file[4 + 40], 0) << "below the picture";
    WriteFile("p.pix", MakePix(10, 6, 1, 100));
    ASSERT_EQ(LoadVirtualRectFile(250, 196, "p.pix"), 0);
    for (uint16_t r = 0; r < 6; ++r) {
        for (uint16_t c = 0; c < 10; ++c) {
            const uint32_t x = 250 + c;
            const uint32_t y = 196 + r;
            // The file keeps its 10 bytes to a row even where the last four are not shown, so the
            // expected value counts all ten.
            if (x < 256 && y < 200) {
                EXPECT_EQ(VirtualScreen[x + 256 * y], static_cast<uint8_t>(100 + r * 10 + c));
            }
        }
    }
    // Column 6 of the first row would land here if the copy ran on past column 255.
    EXPECT_EQ(VirtualScreen[0 + 256 * 197], block[256 * 197]) << "no wrap into the next row";
    FreeVirtualScreen();
}

}  // namespace
}  // namespace gfxtest
