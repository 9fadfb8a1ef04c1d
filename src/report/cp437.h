#pragma once
// The program's texts are code page 437 bytes (the PC's own character set, with its box
// lines); the report and whatever reads it want UTF-8.

#include <string>
#include <string_view>

namespace report {

// text as UTF-8: bytes below 128 stay, every other byte becomes the Unicode character that
// code page 437 shows for it.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace report
