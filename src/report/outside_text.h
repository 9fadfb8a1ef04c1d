#pragma once
// Texts that come from outside the program and the host (a path, a disc's file name, a
// profile's name, a drive's INQUIRY fields) are bytes in no known character set. The report
// holds them as UTF-8 without losing a byte.

#include <string>
#include <string_view>

namespace report {

// text as UTF-8: valid UTF-8 stays as it is, and every byte that begins no valid UTF-8
// character is read as the Latin-1 character of its value. Text that is UTF-8 already comes
// back unchanged, so a report read back and written again keeps its texts.
std::string OutsideText(std::string_view text);

}  // namespace report
