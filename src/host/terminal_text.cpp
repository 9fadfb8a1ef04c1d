#include "host/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

void Escape(std::string& out, uint8_t byte) {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    out += code;
}

}  // namespace

std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
            Escape(out, byte);
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8: both its bytes shown.
            Escape(out, byte);
            Escape(out, static_cast<uint8_t>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace host
