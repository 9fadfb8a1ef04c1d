#include "gfx/palette.h"

#include <cstring>

#include "gfx/message.h"
#include "gfx/startup.h"
#include "pc/services.h"

namespace {

enum class DacPort : uint16_t { ReadIndex = 0x3C7, WriteIndex = 0x3C8, Data = 0x3C9 };

constexpr uint16_t kPaletteEntries = 256;
constexpr uint8_t kFadeOutSteps = 54;
constexpr uint8_t kFadeInLastLevel = 64;
constexpr uint8_t kFadeInLevelStep = 4;
// Components above this lose two per fade-out step, the others one.
constexpr uint8_t kFadeFastAbove = 15;
constexpr uint16_t kNoDistance = 32000;

void WriteDacData(uint8_t value) {
    pc::Out8(static_cast<uint16_t>(DacPort::Data), value);
}

uint8_t Difference(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(a > b ? a - b : b - a);
}

}  // namespace

uint8_t PaletteTable[kPaletteBytes] = {};
uint8_t WorkPalette[kPaletteBytes] = {};
uint8_t* PALTRANS = nullptr;

namespace {

// PaletteTable is part of the initialised data: the default palette is in place before any
// picture is loaded.
[[maybe_unused]] const bool kPaletteTableInitialised = [] {
    std::memcpy(PaletteTable, kDefaultPalette, kPaletteBytes);
    return true;
}();

}  // namespace

void ResetPaletteState() {
    std::memcpy(PaletteTable, kDefaultPalette, kPaletteBytes);
    std::memset(WorkPalette, 0, kPaletteBytes);
    PALTRANS = nullptr;
}

void SetPalette(const uint8_t* table) {
    WaitRetrace();
    pc::Out8(static_cast<uint16_t>(DacPort::WriteIndex), 0);
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        WriteDacData(table[i]);
    }
}

void GetPalette(uint8_t* table) {
    pc::Out8(static_cast<uint16_t>(DacPort::ReadIndex), 0);
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        table[i] = pc::In8(static_cast<uint16_t>(DacPort::Data));
    }
}

void CopyPalette(uint8_t* destination, const uint8_t* source) {
    std::memmove(destination, source, kPaletteBytes);
}

void BlankPalette() {
    CopyPalette(WorkPalette, PaletteTable);
    WaitRetrace();
    pc::Out8(static_cast<uint16_t>(DacPort::WriteIndex), 0);
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        WriteDacData(0);
    }
}

void RestorePalette() {
    SetPalette(WorkPalette);
}

void FadeOut(uint16_t speed) {
    CopyPalette(WorkPalette, PaletteTable);
    if (speed == 0) {
        std::memset(WorkPalette, 0, kPaletteBytes);
        SetPalette(WorkPalette);
        return;
    }
    // 54 steps take a component of 63 to 0 with room to spare: the last steps repeat black.
    for (uint8_t step = 0; step < kFadeOutSteps; ++step) {
        for (uint8_t& v : WorkPalette) {
            if (v > 0) {
                --v;
            }
            if (v > kFadeFastAbove) {
                --v;
            }
        }
        SetPalette(WorkPalette);
        pc::Delay(static_cast<uint16_t>(speed / 4));
    }
}

void FadeIn(uint16_t speed) {
    for (uint8_t level = 0; level <= kFadeInLastLevel; level += kFadeInLevelStep) {
        for (uint16_t entry = 0; entry < kPaletteEntries; ++entry) {
            uint8_t* work = &WorkPalette[entry * 3];
            const uint8_t* target = &PaletteTable[entry * 3];
            // A component still below its target jumps to the level, possibly past the
            // target; the entry snaps to the target once the level has passed all three.
            for (uint8_t c = 0; c < 3; ++c) {
                if (work[c] < target[c]) {
                    work[c] = level;
                }
            }
            if (target[0] < level && target[1] < level && target[2] < level) {
                std::memcpy(work, target, 3);
            }
        }
        SetPalette(WorkPalette);
        pc::Delay(speed);
    }
}

uint16_t ColourDistance(uint8_t a, uint8_t b, const uint8_t* palette) {
    const uint8_t* from = &palette[a * 3];
    const uint8_t* to = &PaletteTable[b * 3];
    // Red weighs four, green two, blue one.
    return static_cast<uint16_t>(4 * Difference(to[0], from[0]) + 2 * Difference(to[1], from[1]) +
                                 Difference(to[2], from[2]));
}

uint8_t NearestColour(uint8_t a, const uint8_t* palette) {
    uint16_t best = kNoDistance;
    uint8_t bestIndex = 255;
    for (uint16_t b = 0; b < kPaletteEntries; ++b) {
        const uint16_t distance = ColourDistance(a, static_cast<uint8_t>(b), palette);
        // Strictly closer only: of equal colours the lowest index wins.
        if (distance < best) {
            best = distance;
            bestIndex = static_cast<uint8_t>(b);
        }
    }
    return bestIndex;
}

void BuildColourTranslation(const uint8_t* palette) {
    if (PALTRANS == nullptr) {
        PALTRANS = static_cast<uint8_t*>(pc::FarMalloc(kPaltransBytes));
        if (PALTRANS == nullptr) {
            ShowMessageBox("No memory on PALTRANS buffer", kBoxFatal);
        }
    }
    for (uint16_t k = 0; k < kPaletteEntries; ++k) {
        PALTRANS[k] = NearestColour(static_cast<uint8_t>(k), palette);
    }
}

void RemapFrames(uint8_t first, uint8_t last, ImageBuffer& image) {
    if (PALTRANS == nullptr) {
        return;
    }
    // The frame bounds are byte indices in 16 bits, as the frames of one buffer are.
    const uint16_t frameBytes = static_cast<uint16_t>(image.FrameRows * image.Width);
    const auto begin = static_cast<uint16_t>(frameBytes * first);
    const auto end = static_cast<uint16_t>(frameBytes * (last + 1));
    for (uint16_t k = begin; k < end; ++k) {
        image.Pixels[k] = PALTRANS[image.Pixels[k]];
    }
}

void Greyscale(uint8_t* table) {
    for (uint16_t entry = 0; entry < kPaletteEntries; ++entry) {
        uint8_t* rgb = &table[entry * 3];
        const auto v = static_cast<uint8_t>((4 * rgb[0] + 2 * rgb[1] + rgb[2]) / 7);
        rgb[0] = rgb[1] = rgb[2] = v;
    }
}
