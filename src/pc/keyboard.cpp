/*
 * Hands key bytes out in arrival order; an extended key needs two Take calls, and Take on an empty
 * queue is undefined behaviour.
 */
#include "pc/keyboard.h"

namespace pc {

void Keyboard::Reset() {
    queue_.clear();
    lastReadNs_ = 0;
}

void Keyboard::Push(uint8_t ch) { queue_.push_back(ch); }

void Keyboard::PushExtended(ScanCode scan) {
    queue_.push_back(0);
    queue_.push_back(static_cast<uint8_t>(scan));
}

uint8_t Keyboard::Take(uint64_t readNs) {
    const uint8_t ch = queue_.front();
    queue_.pop_front();
    lastReadNs_ = readNs;
    return ch;
}

}  // namespace pc
