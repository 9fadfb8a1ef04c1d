#pragma once
// Two runs of one disc compared, drawn on one set of axes: the first run (A) lighter and under
// the second (B), each named in the legend; what B found that A did not marked red, what A had
// and B no longer has outlined. The same drawing as a PNG, an SVG or a PDF, and the comparison's
// page with the drawing inline.

#include <string>

#include "plot/plot.h"
#include "plot/report_page.h"
#include "report/compare.h"
#include "report/run_report.h"

namespace plot {

// What the legend and the page call each run: its report's file, as the user named it.
struct ComparedNames {
    std::string a;
    std::string b;
};

// The comparison's plot: the read test's rates against the position, the surface tests' step
// times against the sector, the hardware test's figures in pairs of bars. Runs that cannot be
// compared are not drawn: the error says why.
Drawn DrawComparison(const report::RunReport& a, const report::RunReport& b,
                     const report::Comparison& comparison, const ComparedNames& names,
                     Format format, Size size = {});

// The comparison's page: both sources, whether the disc's identity agrees (or why the runs
// cannot be compared), the verdicts side by side, the changes with their files, the figures of
// both runs and the plot as inline SVG (none for runs that cannot be compared).
Page ComparePage(const report::RunReport& a, const report::RunReport& b,
                 const report::Comparison& comparison, const ComparedNames& names);

}  // namespace plot
