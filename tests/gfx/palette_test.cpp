/*
 * Checks palette loading, blanking, fading, colour matching, remapping and greyscale against the
 * simulated video DAC. PaletteTable is the target palette and WorkPalette the copy that the fades
 * step towards black or back to the table, so the order of calls within a test matters. A recorder
 * attached in SetUp keeps the loads, which lets the fade tests check single steps as well as the
 * end state. The matching tests compare entries of a palette of their own with the default table.
 */
#include <algorithm>
#include <array>

#include "screen_fixture.h"

namespace {

struct PaletteTest : gfxtest::ScreenTest {
    // Holds the palette loads in order, so a test can index a fade by its step.
    gfxtest::DacRecorder dac;

    void SetUp() override {
        ScreenTest::SetUp();
        // The machine must exist before this, and loads made earlier are not in Loads(), so the
        // counts below start from zero.
        dac.Attach(*machine);
    }
    // Entry i takes bytes 3i to 3i + 2 in the order red, green, blue: entry 7 is bytes 21 to 23.
    static std::array<uint8_t, 3> Entry(const std::vector<uint8_t>& load, uint8_t i) {
        return {load[i * 3], load[i * 3 + 1], load[i * 3 + 2]};
    }
    static void SetEntry(uint8_t* table, uint8_t i, std::array<uint8_t, 3> rgb) {
        std::copy(rgb.begin(), rgb.end(), table + i * 3);
    }
};

TEST_F(PaletteTest, LoadsAndReadsAllEntriesInOrder) {
    uint8_t table[kPaletteBytes];
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        // The mask keeps values within the DAC's six bits, 0 to 63: byte 10 is 70 + 3 = 73, stored
        // as 9. Adding i / 3 stops the pattern from repeating every 64 bytes, which could hide a
        // shifted copy.
        table[i] = static_cast<uint8_t>((i * 7 + i / 3) & 0x3F);
    }
    SetPalette(table);
    ASSERT_EQ(dac.Loads().size(), 1u);
    EXPECT_TRUE(std::equal(table, table + kPaletteBytes, machine->video().Dac().begin()));
    uint8_t back[kPaletteBytes] = {};
    GetPalette(back);
    EXPECT_EQ(std::memcmp(back, table, kPaletteBytes), 0);
}

TEST_F(PaletteTest, BlankingKeepsTheTableForRestoring) {
    BlankPalette();
    // Blanking turns the DAC black but fills the work table with the real colours, not with zeros.
    EXPECT_EQ(std::memcmp(WorkPalette, PaletteTable, kPaletteBytes), 0);
    ASSERT_EQ(dac.Loads().size(), 1u);
    EXPECT_EQ(dac.Loads()[0], std::vector<uint8_t>(kPaletteBytes, 0));
    RestorePalette();
    EXPECT_TRUE(
        std::equal(PaletteTable, PaletteTable + kPaletteBytes, machine->video().Dac().begin()));
    // After blanking the work table already holds the target: a fade-in changes nothing.
    FadeIn(0);
    // Two loads come from blanking and restoring; the other 17 are the fade-in's levels 0, 4, 8
    // and so on up to 64.
    ASSERT_EQ(dac.Loads().size(), 2u + 17u);
    for (size_t k = 2; k < dac.Loads().size(); ++k) {
        EXPECT_TRUE(std::equal(PaletteTable, PaletteTable + kPaletteBytes, dac.Loads()[k].begin()))
            << "load " << k;
    }
}

TEST_F(PaletteTest, FadeOutAtSpeedZeroIsOneBlackLoad) {
    FadeOut(0);
    ASSERT_EQ(dac.Loads().size(), 1u);
    EXPECT_EQ(dac.Loads()[0], std::vector<uint8_t>(kPaletteBytes, 0));
}

