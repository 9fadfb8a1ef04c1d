// The simulated drive's full request trace through the real binary, for batch runs of every
// mode on drives of each spindle kind and on profiles with zones, slow-downs and events: each
// trace is held to a digest of the drive's trace, so that any change in a phase's time, in
// the order phases spend it or in the state they leave shows as a changed byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

// 64-bit FNV-1a over the trace's bytes.
uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001B3ull;  // wraps modulo 2^64, as the hash means to
    }
    return h;
}

// A 16x drive (partial CAV, slows down after errors) that decodes only at speed, with error
// zones on the drive's own retries and on a fixed retry time, and a slow zone that makes it
// hold a lower speed.
constexpr const char* kZonesProfile = R"({"preset": "16x", "seed": 7,
 "spindle": {"readsOnlyAtSpeed": true},
 "errorZones": [{"first": 150000, "count": 64}, {"first": 250000, "count": 8, "retryMs": 900}],
 "slowZones": [{"first": 40000, "count": 500, "minMs": 20, "maxMs": 90, "holdSpeed": 8,
                "holdMs": 4000}]})";

// A 24x drive whose disc is pulled and put back, that stops answering for a while, and on
// which a zone goes bad in the middle of the test.
constexpr const char* kEventsProfile = R"({"preset": "24x", "seed": 11,
 "events": [{"event": "eject", "atRequest": 300}, {"event": "insert", "atRequest": 305},
            {"event": "hang", "atRequest": 600, "timeoutMs": 2000},
            {"event": "answer", "atRequest": 603},
            {"event": "badZone", "atRequest": 900, "first": 200000, "count": 100}]})";

struct Case {
    std::string name;
    std::vector<std::string> args;  // the run, before --trace-cd
    size_t rows;                    // the trace's rows below its header
    uint64_t digest;
};

TEST(SimTraceDigest, TracesMatchTheirDigestsByteForByte) {
    const std::vector<Case> cases = {
        {"fast on the demo disc", {"--batch", "fast", "--demo"}, 2510, 0x34a8f9749a03cd3full},
        {"hardware on 4x (CLV)",
         {"--batch", "hardware", "--sim", "4x"},
         935,
         0x175d01dff7d637a1ull},
        {"full on 52x (CAV)", {"--batch", "full", "--sim", "52x"}, 3765, 0x10451a79f6082d82ull},
        {"explore on 1x", {"--batch", "explore", "--sim", "1x"}, 5065, 0x0566efed2d000acbull},
        {"smart on zones",
         {"--batch", "smart", "--sim", "zones.json"},
         5015,
         0xf3e458265d063edfull},
        {"hardware on zones",
         {"--batch", "hardware", "--sim", "zones.json"},
         82,
         0x5471331edd181eebull},
        {"smart on events",
         {"--batch", "smart", "--sim", "events.json"},
         4997,
         0xcafb86688e3fa2d0ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing_support::CopyTitlePicture(dir.path());
        std::ofstream(dir / "zones.json") << kZonesProfile;
        std::ofstream(dir / "events.json") << kEventsProfile;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--trace-cd", "trace.csv", "--quiet"});
        const auto run = RunTrevik(dir.path(), args);
        ASSERT_NE(run.exitCode, 64) << run.err;
        const std::string trace = testing_support::ReadFile(dir / "trace.csv");
        const auto rows = static_cast<size_t>(std::count(trace.begin(), trace.end(), '\n'));
        ASSERT_GT(rows, 1u);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(trace)));
        EXPECT_EQ(rows - 1, c.rows);
        EXPECT_EQ(Fnv1a(trace), c.digest) << "digest 0x" << hex;
    }
}

}  // namespace
