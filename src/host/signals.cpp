#include "host/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include "pc/break.h"

namespace host {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kSignals)];
bool gInstalled = false;

constexpr char kAtOnce[] = "trevik: second SIGINT: stopped at once\n";
constexpr char kAfterDisc[] = "trevik: SIGINT: stopping after this disc\n";

volatile std::sig_atomic_t gDeferInterrupt = 0;
volatile std::sig_atomic_t gInterruptDeferred = 0;

}  // namespace

void DeferFirstInterrupt(bool on) {
    gInterruptDeferred = 0;
    gDeferInterrupt = on ? 1 : 0;
}

bool InterruptDeferred() {
    return gInterruptDeferred != 0;
}

void OnBreakSignal(int signalNumber) {
    if (signalNumber == SIGINT && gDeferInterrupt != 0 && gInterruptDeferred == 0) {
        gInterruptDeferred = 1;
        const ssize_t written = ::write(STDERR_FILENO, kAfterDisc, sizeof kAfterDisc - 1);
        static_cast<void>(written);
        return;
    }
    if (pc::RequestBreak(signalNumber)) {
        return;
    }
    if (signalNumber == SIGINT) {
        // Only async-signal-safe calls here.
        const ssize_t written = ::write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
        static_cast<void>(written);
        ::_exit(128 + SIGINT);
    }
}

void IgnoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void InstallBreakSignals() {
    if (gInstalled) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnBreakSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted waits of the real clock are taken up again where they stopped.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    gInstalled = true;
}

void RestoreBreakSignals() {
    if (!gInstalled) {
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

}  // namespace host
