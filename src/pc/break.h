#pragma once
// Breaking a run from outside: the host's signal handlers ask for it, and the machine answers
// at the program's next service call, as DOS checks for Ctrl-C at its calls. There the
// program's break handler (SetBreakHandler of pc/services.h, DOS's interrupt 23h) runs, and
// the run ends through pc::Exit with 128 + the signal's number.

namespace pc {

// Async-signal-safe. The first request is kept; answers false when one was already pending.
bool RequestBreak(int signalNumber);
// The signal of the pending break, 0 for none.
int PendingBreak();
// Forgets a pending break (for tests, and for a host that starts another run).
void ClearBreak();

}  // namespace pc
