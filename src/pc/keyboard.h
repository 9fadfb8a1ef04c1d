#pragma once
// The keyboard as the DOS console delivers it: a queue of bytes, where an extended key (a
// cursor key, a function key) arrives as 0 followed by its scan code. The host pushes keys;
// the program checks for a key and reads one without echo.

#include <cstdint>
#include <cstddef>
#include <deque>

namespace pc {

// PC scan codes of the extended keys the host delivers.
enum class ScanCode : uint8_t {
    F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
    F9 = 0x43, F10 = 0x44, F11 = 0x85, F12 = 0x86,
    Home = 0x47, Up = 0x48, PageUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
    Down = 0x50, PageDown = 0x51, Insert = 0x52, Delete = 0x53,
};

class Keyboard {
public:
    void Reset();
    void Push(uint8_t ch);
    void PushExtended(ScanCode scan);
    bool HasKey() const { return !queue_.empty(); }
    // Takes the next byte; the caller has checked HasKey. readNs is the machine time.
    uint8_t Take(uint64_t readNs);
    size_t Pending() const { return queue_.size(); }
    // Machine time of the last byte the program read (0 before the first).
    uint64_t LastReadNs() const { return lastReadNs_; }

private:
    std::deque<uint8_t> queue_;
    uint64_t lastReadNs_ = 0;
};

}  // namespace pc
