#pragma once
// What the program tells the host about a test as it runs, through the report service of
// pc/services.h: the events that the host records as data (a JSON report, a CSV of the steps,
// a progress bar). The texts are the program's own and live only for the call.

#include <cstdint>

namespace pc {

enum class ReportKind : uint8_t {
    Text,        // name = key, text = value (the plan, a field of the disc, a hardware row)
    Value,       // name = key, value (a counter, a statistic, a figure of the disc)
    PassBegins,  // name = pass; first, last, step, count, steps
    StepBegins,  // the first read of the next step follows
    StepDone,    // first = sector, count, timeCs, result
    PassEnds,    // value = the pass's result, seconds
    PassState,   // name = pass, text = its state on the report ("OK", "BRK", "NO")
    Zone,        // name = "error" or "unstable"; first, count = length
    Verdict,     // text and text2 = the screen's two lines, log = the log line or null
    LogLine,     // name = the log file, text = the line as written
};

struct ReportEvent {
    ReportKind kind = ReportKind::Text;
    const char* name = nullptr;
    const char* text = nullptr;
    const char* text2 = nullptr;
    const char* log = nullptr;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t step = 0;
    uint32_t count = 0;
    uint32_t steps = 0;
    uint32_t timeCs = 0;
    uint32_t seconds = 0;
    int32_t result = 0;
    int64_t value = 0;
};

}  // namespace pc
