// Texts from outside as the terminal gets them: control characters shown escaped.
#include <gtest/gtest.h>

#include <string>

#include "host/terminal_text.h"

namespace {

TEST(TerminalText, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/Video Files/a.mpg", "/Video Files/a.mpg"},
        {"\x1b]0;title\a\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {"line\nbreak\r\t", "line\\x0abreak\\x0d\\x09"},
        {"del\x7f", "del\\x7f"},
        {"C1 in UTF-8 \xc2\x9b", "C1 in UTF-8 \\xc2\\x9b"},
        {"a raw C1 byte \x9b", "a raw C1 byte \\x9b"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::TerminalText(c.in), c.out) << c.in;
    }
}

}  // namespace
