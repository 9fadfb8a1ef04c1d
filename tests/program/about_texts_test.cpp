#include "main/about_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

// The ticker draws every byte up to the end marker as a glyph, so the marker must come
// exactly after the stated number of characters and nowhere before it.
TEST(AboutTextsTest, EachHasItsLengthThenTheEndMarker) {
    struct Case {
        const char* name;
        const char* text;
        uint16_t length;
    };
    for (const Case& c : {Case{"title", TitleAboutText, 274}, Case{"menu", MenuAboutText, 286}}) {
        SCOPED_TRACE(c.name);
        const std::string_view chars(c.text, c.length);
        EXPECT_EQ(chars.find('\xff'), std::string_view::npos);
        EXPECT_EQ(chars.find('\0'), std::string_view::npos);
        EXPECT_EQ(static_cast<uint8_t>(c.text[c.length]), 255);
        EXPECT_TRUE(chars.starts_with("TREVIK"));
    }
}

// Every mode samples the disc (a few percent of its sectors, docs/guide.md, "The surface test"): no
// text may promise that a test reads all of it.
TEST(AboutTextsTest, PromiseNoReadOfEverySector) {
    for (const char* text : {TitleAboutText, MenuAboutText}) {
        const std::string_view chars(text);
        SCOPED_TRACE(chars);
        for (const std::string_view claim :
             {"every sector", "all sectors", "whole disc", "reads your disc from"}) {
            EXPECT_EQ(chars.find(claim), std::string_view::npos) << claim;
        }
        EXPECT_NE(chars.find("sample"), std::string_view::npos);
    }
}

}  // namespace