TEST_F(PaletteTest, FadeOutStepsEachComponentByItsRule) {
    // The values sit on both sides of the rule's limit: a component above 16 loses two a step, one
    // of 16 or less loses one. 63 is the largest a component can hold.
    SetEntry(PaletteTable, 1, {16, 17, 63});
    const uint64_t start = machine->clock().NowNs();
    FadeOut(9);
    const auto& loads = dac.Loads();
    // The number of steps exceeds what the colours need: 63 is black after 24 steps of two and 15
    // of one, 39 in all, and the last 15 loads repeat black.
    ASSERT_EQ(loads.size(), 54u);
    for (uint8_t k = 0; k < 54; ++k) {
        // A 16 loses one a step; a 17 loses two at once, then one a step like the 16.
        const auto expected = static_cast<uint8_t>(k < 16 ? 15 - k : 0);
        const auto entry = Entry(loads[k], 1);
        EXPECT_EQ(entry[0], expected) << "step " << k + 1;
        EXPECT_EQ(entry[1], expected) << "step " << k + 1;
    }
    // 63 loses two a step down to 15, then one: zero first at step 39.
    EXPECT_EQ(Entry(loads[37], 1)[2], 1);
    // Loads count from 0, so index 38 is step 39.
    EXPECT_EQ(Entry(loads[38], 1)[2], 0);
    EXPECT_EQ(loads.back(), std::vector<uint8_t>(kPaletteBytes, 0));
    // Each step waits speed / 4 = 2 ms besides its port writes.
    EXPECT_GE(machine->clock().NowNs() - start, 54u * 2 * pc::kNsPerMs);
    // The division drops the remainder, 9 / 4 = 2, so the fade takes from 108 ms to just under 162
    // ms; a wait rounded up to 3 ms would fail here.
    EXPECT_LT(machine->clock().NowNs() - start, 54u * 3 * pc::kNsPerMs);
}

TEST_F(PaletteTest, FadeInOvershootsAndSnapsToTheTable) {
    SetEntry(PaletteTable, 7, {10, 40, 0});
    // Gives the fade-in a black work table to start from and accounts for load 0.
    FadeOut(0);
    FadeIn(0);
    const auto& loads = dac.Loads();
    ASSERT_EQ(loads.size(), 1u + 17u);
    // Load 1 + n is the step of level 4n.
    EXPECT_EQ(Entry(loads[1 + 3], 7), (std::array<uint8_t, 3>{12, 12, 0}));
    // At level 12 the component of 10 has gone past its target, 12 being the first multiple of
    // four above it. It still stands at 12 at level 40, where the 40 is met exactly, and is
    // corrected by level 44.
    EXPECT_EQ(Entry(loads[1 + 10], 7), (std::array<uint8_t, 3>{12, 40, 0}));
    EXPECT_EQ(Entry(loads[1 + 11], 7), (std::array<uint8_t, 3>{10, 40, 0}));
    EXPECT_TRUE(std::equal(PaletteTable, PaletteTable + kPaletteBytes, loads.back().begin()));
    EXPECT_EQ(std::memcmp(WorkPalette, PaletteTable, kPaletteBytes), 0);
}

TEST_F(PaletteTest, DistanceWeighsRedGreenBlue) {
    uint8_t p[kPaletteBytes] = {};
    SetEntry(p, 1, {1, 0, 0});
    SetEntry(p, 2, {0, 1, 0});
    SetEntry(p, 3, {0, 0, 1});
    SetEntry(p, 4, {63, 63, 63});
    // The first index picks an entry of p, the second one of the default table, whose entry 0 is
    // black. The weights are thus 4 for red, 2 for green and 1 for blue.
    EXPECT_EQ(ColourDistance(1, 0, p), 4);
    EXPECT_EQ(ColourDistance(2, 0, p), 2);
    EXPECT_EQ(ColourDistance(3, 0, p), 1);
    EXPECT_EQ(ColourDistance(4, 0, p), 7 * 63);
    EXPECT_EQ(ColourDistance(4, 1, p), 0);  // entry 1 of the default palette is white
}

TEST_F(PaletteTest, NearestColourTakesTheLowestIndexOfATie) {
    struct Case {
        std::array<uint8_t, 3> colour;
        uint8_t nearest;
    };
    // The last case shows the weights at work: 2, 2, 2 is 2 x 7 = 14 away from black but 1 x 7 = 7
    // away from 3, 3, 3.
    const Case kCases[] = {
        {{0, 0, 0}, 0},     // entries 0 and 15 are both black
        {{63, 63, 63}, 1},  // entries 1 and 255 are both white
        {{12, 0, 0}, 47},   // 47, 111 and 159 all hold 12, 0, 0
        {{63, 52, 0}, 16},  // a colour held once
        {{2, 2, 2}, 14},    // 3, 3, 3 is nearer than black
    };
    uint8_t p[kPaletteBytes] = {};
    for (const Case& c : kCases) {
        // Slot 9 merely carries the colour looked for; the candidates come from the default table,
        // so 9 is not itself an answer.
        SetEntry(p, 9, c.colour);
        EXPECT_EQ(NearestColour(9, p), c.nearest)
            << int{c.colour[0]} << "," << int{c.colour[1]} << "," << int{c.colour[2]};
    }
}

