#include "report/steps_csv.h"

#include <cstdio>

namespace report {

namespace {

// Every source delivers sectors of 2,048 bytes of user data.
constexpr uint64_t kSectorBytes = 2048;
constexpr uint64_t kUsPerSecond = 1'000'000;

// The step's bytes over the machine's time of its requests, whole bytes per second; 0 for a
// step that was not timed. A step's sectors and microseconds fit 32 bits, the product 64.
uint64_t BytesPerSecond(const Step& s) {
    return s.timeUs == 0 ? 0 : uint64_t{s.count} * kSectorBytes * kUsPerSecond / s.timeUs;
}

}  // namespace

std::string StepsCsv(const RunReport& report) {
    std::string csv = "pass,sector,count,timeCs,timeUs,bytesPerSecond,requests,result\n";
    // The pass's name goes in whole (a report read back may hold any name); the figures fit
    // the row.
    char row[128];
    for (const Step& s : report.steps) {
        std::snprintf(row, sizeof row, ",%u,%u,%u,%llu,%llu,%u,%d\n", s.sector, s.count, s.timeCs,
                      static_cast<unsigned long long>(s.timeUs),
                      static_cast<unsigned long long>(BytesPerSecond(s)), s.requests, s.result);
        csv += s.pass;
        csv += row;
    }
    return csv;
}

}  // namespace report
