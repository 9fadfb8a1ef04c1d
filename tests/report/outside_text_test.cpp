// Texts from outside as the report gets them: UTF-8 where it is valid, each other byte as its
// Latin-1 character.
#include <gtest/gtest.h>

#include <string>

#include "report/outside_text.h"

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
        EXPECT_EQ(report::OutsideText(c.in), c.out) << c.what;
    }
}

TEST(OutsideText, WhatItGivesComesBackUnchanged) {
    // A report read back holds its outside texts as UTF-8; written again they must not change.
    // Every byte alone, and a text mixing UTF-8 with Latin-1.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string once = report::OutsideText(std::string(1, static_cast<char>(byte)));
        EXPECT_EQ(report::OutsideText(once), once) << "byte " << byte;
    }
    const std::string once = report::OutsideText("caf\xe9 \xc3\xa9\xed\xa0\x80\xf0\x9f\x92\xbf");
    EXPECT_EQ(report::OutsideText(once), once);
}

}  // namespace
