#pragma once
// The report window after a surface test: the disc's size, the state of each scan pass, the
// time and average transfer, the error and unstable counts with their percentages and a
// two-line verdict, on screen and in the test log with the zone list; then the wait for the
// key that closes it.

#include <cstdint>

// The steps a pass must reach to count as complete when the plan set no figure of its own.
constexpr uint16_t DefaultExpectedSteps = 626;
// A sum of pass results from this figure up means a pass found the disc not answering.
constexpr uint16_t kFailedTotal = 8000;

// total: the sum of the three pass results. Returns the key that closed the report.
uint16_t ShowTestReport(uint16_t total);
