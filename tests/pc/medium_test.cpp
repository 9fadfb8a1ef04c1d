#include "pc/cd/medium.h"

#include <gtest/gtest.h>

namespace {

using pc::MediumKind;

TEST(Medium, TheTableIsInTheKindsOrder) {
    for (const pc::MediumFacts& facts : pc::kMedia) {
        EXPECT_EQ(&pc::FactsOf(facts.kind), &facts) << facts.name;
    }
}

// A disc needs the smallest medium that holds it; a CD holds up to 99 minutes.
TEST(Medium, ASizeNeedsTheSmallestMediumThatHoldsIt) {
    struct Case {
        uint64_t sectors;
        MediumKind kind;
        uint8_t cdMinutes;
    };
    const Case cases[] = {
        {0, MediumKind::Cd, 74},
        {333'000, MediumKind::Cd, 74},
        {333'001, MediumKind::Cd, 80},
        {360'000, MediumKind::Cd, 80},
        {360'001, MediumKind::Cd, 90},
        {405'001, MediumKind::Cd, 99},
        {445'500, MediumKind::Cd, 99},
        {445'501, MediumKind::DvdSingle, 99},
        {2'295'104, MediumKind::DvdSingle, 99},
        {2'295'105, MediumKind::DvdDual, 99},
        {4'173'824, MediumKind::DvdDual, 99},
        {4'173'825, MediumKind::BdSingle, 99},
        {12'219'392, MediumKind::BdSingle, 99},
        {12'219'393, MediumKind::BdDual, 99},
        {24'438'784, MediumKind::BdDual, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::MediumForSectors(c.sectors), c.kind) << c.sectors;
        if (c.kind == MediumKind::Cd) {
            EXPECT_EQ(pc::CdLengthMinutes(c.sectors), c.cdMinutes) << c.sectors;
        }
    }
}

// The 1x rates and capacities in bytes, against the media's published figures.
TEST(Medium, FactsInBytes) {
    EXPECT_EQ(pc::FactsOf(MediumKind::Cd).capacitySectors * 2, 675'000u);  // KB
    EXPECT_EQ(pc::FactsOf(MediumKind::DvdSingle).capacitySectors * 2048, 4'700'372'992u);
    EXPECT_EQ(pc::FactsOf(MediumKind::BdSingle).capacitySectors * 2048, 25'025'314'816u);
    EXPECT_EQ(pc::FactsOf(MediumKind::Cd).rate1xBytesPerSecond, 75u * 2048);
}

}  // namespace
