#pragma once
// What a disc is: a CD (by its length class), a DVD or a BD of one or two layers, and the
// facts of each medium that the sources, the simulated drive's geometry and the host's figures
// take their numbers from. One table, so a 1x or a capacity is written once.

#include <cstdint>
#include <string_view>

namespace pc {

enum class MediumKind : uint8_t {
    Cd,
    DvdSingle,
    DvdDual,
    BdSingle,
    BdDual,
};

// How the second layer of a dual-layer disc runs: parallel (both from the inside out) or
// opposite (the second from the outside in, so the layer change needs no long seek).
enum class TrackPath : uint8_t { None, Parallel, Opposite };

struct MediumFacts {
    MediumKind kind = MediumKind::Cd;
    std::string_view name;  // the report's name: "cd", "dvd", "bd"
    uint8_t layers = 1;
    uint64_t rate1xBytesPerSecond = 0;  // user data at 1x
    double velocityMps = 0;             // linear velocity at 1x (a CD's nominal one)
    double trackPitchUm = 0;
    double innerRadiusMm = 0;  // the data zone
    double outerRadiusMm = 0;
    uint64_t capacitySectors = 0;  // of 2,048 bytes
    uint16_t eccBlockSectors = 1;  // sectors that a read error spoils together (1: none)
};

// The table, in MediumKind's order. A CD's capacity is the 675,000 KB that the disc panel's
// "room used" has always been measured against; its length classes are CdLengthMinutes's.
inline constexpr MediumFacts kMedia[] = {
    {MediumKind::Cd, "cd", 1, 153'600, 1.2, 1.6, 25.0, 58.0, 337'500, 1},
    {MediumKind::DvdSingle, "dvd", 1, 1'385'000, 3.49, 0.74, 24.0, 58.0, 2'295'104, 16},
    {MediumKind::DvdDual, "dvd", 2, 1'385'000, 3.84, 0.74, 24.0, 58.0, 4'173'824, 16},
    {MediumKind::BdSingle, "bd", 1, 4'496'000, 4.917, 0.32, 24.0, 58.0, 12'219'392, 32},
    {MediumKind::BdDual, "bd", 2, 4'496'000, 4.917, 0.32, 24.0, 58.0, 24'438'784, 32},
};

constexpr const MediumFacts& FactsOf(MediumKind kind) {
    return kMedia[static_cast<uint8_t>(kind)];
}

// A CD's length in minutes (74, 80, 90, 99) from its sectors: the smallest class that holds
// them, 99 for anything larger that is still a CD.
constexpr uint8_t CdLengthMinutes(uint64_t sectors) {
    constexpr uint8_t kMinutes[] = {74, 80, 90};
    for (const uint8_t minutes : kMinutes) {
        if (sectors <= uint64_t{minutes} * 60 * 75) {
            return minutes;
        }
    }
    return 99;
}

// The medium that a disc of this many sectors needs: the smallest of the table that holds
// it. A CD holds up to 99 minutes (445,500 sectors).
constexpr MediumKind MediumForSectors(uint64_t sectors) {
    constexpr uint64_t kCdMaxSectors = uint64_t{99} * 60 * 75;
    if (sectors <= kCdMaxSectors) {
        return MediumKind::Cd;
    }
    for (const MediumFacts& facts : kMedia) {
        if (facts.kind != MediumKind::Cd && sectors <= facts.capacitySectors) {
            return facts.kind;
        }
    }
    return MediumKind::BdDual;
}

// What a source says it holds: the kind, its track path when it has two layers, the layer
// break (the first sector of the second layer; 0 for one layer), and the disc's sectors.
struct Medium {
    MediumKind kind = MediumKind::Cd;
    TrackPath trackPath = TrackPath::None;
    uint64_t layerBreakSector = 0;
    uint64_t sectors = 0;

    const MediumFacts& Facts() const { return FactsOf(kind); }
};

// What an image of this many sectors holds, classed by its size alone: an image says nothing
// of layers or track path.
constexpr Medium MediumOfImage(uint64_t sectors) {
    return Medium{MediumForSectors(sectors), TrackPath::None, 0, sectors};
}

}  // namespace pc
