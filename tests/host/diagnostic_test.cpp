#include "host/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace host {
namespace {

// Every host line on standard error reads "trevik: " and the message; a message that may
// hold what came from outside has its control characters escaped, so a disc's name cannot
// drive the terminal, and the host's own texts are printed as they are.
TEST(Diagnostic, OneLineWithOutsideTextEscaped) {
    struct Case {
        const char* name;
        std::string message;
        DiagnosticText text;
        std::string line;
    };
    const Case cases[] = {
        {"plain", "cannot open 'a.iso': No such file", DiagnosticText::Outside,
         "trevik: cannot open 'a.iso': No such file\n"},
        {"title escape", "cannot open '\x1b]0;x\x07\\.iso'", DiagnosticText::Outside,
         "trevik: cannot open '\\x1b]0;x\\x07\\\\.iso'\n"},
        {"as is", "ERROR: Disk not ready\t", DiagnosticText::AsIs,
         "trevik: ERROR: Disk not ready\t\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        Diagnostic(out, c.message, c.text);
        std::rewind(out);
        std::string written;
        for (int ch; (ch = std::fgetc(out)) != EOF;) {
            written += static_cast<char>(ch);
        }
        std::fclose(out);
        EXPECT_EQ(written, c.line) << c.name;
    }
}

}  // namespace
}  // namespace host
