// The program's code page 437 texts as UTF-8, checked byte by byte against the C library's own
// table of the code page (iconv).
#include <gtest/gtest.h>

#include <string>

#include "report/cp437.h"
#include "support/iconv_cp437.h"

namespace {

using testing_support::IconvCp437;

TEST(Cp437, EveryByteIsTheCharacterIconvGivesForIt) {
    // Bytes below 32 are the C0 controls in the report (a log line's text never holds one, but
    // what the program reports passes through unchanged), as iconv has them too.
    ASSERT_EQ(IconvCp437("\x80"), "\xc3\x87") << "iconv has no CP437";
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(report::Cp437ToUtf8(one), IconvCp437(one)) << "byte " << byte;
    }
}

TEST(Cp437, ALogsBoxLineAndADiscTitleConvertWhole) {
    // The hardware log's frame and a title with accents, as the program has them.
    const std::string box = "\xda\xc4\xc4\xbf \xb3 TREVIK \xb3 \xc0\xc4\xd9";
    const std::string title = "CAF\x90 \x82t\x82 \x9c\x9d\xe1 \xfe";
    EXPECT_EQ(report::Cp437ToUtf8(box), IconvCp437(box));
    EXPECT_EQ(report::Cp437ToUtf8(title), IconvCp437(title));
    EXPECT_EQ(report::Cp437ToUtf8(title),
              "CAF\xc3\x89 \xc3\xa9t\xc3\xa9 \xc2\xa3\xc2\xa5\xc3\x9f \xe2\x96\xa0");
    EXPECT_EQ(report::Cp437ToUtf8(""), "");
}

}  // namespace
