/*
 * Checks the colour-blending table and the smooth zoom drawn with it against slow, plain
 * reimplementations of the same arithmetic. The table is a shared global that outlives a call: a
 * load may find it in memory, read it from a file or rebuild it and try to save it, so the tests
 * free it to force the next load past memory. The failure tests make the file unwritable, the disk
 * too small or the heap too short, and queue a key beforehand for the error box. The zoom tests
 * compare the screen with an expected picture computed from a snapshot taken before drawing.
 */
#include "gfx/filter.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "gfx/blit.h"
#include "image_fixture.h"

namespace {

using gfxtest::ImageTest;

constexpr char kFilterName[] = "filter_1.ovl";

// The plain search: tolerance 3, doubled until some entry lies within it.
uint8_t PlainClosestColour(int r, int g, int b, const uint8_t* palette) {
    // The bounds are strict, so tolerance 3 admits differences up to 2. With components of 0 to 63
    // the search ends at 96 at the latest, after 3, 6, 12, 24 and 48, since no difference exceeds
    // 63.
    for (int t = 3;; t *= 2) {
        int best = 255;
        // Above any reachable score: even byte components give at most 255 + 2 * 255 + 255 = 1020.
        // A value still at 1024 therefore means that no entry passed, and the initial 255 in best
        // is never returned.
        int bestScore = 1024;
        for (int i = 0; i < 256; ++i) {
            const int dr = r - palette[3 * i];
            const int dg = g - palette[3 * i + 1];
            const int db = b - palette[3 * i + 2];
            if (!(-t < dr && dr < t) || std::abs(dg) >= t || std::abs(db) >= t) {
                continue;
            }
            // Green counts double. The score only ranks entries inside the current tolerance:
            // differences of (2, 2, 2) score 8 and win at tolerance 3, although (3, 0, 0) would
            // score 3, because that entry is not admitted until 6.
            const int score = std::abs(dr) + 2 * std::abs(dg) + std::abs(db);
            // Strictly less, so the lowest index wins among equal scores.
            if (score < bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (bestScore != 1024) {
            return static_cast<uint8_t>(best);
        }
    }
}

uint8_t PlainBlend(uint8_t a, uint8_t b) {
    // The halves are cut, not rounded: components 20 and 63 average to 41. The sums are taken as
    // int, so they cannot wrap at 255, and swapping a and b changes nothing.
    return PlainClosestColour((PaletteTable[3 * a] + PaletteTable[3 * b]) / 2,
                              (PaletteTable[3 * a + 1] + PaletteTable[3 * b + 1]) / 2,
                              (PaletteTable[3 * a + 2] + PaletteTable[3 * b + 2]) / 2,
                              PaletteTable);
}

struct FilterTest : ImageTest {
    void SetUp() override {
        ImageTest::SetUp();
        FilterFileName = kFilterName;
    }
    // The table is global; left loaded, it would make the next test's first load report
    // kFilterInMemory.
    void TearDown() override { FreeSmoothFilter(); }
};

TEST(ClosestColourTest, MatchesThePlainWideningSearch) {
    // The fixed seed repeats the same palettes and colours on each run, so a reported mismatch can
    // be reproduced.
    std::mt19937 random(1997);
    std::vector<uint8_t> dense(kPaletteBytes), sparse(kPaletteBytes), tied(kPaletteBytes);
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        dense[i] = static_cast<uint8_t>(random() % 64);
        // Most entries far up in one corner: many searches widen to 48 or 96.
        sparse[i] = i < 12 ? static_cast<uint8_t>(random() % 64) : 63;
        // Only four distinct colours: ties everywhere, the lowest index must win.
        tied[i] = static_cast<uint8_t>(((i / 3) % 4) * 20 + i % 3);
    }
    const uint8_t* palettes[] = {dense.data(), sparse.data(), tied.data(), kDefaultPalette};
    for (const uint8_t* palette : palettes) {
        for (int k = 0; k < 3000; ++k) {
            const auto r = static_cast<uint8_t>(random() % 64);
            const auto g = static_cast<uint8_t>(random() % 64);
            const auto b = static_cast<uint8_t>(random() % 64);
            ASSERT_EQ(ClosestColour(r, g, b, palette), PlainClosestColour(r, g, b, palette))
                << int{r} << "," << int{g} << "," << int{b};
        }
    }
}

TEST_F(FilterTest, FirstLoadRebuildsAndSavesThenTheTableStaysInMemory) {
    ASSERT_FALSE(std::filesystem::exists(dir / kFilterName));
    EXPECT_EQ(LoadSmoothFilter(), kFilterRebuilt);
    EXPECT_EQ(ReadFile(kFilterName).size(), 65536u);
    for (uint16_t a = 0; a < 256; a += 5) {
        for (uint16_t b = 0; b < 256; b += 3) {
            const auto ca = static_cast<uint8_t>(a), cb = static_cast<uint8_t>(b);
            // Both steps reach 255, so this pair does come up. It is left out because its entry is
            // fixed at 255, checked below, and not compared with the search.
            if (a == 255 && b == 255) {
                continue;
            }
            ASSERT_EQ(FilterColour(ca, cb), PlainBlend(ca, cb)) << a << "," << b;
            ASSERT_EQ(FilterColour(ca, cb), FilterColour(cb, ca));
        }
    }
    EXPECT_EQ(FilterColour(255, 255), 255);
    // The same colour twice blends to the lowest entry of that colour.
    for (uint16_t a = 0; a < 255; ++a) {
        uint8_t first = 0;
        // Ends at a at the latest, where the entry is compared with itself. Averaging two equal
        // colours is exact, so the search finds score 0 and keeps the first such entry: if 3 and 7
        // hold the same colour, blending 7 with itself gives 3.
        while (std::memcmp(PaletteTable + 3 * first, PaletteTable + 3 * a, 3) != 0) {
            ++first;
        }
        EXPECT_EQ(FilterColour(static_cast<uint8_t>(a), static_cast<uint8_t>(a)), first) << a;
    }

    std::filesystem::remove(dir / kFilterName);
    EXPECT_EQ(LoadSmoothFilter(), kFilterInMemory);
    EXPECT_FALSE(std::filesystem::exists(dir / kFilterName)) << "the file is not touched";
}

TEST_F(FilterTest, AValidFileIsLoadedAndAWrongOneRebuilt) {
    ASSERT_EQ(LoadSmoothFilter(), kFilterRebuilt);
    const std::vector<uint8_t> good = ReadFile(kFilterName);
    FreeSmoothFilter();
    EXPECT_EQ(SmoothFilter.Filter1, nullptr);
    EXPECT_EQ(LoadSmoothFilter(), kFilterFromFile);
    FreeSmoothFilter();

    struct Wrong {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> sample = good;
    // The table is indexed as first colour * 256 + second, so this is the entry for colours 50 and
    // 249. Flipping a bit guarantees a different value.
    sample[50 * 256 + 249] ^= 1;  // the last of the 84 samples
    std::vector<uint8_t> otherRow = good;
    otherRow[51 * 256 + 3] ^= 1;  // outside the samples: not noticed
    const Wrong cases[] = {
        {"one sample differs", sample},
        {"short file", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"empty file", {}},
    };
    for (const Wrong& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kFilterName, c.file);
        EXPECT_EQ(LoadSmoothFilter(), kFilterRebuilt);
        EXPECT_EQ(ReadFile(kFilterName), good) << "rebuilt and overwritten";
        // Without this the next load would find the table in memory and never look at the file
        // just written.
        FreeSmoothFilter();
    }
    WriteFile(kFilterName, otherRow);
    EXPECT_EQ(LoadSmoothFilter(), kFilterFromFile);
    // The altered byte comes back, which shows that the table holds the file's contents and was
    // not quietly rebuilt.
    EXPECT_EQ(FilterColour(51, 3), otherRow[51 * 256 + 3]);
}

TEST_F(FilterTest, UnwritableFileKeepsTheTableForTheRun) {
    // A directory of the file's name can be neither read nor written as a file.
    std::filesystem::create_directory(dir / kFilterName);
    // Queued before the load because the error box takes a key during the call.
    Keys().Push(' ');
    EXPECT_EQ(LoadSmoothFilter(), kFilterNotSaved);
    EXPECT_EQ(Keys().Pending(), 0u) << "the error box waited for its key";
    EXPECT_EQ(FilterColour(10, 200), PlainBlend(10, 200));
    // A failed save still leaves the table loaded, so the second call needs no further key.
    EXPECT_EQ(LoadSmoothFilter(), kFilterInMemory);
}

TEST_F(FilterTest, AFullDiskLeavesNoCutFileBehind) {
    // Room for the first block, not the second: the file would be cut at 40,000 bytes.
    BootIn({"disk-free=40000"});
    // Set again after the new boot, in the same order as in SetUp.
    FilterFileName = kFilterName;
    Keys().Push(' ');
    EXPECT_EQ(LoadSmoothFilter(), kFilterNotSaved);
    EXPECT_EQ(Keys().Pending(), 0u) << "the error box waited for its key";
    EXPECT_FALSE(std::filesystem::exists(dir / kFilterName));
    EXPECT_EQ(FilterColour(10, 200), PlainBlend(10, 200));
}

TEST_F(FilterTest, NotSavedDrawsNoSmoothZoomOnThatCall) {
    std::filesystem::create_directory(dir / kFilterName);
    Keys().Push(' ');
    uint8_t pixels[4] = {1, 2, 3, 4};
    ImageBuffer image;
    image.Width = 2;
    image.FrameRows = image.Height = 2;
    image.FrameCount = 1;
    image.Pixels = pixels;
    ClearScreen(0);
    // Cleared after ClearScreen, so that the 1 expected below comes from the zoom call.
    ScreenDirty = 0;
    PutSmoothZoom(0, 100, 50, image);
    // The rebuild window and the error box are drawn lower down; the picture's place stays.
    for (uint16_t r = 50; r < 52; ++r) {
        for (uint16_t c = 100; c < 104; ++c) {
            EXPECT_EQ(At(c, r), 0);
        }
    }
    EXPECT_EQ(ScreenDirty, 1);
    EXPECT_EQ(image.X, 100);
}

TEST_F(FilterTest, NoMemoryForEitherBlockIsFatal) {
    // TmpBuffer takes 10,256 bytes of the heap first.
    for (const char* heap : {"heap=30000", "heap=60000"}) {
        SCOPED_TRACE(heap);
        BootIn({heap});
        FilterFileName = kFilterName;
        Keys().Push(' ');
        EXPECT_EQ(ExitCodeOf([] { LoadSmoothFilter(); }), 2);
        // Drops whatever the aborted load left in the record, so that neither the next round nor
        // TearDown acts on it.
        SmoothFilter = {};
    }
}

// The doubled picture, plainly, pixel by pixel into a 640 x 480 array; the diagonal of
// the very last pixel, which lies past the frame, is taken as the pixel below.
std::vector<uint8_t> PlainSmoothZoom(const std::vector<uint8_t>& screen, uint16_t x, uint16_t y,
                                     const ImageBuffer& image) {
    std::vector<uint8_t> out = screen;
    const uint32_t stored = uint32_t{image.Width} * image.FrameRows;
    uint32_t k = 0;
    // The last source row starts no pair of rows, as it has none below to blend with; it only
    // serves as the lower neighbour. A height of 30 thus gives 58 rows.
    for (uint32_t sy = y; sy < y + 2u * (image.Height - 1); sy += 2) {
        for (uint32_t sx = x; sx < x + 2u * image.Width; sx += 2, ++k) {
            const uint8_t p = image.Pixels[k];
            // For 40 x 30 the last k is 1159: its diagonal would be 1200, equal to stored, so 1199
            // is used.
            const uint32_t d = k + 1 + image.Width < stored ? k + 1 + image.Width : k + image.Width;
            out[sy * 640 + sx] = p;
            // At the end of a row the right neighbour is the next pixel in storage, the first of
            // the following row: with width 40, pixel 39 blends with pixel 40.
            out[sy * 640 + sx + 1] = FilterColour(p, image.Pixels[k + 1]);
            out[(sy + 1) * 640 + sx] = FilterColour(p, image.Pixels[k + image.Width]);
            out[(sy + 1) * 640 + sx + 1] = FilterColour(p, image.Pixels[d]);
        }
    }
    return out;
}

TEST_F(FilterTest, SmoothZoomCoversTwiceTheWidthAndTwiceTheRowsLessOne) {
    // Loaded beforehand, so that no rebuild window is drawn over the screen being compared.
    ASSERT_EQ(LoadSmoothFilter(), kFilterRebuilt);
    std::vector<uint8_t> pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Values run from 16 to 215, so no source pixel equals the background 250.
        pixels[i] = static_cast<uint8_t>(16 + (i * 37) % 200);
    }
    ImageBuffer image;
    image.Width = 40;
    image.FrameRows = image.Height = 30;
    image.FrameCount = 1;
    image.Pixels = pixels.data();

    // Row by row through TmpBuffer, and pixel by pixel without it.
    for (const bool scratch : {true, false}) {
        SCOPED_TRACE(scratch ? "row copies" : "pixels");
        uint8_t* tmp = TmpBuffer;
        if (!scratch) {
            TmpBuffer = nullptr;
        }
        ClearScreen(250);
        // The snapshot must precede the zoom: it carries the background, so a stray write outside
        // the picture also fails the comparison.
        const auto expected = PlainSmoothZoom(Snapshot(), 100, 50, image);
        PutSmoothZoom(0, 100, 50, image);
        TmpBuffer = tmp;
        EXPECT_EQ(Snapshot(), expected);
        EXPECT_EQ(At(100, 50), pixels[0]);
        EXPECT_EQ(At(101, 50), FilterColour(pixels[0], pixels[1]));
        // The bottom right corner: 100 + 80 - 1 and 50 + 58 - 1. Its diagonal is the one replaced
        // by the pixel below.
        EXPECT_EQ(At(179, 107), FilterColour(pixels[29 * 40 - 1], pixels[30 * 40 - 1]));
        // The first column to the right, the first row below and the column to the left must keep
        // the background.
        EXPECT_EQ(At(180, 50), 250);
        EXPECT_EQ(At(100, 108), 250);
        EXPECT_EQ(At(99, 50), 250);
        EXPECT_EQ(image.X, 100);
        EXPECT_EQ(image.Y, 50);
    }
}

}  // namespace
