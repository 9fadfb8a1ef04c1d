// The batch modes by the names the command line gives them. Apart from the batch driver, so
// that the command line's reader links without it.

#include <array>

#include "host/batch.h"

namespace host {

namespace {

struct ModeName {
    BatchMode mode;
    const char* name;
};
constexpr std::array<ModeName, 5> kModes = {{{BatchMode::Fast, "fast"},
                                             {BatchMode::Smart, "smart"},
                                             {BatchMode::Full, "full"},
                                             {BatchMode::Explore, "explore"},
                                             {BatchMode::Hardware, "hardware"}}};

}  // namespace

std::optional<BatchMode> ParseBatchMode(std::string_view name) {
    for (const ModeName& m : kModes) {
        if (name == m.name) {
            return m.mode;
        }
    }
    return std::nullopt;
}

const char* BatchModeName(BatchMode mode) {
    return kModes[static_cast<size_t>(mode)].name;
}

}  // namespace host
