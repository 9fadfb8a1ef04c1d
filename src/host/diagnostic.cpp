#include "host/diagnostic.h"

#include <string>

#include "host/terminal_text.h"

namespace host {

void Diagnostic(std::FILE* out, std::string_view message, DiagnosticText text) {
    const std::string shown =
        text == DiagnosticText::Outside ? TerminalText(std::string(message)) : std::string(message);
    std::fprintf(out, "trevik: %s\n", shown.c_str());
    std::fflush(out);
}

}  // namespace host
