/*
 * Puts the counters and pass results of one test back to zero and NotRun; graph, status, chunk and
 * disc step values stay.
 */
#include "tester/test_state.h"

void ResetTestCounters() {
    FatalErrors = 0;
    UnstableTracks = 0;
    ScanSeconds = 0;
    FirstPhaseSeconds = 0;
    FlushSteps = 0;
    WalkerSteps = 0;
    JammerSteps = 0;
    ExpectedSteps = 0;
    ReadKb = 0;
    RateKbs = 0;
    ErrorPercent = 0;
    UnstablePercent = 0;
    BrokenPasses = 0;
    FlushStop = ScanStop::NotRun;
    WalkerStop = ScanStop::NotRun;
    JammerStop = ScanStop::NotRun;
}
