#pragma once
// The two texts that scroll along the bottom of the screen: one on the warning screen after
// the title, one from the mode menu through the tests and the report. Each ends with the
// ticker's end marker (255); a zero byte follows it only because the language adds one.

#include <cstdint>

constexpr uint16_t kTitleAboutLength = 274;
constexpr uint16_t kMenuAboutLength = 286;

// The characters, the end marker, and the terminating zero.
extern const char TitleAboutText[kTitleAboutLength + 2];
extern const char MenuAboutText[kMenuAboutLength + 2];
