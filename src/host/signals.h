#pragma once
// SIGINT, SIGTERM and SIGHUP end a run in order: the handler only asks the machine for a
// break, which the program answers at its next service call (pc/break.h) through the same
// way out as every other end, with 128 + the signal as exit code. A second SIGINT while the
// first is being answered ends the process at once.

namespace host {

// Ignores SIGPIPE and SIGXFSZ for the whole run: a write to a standard stream whose reader
// has gone, or beyond the file size limit, then fails as a write (EPIPE, EFBIG) and each
// writer's own failure path answers it, instead of the signal ending the run with no report.
void IgnoreWriteSignals();
// Installs the handlers (after the window is open, so that they replace any of its library's);
// installing them again while they are installed changes nothing.
void InstallBreakSignals();
// Puts the previous handlers back.
void RestoreBreakSignals();
// While on (a run of one disc after another), the first SIGINT does not break the run: it
// asks the run to stop after the current disc, and InterruptDeferred answers true from then on;
// a second one breaks the run as the first does otherwise. Turning it on or off forgets an
// earlier SIGINT.
void DeferFirstInterrupt(bool on);
bool InterruptDeferred();
// The handler itself, for tests.
void OnBreakSignal(int signalNumber);

}  // namespace host
