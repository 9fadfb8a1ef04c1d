#include "report/outside_text.h"

#include <cstdint>

namespace report {

std::string OutsideText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto continuation = [&text](size_t at) {
        return at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80;
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // The length of a well-formed sequence that starts here (no overlong forms, no
        // surrogates, nothing above U+10FFFF), or 0.
        size_t length = 0;
        if (byte < 0x80) {
            length = 1;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (byte >= 0xE0 && byte <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            const auto second = static_cast<uint8_t>(text[i + 1]);
            const bool overlong = byte == 0xE0 && second < 0xA0;
            const bool surrogate = byte == 0xED && second >= 0xA0;
            length = overlong || surrogate ? 0 : 3;
        } else if (byte >= 0xF0 && byte <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            const auto second = static_cast<uint8_t>(text[i + 1]);
            const bool overlong = byte == 0xF0 && second < 0x90;
            const bool beyond = byte == 0xF4 && second >= 0x90;
            length = overlong || beyond ? 0 : 4;
        }
        if (length != 0) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // A byte that begins no UTF-8 character is taken as the Latin-1 character of its value.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
        ++i;
    }
    return out;
}

}  // namespace report
