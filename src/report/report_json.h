#pragma once
// The run's report as JSON (docs/report.md, docs/report.schema.json), and back.

#include <string>
#include <string_view>

#include "report/run_report.h"

namespace report {

// The report as text, two spaces of indent, with a closing newline.
std::string ToJson(const RunReport& report);

struct ReadReport {
    RunReport report;
    std::string error;  // empty when the text was a whole report
};

// A saved report read back: every key of the format present with its type, keys it does not
// know passed over. A report that ToJson wrote reads back into one that writes the same text.
ReadReport FromJson(std::string_view text);

}  // namespace report
