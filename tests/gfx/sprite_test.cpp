/*
 * Checks sprite images in memory and on the emulated screen: run tables, frame edits, moves,
 * resizing, release and the disc icon's turning frames. A drawing test usually paints a computed
 * pattern, fills a sprite, lets InitSprite save the background and draw, steps with MoveSprite or
 * AnimateSprite, then erases, so the colours to expect can be worked out. The sprite's place is
 * kept in the background buffer's X and Y. The run table belongs to the current frame: changing
 * that frame releases it, and the next step builds it again. Error boxes take a key, so tests that
 * expect one push a space first.
 */
#include "gfx/sprite.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "image_fixture.h"

namespace {

using gfxtest::ImageTest;
using Runs = std::vector<std::pair<uint8_t, uint8_t>>;

// Builds its sprites from a formula, so a test can compare the screen with the sprite's own pixels
// and the pattern beneath them without a stored picture.
struct SpriteTest : ImageTest {
    // A sprite owning a heap block: a filled disc-like shape with transparent corners, each
    // frame in its own colours.
    ImageBuffer MakeSprite(uint16_t width, uint8_t rows, uint8_t frames) {
        // The returned struct carries the pointer to the heap block, so the caller takes the block
        // over and releases it with FreeImage.
        ImageBuffer sprite;
        ReMakeSprite(frames, 0, 0, width, rows, sprite);
        for (uint8_t f = 0; f < frames; ++f) {
            for (uint16_t y = 0; y < rows; ++y) {
                for (uint16_t x = 0; x < width; ++x) {
                    // Doubled distances from the centre keep the arithmetic whole: at width 36 the
                    // columns run from -35 to 35. With 40 rows a corner gives 35 * 35 + 39 * 39 =
                    // 2746, not below 36 * 36 = 1296, so it stays transparent.
                    const int dx = 2 * x - width + 1, dy = 2 * y - rows + 1;
                    const bool in = dx * dx + dy * dy < width * width;
                    // Opaque pixels cannot come out as 0, the transparent value. Frame 0 uses 20
                    // to 44, frame 1 uses 50 to 74 and frame 2 uses 80 to 104, so a wrong frame
                    // shows as a wrong colour.
                    sprite.Pixels[(f * rows + y) * width + x] =
                        in ? static_cast<uint8_t>(20 + f * 30 + (x + y) % 25) : 0;
                }
            }
        }
        return sprite;
    }
    Runs RunsOf(const ImageBuffer& sprite) {
        Runs runs;
        // The table is a flat byte array of RunCount pairs, a length and then a kind, so entry i
        // begins at byte 2 * i.
        for (uint16_t i = 0; i < sprite.RunCount; ++i) {
            runs.emplace_back(sprite.Runs[2 * i], sprite.Runs[2 * i + 1]);
        }
        return runs;
    }
    // What the screen must show: the pattern, with the first `visible` rows of the sprite's
    // current frame laid over it at (x, y).
    void ExpectSpriteOverPattern(const ImageBuffer& sprite, uint16_t x, uint16_t y, uint8_t visible,
                                 uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
        const uint8_t* frame = sprite.Pixels + FrameOffset(sprite.CurrentFrame, sprite);
        for (uint16_t sy = top; sy < top + height; ++sy) {
            for (uint16_t sx = left; sx < left + width; ++sx) {
                uint8_t want = Pattern(sx, sy);
                // A visible count of 0 leaves the sprite out altogether, which is how callers
                // check that an erase brought the bare pattern back.
                if (sx >= x && sx < x + sprite.Width && sy >= y && sy < y + visible) {
                    const uint8_t p = frame[(sy - y) * sprite.Width + (sx - x)];
                    want = p != 0 ? p : want;
                }
                // A failed assertion leaves this helper at the first wrong pixel, but the calling
                // test goes on.
                ASSERT_EQ(At(sx, sy), want) << sx << "," << sy;
            }
        }
    }
};

// The cases pin down the cutting rule for opaque runs: up to 253 pixels stay whole, and a longer
// run gives off pieces of 252 until the rest fits. 506 becomes 252, 252 and 2, since the 254 left
// after the first piece is still too long.
TEST_F(SpriteTest, RunTablesCutLongRowsAndEndEveryRow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> row;  // every row of the two-row frame
        Runs runs;                 // of one row
    };
    const auto opaque = [](size_t n) { return std::vector<uint8_t>(n, 5); };
    std::vector<uint8_t> mixed = opaque(255);
    mixed.push_back(0);
    const Case cases[] = {
        {"36 transparent", std::vector<uint8_t>(36, 0), {{36, 0}}},
        {"0 0 5 5 5 0", {0, 0, 5, 5, 5, 0}, {{2, 0}, {3, 4}, {1, 0}}},
        {"253 opaque", opaque(253), {{253, 4}}},
        {"254 opaque", opaque(254), {{252, 4}, {2, 4}}},
        {"300 opaque", opaque(300), {{252, 4}, {48, 4}}},
        {"506 opaque", opaque(506), {{252, 4}, {252, 4}, {2, 4}}},
        {"255 opaque then one transparent", mixed, {{252, 4}, {3, 4}, {1, 0}}},
        {"253 transparent", std::vector<uint8_t>(253, 0), {{253, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<uint16_t>(c.row.size());
        ImageBuffer sprite;
        ReMakeSprite(2, 0, 0, width, 2, sprite);
        // Frame 1 holds the row; frame 0 something else, to show the frame is chosen.
        std::memset(sprite.Pixels, 9, 2 * width);
        // With two rows to a frame, frame 1 begins at 2 * width and its second row at 3 * width.
        std::memcpy(sprite.Pixels + 2 * width, c.row.data(), width);
        std::memcpy(sprite.Pixels + 3 * width, c.row.data(), width);
        sprite.CurrentFrame = 1;
        Runs want = c.runs;
        // The list for one row is repeated because a run ends with its row, even when the next row
        // begins with the same kind: two rows of 36 transparent pixels give {36, 0} twice, not
        // {72, 0}.
        want.insert(want.end(), c.runs.begin(), c.runs.end());
        EXPECT_EQ(BuildRuns(sprite), want.size());
        EXPECT_EQ(RunsOf(sprite), want);
        FreeImage(sprite);
    }
}

TEST_F(SpriteTest, RunTableOverTheScratchLimitIsFatal) {
    // 255 alternating pixels give 255 runs a row; 21 rows give 5,355 runs, past 5,119.
    ImageBuffer sprite;
    ReMakeSprite(1, 0, 0, 255, 21, sprite);
    for (uint32_t i = 0; i < 255u * 21; ++i) {
        sprite.Pixels[i] = static_cast<uint8_t>((i % 255) % 2 == 0 ? 7 : 0);
    }
    // The key has to be waiting before the call, because nothing can press one while BuildRuns
    // reports the error.
    Keys().Push(' ');
    EXPECT_EQ(ExitCodeOf([&] { BuildRuns(sprite); }), 2);
}

// Values out of range are clamped, not refused: steps to 1 to 16, visible rows to 1 up to the
// image's FrameRows.
TEST_F(SpriteTest, StepAndVisibleRowsAreKeptInRange) {
    const std::pair<uint8_t, uint8_t> steps[] = {{0, 1}, {1, 1}, {3, 3}, {16, 16}, {20, 16}};
    for (const auto& [given, kept] : steps) {
        SetMoveStep(given);
        EXPECT_EQ(MoveStep, kept) << int{given};
    }
    ImageBuffer image;
    image.FrameRows = 40;
    const std::pair<uint8_t, uint8_t> rows[] = {{0, 1}, {1, 1}, {39, 39}, {40, 40}, {41, 40}};
    for (const auto& [given, kept] : rows) {
        SetVisibleRows(given, image);
        EXPECT_EQ(image.Height, kept) << int{given};
    }
}

TEST_F(SpriteTest, FrameNumbersOutsideTheBufferAreRefused) {
    ImageBuffer sprite = MakeSprite(36, 40, 3);
    BuildRuns(sprite);
    // A copy of all three frames, 36 * 40 = 1440 bytes each, so a stray write by a refused call is
    // seen in whichever frame it lands.
    const std::vector<uint8_t> before(sprite.Pixels, sprite.Pixels + 3 * 1440);
    for (int k = 0; k < 4; ++k) {
        Keys().Push(' ');
    }
    // Three frames make 0 to 2 the valid numbers. CopyFrame gets the bad number once in each frame
    // argument, as both need the check.
    CopyFrame(3, 0, sprite);
    CopyFrame(0, 3, sprite);
    ClearFrame(3, 1, sprite);
    GrabFrame(3, 0, 0, sprite);
    // Each refused call uses up one key, so a key left over means that a bad frame number was let
    // through.
    EXPECT_EQ(Keys().Pending(), 0u) << "four error boxes";
    EXPECT_EQ(std::vector<uint8_t>(sprite.Pixels, sprite.Pixels + 3 * 1440), before);
    EXPECT_GT(sprite.RunCount, 0);

    // A capture into another frame keeps the table of the current one; into the current
    // frame it releases it.
    PaintPattern(100, 100, 36, 40);
    GrabFrame(2, 100, 100, sprite);
    EXPECT_GT(sprite.RunCount, 0);
    // Byte 2 * 1440 + 1 is row 0, column 1 of frame 2, which was grabbed from screen column 101,
    // row 100.
    EXPECT_EQ(sprite.Pixels[2 * 1440 + 1], Pattern(101, 100));
    GrabFrame(0, 100, 100, sprite);
    EXPECT_EQ(sprite.RunCount, 0);
    // The table is built again so that clearing frame 1 has one to keep and clearing frame 0 has
    // one to release.
    BuildRuns(sprite);
    ClearFrame(1, 0, sprite);
    EXPECT_GT(sprite.RunCount, 0);
    ClearFrame(0, 0, sprite);
    EXPECT_EQ(sprite.RunCount, 0);
}

TEST_F(SpriteTest, StepsSlideTheSpriteOverItsBackground) {
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t x, y;
        uint16_t width;
        uint8_t rows, step;
    };
    // The rectangles lie over the split of row 102 at column 256.
    const Case cases[] = {
        {"right", kMoveRight, 100, 50, 36, 40, 3},
        {"right over the split", kMoveRight, 240, 80, 36, 40, 3},
        {"left over the split", kMoveLeft, 240, 80, 36, 40, 3},
        {"down over the split", kMoveDown, 240, 60, 36, 40, 3},
        {"up over the split", kMoveUp, 240, 100, 36, 40, 3},
        {"right by the whole width", kMoveRight, 240, 98, 8, 6, 8},
        {"down by the whole height", kMoveDown, 240, 90, 8, 6, 6},
        {"left past the width", kMoveLeft, 280, 98, 8, 6, 12},
        {"up past the height", kMoveUp, 240, 110, 8, 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The painted area covers columns 60 to 319 and rows 30 to 159, with the nine paths inside
        // it. The longest, left by 12 four times, goes from column 280 to 232.
        PaintPattern(60, 30, 260, 130);
        ImageBuffer sprite = MakeSprite(c.width, c.rows, 1);
        ImageBuffer background;
        SetMoveStep(c.step);
        InitSprite(c.x, c.y, sprite, background);
        ExpectSpriteOverPattern(sprite, c.x, c.y, c.rows, 60, 30, 260, 130);
        const int dx = c.code == kMoveRight ? c.step : c.code == kMoveLeft ? -c.step : 0;
        const int dy = c.code == kMoveDown ? c.step : c.code == kMoveUp ? -c.step : 0;
        for (int k = 1; k <= 4; ++k) {
            // Several steps in a row matter: what one step saves wrongly is put back on the screen
            // by a later one.
            ASSERT_EQ(MoveSprite(c.code, sprite, background), 0);
            const auto nx = static_cast<uint16_t>(c.x + k * dx);
            const auto ny = static_cast<uint16_t>(c.y + k * dy);
            EXPECT_EQ(background.X, nx);
            EXPECT_EQ(background.Y, ny);
            ExpectSpriteOverPattern(sprite, nx, ny, c.rows, 60, 30, 260, 130);
            // The saved background must hold the pattern under the new place, also where the
            // sprite itself stood a step before; sprite pixels caught in it would come back as a
            // trail. With a step of 8 at width 8 the two places just touch, and with a step of 12
            // a gap of 4 columns lies between them.
            for (uint16_t r = 0; r < c.rows; ++r) {
                for (uint16_t col = 0; col < c.width; ++col) {
                    ASSERT_EQ(background.Pixels[r * c.width + col], Pattern(nx + col, ny + r));
                }
            }
        }
        EXPECT_EQ(MoveSprite(kMoveErase, sprite, background), 0);
        ExpectSpriteOverPattern(sprite, 0, 0, 0, 60, 30, 260, 130);
        FreeImage(background);
        FreeImage(sprite);
    }
}

TEST_F(SpriteTest, MovesAreRefusedAtTheScreenEdges) {
    struct Case {
        uint8_t code;
        uint16_t x, y;
        uint8_t result;
        uint16_t newX, newY;
    };
    // A 36 x 40 sprite fits up to x = 604 and y = 440. With step 3, right from 601 reaches 604,
    // while 602 would reach 605 and is refused: the move's own code comes back and the place
    // stays. A sink from 438, whose top would go to 441, is refused like a move down.
    const Case cases[] = {
        {kMoveLeft, 2, 200, kMoveLeft, 2, 200},     {kMoveLeft, 3, 200, 0, 0, 200},
        {kMoveRight, 601, 200, 0, 604, 200},        {kMoveRight, 602, 200, kMoveRight, 602, 200},
        {kMoveUp, 300, 2, kMoveUp, 300, 2},         {kMoveUp, 300, 3, 0, 300, 0},
        {kMoveDown, 300, 437, 0, 300, 440},         {kMoveDown, 300, 438, kMoveDown, 300, 438},
        {kMoveSink, 300, 438, kMoveSink, 300, 438}, {kMoveRise, 300, 2, kMoveRise, 300, 2},
    };
    SetMoveStep(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.code} << " at " << c.x << "," << c.y);
        ClearScreen(0);
        ImageBuffer sprite = MakeSprite(36, 40, 1);
        ImageBuffer background;
        InitSprite(c.x, c.y, sprite, background);
        // With 10 of 40 rows shown there is room to rise, so the refusal has to come from the top
        // edge, as row 2 is less than one step away.
        if (c.code == kMoveRise) {
            sprite.Height = 10;
        }
        EXPECT_EQ(MoveSprite(c.code, sprite, background), c.result);
        EXPECT_EQ(background.X, c.newX);
        EXPECT_EQ(background.Y, c.newY);
        FreeImage(background);
        FreeImage(sprite);
    }
}

TEST_F(SpriteTest, SinkingAndRisingKeepTheLowerEdge) {
    PaintPattern(280, 180, 80, 110);
    ImageBuffer sprite = MakeSprite(36, 40, 1);
    ImageBuffer background;
    SetMoveStep(3);
    InitSprite(300, 200, sprite, background);
    const int edge = 200 + 40;
    // Each sink lowers the top by 3 and hides 3 rows, so 13 of them take the top from 200 to 239
    // and the height from 40 to 1.
    for (int k = 1; k <= 13; ++k) {
        ASSERT_EQ(MoveSprite(kMoveSink, sprite, background), 0) << k;
        EXPECT_EQ(sprite.Height, 40 - 3 * k);
        EXPECT_EQ(background.Y + sprite.Height, edge);
    }
    EXPECT_EQ(sprite.Height, 1);
    // One row is left, fewer than a step would hide, so the sink is refused and that row stays on
    // the screen.
    EXPECT_EQ(MoveSprite(kMoveSink, sprite, background), kMoveSink);
    ExpectSpriteOverPattern(sprite, 300, background.Y, 1, 280, 180, 80, 110);
    for (int k = 1; k <= 12; ++k) {
        ASSERT_EQ(MoveSprite(kMoveRise, sprite, background), 0) << k;
        EXPECT_EQ(background.Y + sprite.Height, edge);
    }
    EXPECT_EQ(sprite.Height, 37);
    // Twelve rises bring the height from 1 to 37. One more would make it the full 40, and that
    // step is refused.
    EXPECT_EQ(MoveSprite(kMoveRise, sprite, background), kMoveRise);
    ExpectSpriteOverPattern(sprite, 300, background.Y, 37, 280, 180, 80, 110);
}

TEST_F(SpriteTest, EraseAfterMovesLeavesTheScreenAsBefore) {
    PaintPattern(0, 0, 640, 480);
    const auto before = Snapshot();
    ImageBuffer sprite = MakeSprite(36, 40, 3);
    ImageBuffer background;
    SetMoveStep(5);
    RetraceWait = 1;  // every step waits for the display's retrace first, as in the CornerRun
    InitSprite(250, 70, sprite, background);
    // The path mixes moves with changes of height and ends at (245, 80) with 35 rows shown, across
    // the split of row 102, so the erase has to work from the shifted place and the reduced
    // height.
    const uint8_t codes[] = {kMoveDown, kMoveRight, kMoveSink, kMoveSink, kMoveUp,
                             kMoveRise, kMoveLeft,  kMoveDown, kMoveLeft};
    const uint64_t start = machine->clock().NowNs();
    for (const uint8_t code : codes) {
        ASSERT_EQ(AnimateSprite(code, sprite, background), 0);
    }
    EXPECT_EQ(sprite.CurrentFrame, 0) << "nine frame advances of three frames";
    // The first wait may begin in the middle of a frame, so nine waits are sure to span eight
    // whole frame periods, not nine.
    EXPECT_GE(machine->clock().NowNs() - start, 8 * machine->video().FramePeriodNs())
        << "each of the nine steps waited for a retrace";
    MoveSprite(kMoveErase, sprite, background);
    EXPECT_EQ(Snapshot(), before);
}

// Every operation that releases the current frame's run table, then one step and an erase:
// the table is rebuilt in TmpBuffer, where the step keeps the strip it uncovers, so it must be
// built before the strip is saved.
TEST_F(SpriteTest, StepAfterTheRunTableWasReleasedRestoresTheUncoveredStrip) {
    struct Case {
        const char* name;
        void (*release)(ImageBuffer& sprite, ImageBuffer& background);
    };
    const Case cases[] = {
        {"ResizeSprite", [](ImageBuffer& s, ImageBuffer& b) { ResizeSprite(30, 14, s, b); }},
        {"GrabFrame", [](ImageBuffer& s, ImageBuffer&) { GrabFrame(0, 300, 300, s); }},
        {"ClearFrame", [](ImageBuffer& s, ImageBuffer&) { ClearFrame(0, 9, s); }},
        {"RegrabImage", [](ImageBuffer& s, ImageBuffer&) { RegrabImage(300, 300, s); }},
    };
    // Each direction uncovers a strip on a different side of the sprite.
    for (const uint8_t code : {kMoveRight, kMoveLeft, kMoveDown, kMoveUp}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", move " << int{code});
            PaintPattern(0, 0, 640, 480);
            const auto before = Snapshot();
            ImageBuffer sprite = MakeSprite(36, 14, 1);
            ImageBuffer background;
            SetMoveStep(3);
            InitSprite(100, 100, sprite, background);
            c.release(sprite, background);
            // Guards the premise: had the operation kept the table, the step would have nothing to
            // rebuild and the case would prove nothing.
            ASSERT_EQ(sprite.RunCount, 0);
            ASSERT_EQ(MoveSprite(code, sprite, background), 0);
            EXPECT_GT(sprite.RunCount, 0);
            ASSERT_EQ(MoveSprite(kMoveErase, sprite, background), 0);
            const auto after = Snapshot();
            // Counting the differences makes a failure report one number instead of two whole
            // screens.
            size_t differing = 0;
            for (size_t i = 0; i < after.size(); ++i) {
                differing += after[i] != before[i] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u);
            FreeImage(background);
            FreeImage(sprite);
        }
    }
}

