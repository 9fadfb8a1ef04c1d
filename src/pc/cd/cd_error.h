#pragma once
// The error codes a CD read answers with, as MSCDEX passes them on to the program in AX. A
// source answers NotReady for any sector it could not read; the extension answers
// InvalidDrive to a request for a letter it does not serve.

#include <cstdint>

namespace pc {

enum class CdError : uint8_t {
    None = 0,
    InvalidDrive = 15,
    NotReady = 21,
};

}  // namespace pc
