#pragma once
// The run's report as one self-contained HTML page: the disc and the drive, the mode and the
// verdict, the figures, the zones with the files they hit, and the plot as inline SVG. No
// script, and nothing fetched: the page forbids itself every load, so that a browser that
// opens it reads nothing else.

#include <string>
#include <string_view>

#include "report/run_report.h"

namespace plot {

struct Page {
    std::string html;
    std::string error;  // empty when made
};

Page ReportPage(const report::RunReport& report);

// text with &, <, >, " and ' as HTML's character references; every byte that begins no
// valid UTF-8 character is read as Latin-1 first.
std::string EscapeHtml(std::string_view text);

}  // namespace plot