TEST_F(SpriteTest, PlacingKeepsTheSpriteOnTheScreen) {
    ClearScreen(0);
    ImageBuffer sprite = MakeSprite(36, 40, 1);
    ImageBuffer background;
    InitSprite(10, 10, sprite, background);
    background.X = 630;
    background.Y = 470;
    // Code 7 puts the sprite where the background's X and Y say, after bringing them back onto the
    // screen: 630 becomes 640 - 36 = 604 and 470 becomes 480 - 40 = 440.
    EXPECT_EQ(MoveSprite(7, sprite, background), 0);
    EXPECT_EQ(background.X, 604);
    EXPECT_EQ(background.Y, 440);
    EXPECT_EQ(sprite.X, 604);
    // Column 18, row 20 lies near the centre and is opaque, 20 + 38 % 25 = 33, so it cannot be
    // mistaken for the cleared screen's 0.
    EXPECT_EQ(At(604 + 18, 440 + 20), sprite.Pixels[20 * 36 + 18]);
}

TEST_F(SpriteTest, ImagesReleaseEverythingAndReleasingTwiceIsHarmless) {
    // Measured before the first block is taken, so the same figure at the end shows that the three
    // images gave back what they held.
    const uint32_t heap = pc::FarCoreLeft();
    PaintPattern(0, 0, 100, 100);
    ImageBuffer saved;
    GetImage(10, 20, 30, 40, saved);
    EXPECT_EQ(saved.FrameCount, 1);
    EXPECT_EQ(saved.Height, 40);
    // At width 30, index 41 is row 1, column 11, which was read from screen position (10 + 11, 20
    // + 1).
    EXPECT_EQ(saved.Pixels[41], Pattern(21, 21));
    ImageBuffer sprite = MakeSprite(36, 40, 2);
    ImageBuffer background;
    InitSprite(50, 50, sprite, background);
    // Resizing turns the two-frame sprite into a single frame captured from the screen at its
    // place, without a run table, while the background keeps two frames and takes the new size.
    ResizeSprite(20, 10, sprite, background);
    EXPECT_EQ(sprite.Width, 20);
    EXPECT_EQ(sprite.FrameCount, 1);
    EXPECT_EQ(background.FrameCount, 2);
    EXPECT_EQ(background.FrameRows, 10);
    EXPECT_EQ(sprite.RunCount, 0);
    EXPECT_EQ(sprite.Pixels[0], Pattern(50, 50)) << "the erased sprite's place was captured";
    // The second pass hands over buffers that are already released; freeing a block again would
    // upset the heap figure checked below.
    for (int k = 0; k < 2; ++k) {
        FreeImage(saved);
        FreeImage(sprite);
        FreeImage(background);
    }
    EXPECT_EQ(pc::FarCoreLeft(), heap);
}

