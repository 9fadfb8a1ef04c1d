#pragma once
// The run's steps as CSV (--steps): a header, then one row per step.

#include <string>

#include "report/run_report.h"

namespace report {

std::string StepsCsv(const RunReport& report);

}  // namespace report
