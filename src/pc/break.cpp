#include "pc/break.h"

#include <atomic>
#include <csignal>

namespace pc {

namespace {

std::atomic<int> gPendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool RequestBreak(int signalNumber) {
    int none = 0;
    return gPendingSignal.compare_exchange_strong(none, signalNumber);
}

int PendingBreak() {
    return gPendingSignal.load();
}

void ClearBreak() {
    gPendingSignal.store(0);
}

}  // namespace pc