TEST_F(SpriteTest, AllocationFailuresAreFatal) {
    struct Case {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        {"GetImage",
         [] {
             ImageBuffer image;
             GetImage(0, 0, 640, 100, image);
         }},
        {"ReMakeSprite",
         [] {
             ImageBuffer image;
             ReMakeSprite(2, 0, 0, 640, 100, image);
         }},
        {"InitSprite",
         [] {
             ImageBuffer sprite;
             // These 10,000 bytes must fit in the 25,000 of the heap, or the exit would come from
             // here and not from InitSprite. A background of two such frames needs 20,000 more,
             // which is too much.
             ReMakeSprite(1, 0, 0, 100, 100, sprite);
             ImageBuffer background;
             InitSprite(0, 0, sprite, background);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new machine, since the one before ended in an exit with its blocks
        // still allocated.
        BootIn({"heap=25000"});
        Keys().Push(' ');
        EXPECT_EQ(ExitCodeOf(c.call), 2);
    }
}

// The transforms, plainly, through a scratch row.
void PlainSquash(uint8_t* row, uint16_t w) {
    std::vector<uint8_t> copy(row, row + w);
    std::fill(row, row + w, 0);
    for (uint16_t j = 0; j < w; j += 2) {
        // Keeps the even columns and packs them around the middle: at width 36, columns 0, 2 up to
        // 34 go to 9 up to 26, with 9 transparent columns on either side. Reading from the copy
        // matters, as column 10 is overwritten at j = 2, before it is read.
        row[w / 4 + j / 2] = copy[j];
    }
}

TEST_F(SpriteTest, SquashMirrorAndFlipMatchThePlainTransforms) {
    for (const uint16_t width : {36, 35, 12, 7, 1}) {
        SCOPED_TRACE(width);
        ImageBuffer image;
        ReMakeSprite(2, 0, 0, width, 5, image);
        for (uint16_t i = 0; i < width * 5; ++i) {
            // The values run from 1 to at most 180, distinct and not 0, so a misplaced pixel
            // cannot pass for the right one or for a cleared one.
            image.Pixels[i] = static_cast<uint8_t>(1 + i);
        }
        std::vector<uint8_t> want(image.Pixels, image.Pixels + width * 5);
        for (uint16_t r = 0; r < 5; ++r) {
            PlainSquash(want.data() + r * width, width);
        }
        SquashFrame(0, image);
        EXPECT_EQ(std::vector<uint8_t>(image.Pixels, image.Pixels + width * 5), want);
        // The expected rows go on from the squashed ones, as MirrorFrame works on what SquashFrame
        // left in the image.
        for (uint16_t r = 0; r < 5; ++r) {
            std::reverse(want.begin() + r * width, want.begin() + (r + 1) * width);
        }
        MirrorFrame(0, image);
        EXPECT_EQ(std::vector<uint8_t>(image.Pixels, image.Pixels + width * 5), want);
        FlipFrame(0, image);
        for (uint16_t r = 0; r < 5; ++r) {
            // Row r must equal expected row 4 - r, so the middle one of the five rows stays where
            // it is.
            EXPECT_EQ(std::memcmp(image.Pixels + r * width, want.data() + (4 - r) * width, width),
                      0);
        }
        FreeImage(image);
    }
}

TEST_F(SpriteTest, DiscIconFramesTurnTheDisc) {
    SetUpBuiltInPictures();
    ASSERT_TRUE(MakeDiscIcon());
    BuildDiscIconFrames();
    ASSERT_NE(PALTRANS, nullptr);
    const auto frame = [](uint8_t f) {
        return std::vector<uint8_t>(DiscIcon.Pixels + f * 1440, DiscIcon.Pixels + (f + 1) * 1440);
    };
    const auto squash = [](std::vector<uint8_t> v) {
        for (uint16_t r = 0; r < 40; ++r) {
            PlainSquash(v.data() + r * 36, 36);
        }
        return v;
    };
    const auto mirror = [](std::vector<uint8_t> v) {
        for (uint16_t r = 0; r < 40; ++r) {
            std::reverse(v.begin() + r * 36, v.begin() + (r + 1) * 36);
        }
        return v;
    };
    const auto tint = [](std::vector<uint8_t> v) {
        for (uint8_t& p : v) {
            p = PALTRANS[p];
        }
        return v;
    };
    const std::vector<uint8_t> full(kDiscImagePixels, kDiscImagePixels + 1440);
    const auto half = squash(full);
    // Three squashes in all: the disc is at most 18 columns wide in half, 9 after the next squash
    // and 5 here.
    const auto edge = squash(squash(half));
    // Frames k and 10 - k are alike, so the disc narrows, shows its mirrored and tinted back in
    // frames 3 to 7, and widens again towards frame 0.
    const std::vector<uint8_t> want[10] = {
        full,
        half,
        edge,
        tint(mirror(edge)),
        tint(mirror(half)),
        tint(mirror(full)),
        tint(mirror(half)),
        tint(mirror(edge)),
        edge,
        half,
    };
    // The stored image has a transparent surround, and the tint changes the back.
    ASSERT_NE(std::count(full.begin(), full.end(), 0), 0);
    ASSERT_NE(std::count(full.begin(), full.end(), 0), 1440);
    // If the tint changed nothing, the comparison below could not tell whether it had been
    // applied.
    ASSERT_NE(want[5], mirror(full));
    for (uint8_t f = 0; f < 10; ++f) {
        EXPECT_EQ(frame(f), want[f]) << "frame " << int{f};
    }
    EXPECT_EQ(DiscIcon.CurrentFrame, 0);
    EXPECT_GT(DiscIcon.RunCount, 0);
    EXPECT_EQ(WallpaperTile.Width, 160);
    EXPECT_EQ(ModeIcons.FrameCount, 6);
    EXPECT_EQ(PortraitPicture.FrameRows, 108);

    // The animation wraps from the last frame to the first.
    ClearScreen(0);
    ImageBuffer background;
    InitSprite(100, 100, DiscIcon, background);
    // Frame 9 is the last of ten, so the advance has to give 0 and not 10.
    DiscIcon.CurrentFrame = 9;
    EXPECT_EQ(AnimateSprite(kMoveRight, DiscIcon, background), 0);
    EXPECT_EQ(DiscIcon.CurrentFrame, 0);
    FreeImage(background);
    // The icon is program-wide and outlives this test, while its pixel block belongs to the test's
    // own machine.
    FreeImage(DiscIcon);
}

}  // namespace
