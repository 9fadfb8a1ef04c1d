#pragma once
// Runs of the real binary with a fault in the middle of a test: the keys of each test mode,
// the drive's trace, and the log read back as whole lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace faults {

struct Mode {
    const char* name;
    const char* keys;     // title, warning, the menu's icon and the test up to its start
    const char* log;      // the log the test writes
    bool largeDisc;       // the hardware test wants a disc of 302,000 sectors or more
    const char* through;  // the last line a run with a fault writes as a run without
};

// From the report (or a box after the test), back in the menu and out through EXIT TEST.
constexpr const char* kLeave = "esc,esc,enter";

inline const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = {
        {"FAST", "enter,enter,enter", "trevik.log", false, "LEADOUT: OK"},
        {"SMART", "enter,enter,right,enter", "trevik.log", false, "LEADOUT: OK"},
        {"FULL", "enter,enter,right,right,enter", "trevik.log", false, "LEADOUT: OK"},
        {"EXPLORE", "enter,enter,right,right,right,enter", "trevik.log", false, "LEADOUT: OK"},
        {"HARDWARE", "enter,enter,right,right,right,right,enter,enter,enter", "hardtest.log", true,
         "CREATIVE BUG NOT FOUND."},
    };
    return modes;
}

// A 52x drive with a synthetic disc: a small one for the surface modes, which keeps the runs
// short, the preset's full-size one for the hardware test.
inline std::string DriveProfile(const Mode& mode, const std::string& extra) {
    std::string json = "{\"preset\": \"52x\"";
    if (!mode.largeDisc) {
        json += ", \"disc\": {\"sectors\": 60000}";
    }
    if (!extra.empty()) {
        json += ", " + extra;
    }
    return json + "}";
}

struct TraceRow {
    double startMs = 0;
    std::string request;
    uint32_t sector = 0;
    uint32_t count = 0;
    unsigned result = 0;
    double durationMs = 0;
};

inline std::vector<TraceRow> ReadTrace(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<TraceRow> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f[6];
        for (std::string& field : f) {
            std::getline(fields, field, ',');
        }
        rows.push_back({std::stod(f[0]), f[1], static_cast<uint32_t>(std::stoul(f[2])),
                        static_cast<uint32_t>(std::stoul(f[3])),
                        static_cast<unsigned>(std::stoul(f[4])), std::stod(f[5])});
    }
    return rows;
}

// The log's lines without their CR LF; a tail without one is a half line and comes back
// marked, so that no comparison of whole lines can pass over it.
inline std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(log.substr(at) + "<half line>");
            break;
        }
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline bool HasHalfLine(const std::vector<std::string>& lines) {
    return !lines.empty() && lines.back().ends_with("<half line>");
}

// Every line of before up to and including the first one equal to through, which must be
// there, stands unchanged at the start of after.
inline void ExpectSameThrough(const std::vector<std::string>& before,
                              const std::vector<std::string>& after, const std::string& through) {
    size_t last = 0;
    while (last < before.size() && before[last] != through) {
        ++last;
    }
    ASSERT_LT(last, before.size()) << "no line \"" << through << "\" in the run without fault";
    ASSERT_GT(after.size(), last) << "lines lost before \"" << through << "\"";
    for (size_t i = 0; i <= last; ++i) {
        EXPECT_EQ(after[i], before[i]) << "line " << i;
    }
}

// The line that closes every log entry.
inline std::string Separator() {
    return std::string(55, '\xC4');
}

}  // namespace faults
