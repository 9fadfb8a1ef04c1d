#pragma once
// The host's own lines on standard error: "trevik: " and the message.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace host {

enum class DiagnosticText : uint8_t {
    // May hold what came from outside (a path, a disc's name, a library's message): its
    // control characters are shown escaped (TerminalText).
    Outside,
    // Made by the host or the program of known characters, printed as it is.
    AsIs,
};

// Writes "trevik: MESSAGE\n" to out and flushes it.
void Diagnostic(std::FILE* out, std::string_view message,
                DiagnosticText text = DiagnosticText::Outside);

}  // namespace host
