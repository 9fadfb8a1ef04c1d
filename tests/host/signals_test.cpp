// The signal handler's two answers: the first signal asks for a break, which the machine
// answers at the program's next service call; a second SIGINT ends the process at once.
#include "host/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "pc/break.h"

namespace {

TEST(BreakSignals, FirstAsksForABreakSecondSigintEndsAtOnce) {
    pc::ClearBreak();
    host::OnBreakSignal(SIGTERM);
    EXPECT_EQ(pc::PendingBreak(), SIGTERM);
    // Another signal than SIGINT leaves the break as it was.
    host::OnBreakSignal(SIGHUP);
    EXPECT_EQ(pc::PendingBreak(), SIGTERM);
    EXPECT_EXIT(host::OnBreakSignal(SIGINT), ::testing::ExitedWithCode(128 + SIGINT),
                "second SIGINT: stopped at once");
    pc::ClearBreak();
}

}  // namespace
