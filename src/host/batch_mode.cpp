#include "host/batch_mode.h"

#include <array>

namespace host {

namespace {

// The modes with their command-line names and their places in the program's menu.
struct ModeEntry {
    BatchMode mode;
    const char* name;
    uint8_t menuPosition;
};
constexpr std::array<ModeEntry, 6> kModes = {{{BatchMode::Fast, "fast", 0},
                                              {BatchMode::Smart, "smart", 1},
                                              {BatchMode::Full, "full", 2},
                                              {BatchMode::Explore, "explore", 3},
                                              {BatchMode::Hardware, "hardware", 4},
                                              {BatchMode::Read, "read", 0}}};

const ModeEntry& EntryOf(BatchMode mode) {
    for (const ModeEntry& entry : kModes) {
        if (entry.mode == mode) {
            return entry;
        }
    }
    return kModes[0];  // every enumerator has its row
}

}  // namespace

std::optional<BatchMode> ParseBatchMode(std::string_view name) {
    for (const ModeEntry& entry : kModes) {
        if (name == entry.name) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

const char* BatchModeName(BatchMode mode) {
    return EntryOf(mode).name;
}

uint8_t MenuPosition(BatchMode mode) {
    return EntryOf(mode).menuPosition;
}

std::string BatchModeNames() {
    std::string names;
    for (size_t i = 0; i < kModes.size(); ++i) {
        if (i != 0) {
            names += i + 1 == kModes.size() ? " or " : ", ";
        }
        names += kModes[i].name;
    }
    return names;
}

}  // namespace host