TEST_F(PaletteTest, RemapFramesNeedsATranslation) {
    uint8_t pixels[2 * 3 * 3];
    for (uint8_t i = 0; i < sizeof pixels; ++i) {
        pixels[i] = static_cast<uint8_t>(i + 1);
    }
    ImageBuffer image;
    image.Width = 3;
    image.FrameRows = 2;
    image.FrameCount = 3;
    image.Pixels = pixels;
    // No translation has been built yet, so the call must leave the pixels alone.
    RemapFrames(0, 2, image);
    for (uint8_t i = 0; i < sizeof pixels; ++i) {
        EXPECT_EQ(pixels[i], i + 1);
    }

    // A green tint of the table, built the way the main program builds it: black stays
    // black, so the transparent colour survives.
    for (uint16_t i = 1; i < 256; ++i) {
        WorkPalette[i * 3] = static_cast<uint8_t>(PaletteTable[i * 3] / 3);
        WorkPalette[i * 3 + 1] = PaletteTable[i * 3 + 1];
        WorkPalette[i * 3 + 2] = static_cast<uint8_t>(PaletteTable[i * 3 + 2] / 2);
    }
    // The loop starts at 1, so entry 0 is made black here.
    SetEntry(WorkPalette, 0, {0, 0, 0});
    BuildColourTranslation(WorkPalette);
    ASSERT_NE(PALTRANS, nullptr);
    const uint8_t* const first = PALTRANS;
    const uint32_t heapAfterFirst = machine->dos().FarCoreLeft();
    BuildColourTranslation(WorkPalette);  // the table is allocated once and refilled
    EXPECT_EQ(PALTRANS, first);
    EXPECT_EQ(machine->dos().FarCoreLeft(), heapAfterFirst);
    for (uint16_t k = 0; k < 256; ++k) {
        // Each byte of the table maps a colour of the tinted palette to the nearest default one,
        // index for index.
        ASSERT_EQ(PALTRANS[k], NearestColour(static_cast<uint8_t>(k), WorkPalette));
    }
    EXPECT_EQ(PALTRANS[0], 0);

    // Puts a transparent pixel into the frame about to be remapped, to show that it stays 0.
    pixels[6] = 0;
    RemapFrames(1, 1, image);
    for (uint8_t i = 0; i < sizeof pixels; ++i) {
        // The first and last frame are both included, so 1, 1 means one frame: 3 x 2 = 6 pixels,
        // bytes 6 to 11.
        const bool inFrame1 = i >= 6 && i < 12;
        const uint8_t original = i == 6 ? 0 : static_cast<uint8_t>(i + 1);
        EXPECT_EQ(pixels[i], inFrame1 ? PALTRANS[original] : original) << int{i};
    }
}

TEST_F(PaletteTest, GreyscaleWeighsLikeTheDistance) {
    uint8_t table[kPaletteBytes] = {};
    SetEntry(table, 0, {63, 0, 0});
    SetEntry(table, 1, {0, 63, 0});
    SetEntry(table, 2, {0, 0, 63});
    SetEntry(table, 3, {10, 20, 30});
    SetEntry(table, 4, {63, 63, 63});
    Greyscale(table);
    // Each grey is (4 red + 2 green + blue) / 7 with the remainder dropped: 10, 20, 30 gives 110 /
    // 7 = 15, and white stays 63 because the weights add up to 7.
    const uint8_t kGrey[] = {36, 18, 9, 15, 63};
    for (uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table[i * 3], kGrey[i]) << int{i};
        EXPECT_EQ(table[i * 3 + 1], kGrey[i]);
        EXPECT_EQ(table[i * 3 + 2], kGrey[i]);
    }
}

}  // namespace
