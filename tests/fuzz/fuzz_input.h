#pragma once
// What every fuzz target shares: how a finding ends the run, and the input read as values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A fault the sanitizers cannot see for themselves: said on the error output, then the run
// ends as a crash, so that the fuzzer keeps the input.
[[noreturn]] inline void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// The input read front to back, a value at a time; zeros once it has run out.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint8_t lo = U8();
        return static_cast<uint16_t>(lo | U8() << 8);
    }
    const uint8_t* Rest() const { return data_ + at_; }
    size_t RestSize() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz
