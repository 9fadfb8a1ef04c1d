#pragma once
// Code page 437 as the C library converts it (glibc's iconv), the oracle that the report's own
// table is checked against.

#include <iconv.h>

#include <string>

namespace testing_support {

// text as UTF-8 by iconv; empty when iconv has no CP437 or refuses a byte.
inline std::string IconvCp437(const std::string& text) {
    const iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::string in = text;
    std::string out(text.size() * 4 + 4, '\0');
    char* from = in.data();
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || fromLeft != 0) {
        return {};
    }
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace testing_support
