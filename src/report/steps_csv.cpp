#include "report/steps_csv.h"

#include <cstdio>

namespace report {

std::string StepsCsv(const RunReport& report) {
    std::string csv = "pass,sector,count,timeCs,timeUs,requests,result\n";
    // The pass's name goes in whole (a report read back may hold any name); the figures fit
    // the row.
    char row[96];
    for (const Step& s : report.steps) {
        std::snprintf(row, sizeof row, ",%u,%u,%u,%llu,%u,%d\n", s.sector, s.count, s.timeCs,
                      static_cast<unsigned long long>(s.timeUs), s.requests, s.result);
        csv += s.pass;
        csv += row;
    }
    return csv;
}

}  // namespace report
