// Texts from outside as the report and the terminal get them: UTF-8 where it is valid, each
// other byte as its Latin-1 character; control characters shown escaped on a terminal.
#include <gtest/gtest.h>

#include <string>

#include "host/run_report.h"
#include "host/terminal_text.h"

namespace {

TEST(OutsideText, ValidUtf8StaysAndEveryOtherByteIsLatin1) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII", "disc.iso", "disc.iso"},
        {"UTF-8 of 2, 3 and 4 bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbf",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbf"},
        {"Latin-1", "caf\xe9", "caf\xc3\xa9"},
        {"a lone continuation byte", "\x80", "\xc2\x80"},
        {"a sequence cut short", "\xe2\x82", "\xc3\xa2\xc2\x82"},
        {"an overlong '/'", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"an overlong 3-byte form", "\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"0xFF", "bad\xff.iso", "bad\xc3\xbf.iso"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::OutsideText(c.in), c.out) << c.what;
    }
}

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
