#pragma once
// SIGINT, SIGTERM and SIGHUP end a run in order: the handler only asks the machine for a
// break, which the program answers at its next service call (pc/break.h) through the same
// way out as every other end, with 128 + the signal as exit code. A second SIGINT while the
// first is being answered ends the process at once.

namespace host {

// Installs the handlers (after the window is open, so that they replace any of its library's).
void InstallBreakSignals();
// Puts the previous handlers back.
void RestoreBreakSignals();
// The handler itself, for tests.
void OnBreakSignal(int signalNumber);

}  // namespace host
