#pragma once
// The kinds of batch run that --batch names. Apart from the batch driver, so that the command
// line's reader links without it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// One whole test of the program in one of its modes, or the host's own read test beside them
// (readtest/), a kind of run that is not the program's.
enum class BatchMode : uint8_t { Fast, Smart, Full, Explore, Hardware, Read };

// The mode named on the command line, if it is one.
std::optional<BatchMode> ParseBatchMode(std::string_view name);
const char* BatchModeName(BatchMode mode);
// The mode's place in the program's menu, counted in Right presses from its first entry (0 for
// the read test, which is not in the menu).
uint8_t MenuPosition(BatchMode mode);
// Every mode's name in the list's order, as the help and the errors say them:
// "fast, smart, full, explore, hardware or read".
std::string BatchModeNames();

}  // namespace host
