// Faults of the simulated drive in the middle of every test mode: the disc pulled and put
// back (the same or another), a drive that stops answering, a zone that turns bad. Each run
// must end through the menu, keep every line written before the fault, and report what the
// drive's trace shows it did.
#include <gtest/gtest.h>

#include <fstream>

#include "faults/fault_run.h"

namespace {

using faults::LogLines;
using faults::Mode;
using faults::TraceRow;
using testing_support::RunTrevik;
using testing_support::TempDir;

struct Fault {
    const char* name;
    const char* surfaceEvents;   // for the small disc of the surface modes
    const char* hardwareEvents;  // for the hardware test's large disc
};

// The surface tests issue their 300th request in the middle of the first pass, the hardware
// test in its first transfer test (about 13.9 s of machine time).
const Fault kFaults[] = {
    {"disc pulled, the same put back",
     R"([{"atRequest": 300, "event": "eject"}, {"atRequest": 700, "event": "insert"}])",
     R"([{"atMs": 13900, "event": "eject"}, {"atMs": 60000, "event": "insert"}])"},
    {"disc pulled, another put back",
     R"([{"atRequest": 300, "event": "eject"},
         {"atRequest": 700, "event": "insert", "sectors": 30000, "title": "ANOTHER_DISC"}])",
     R"([{"atRequest": 300, "event": "eject"},
         {"atRequest": 400, "event": "insert", "sectors": 320000, "title": "ANOTHER_DISC"}])"},
    {"drive stops answering",
     R"([{"atRequest": 300, "event": "hang", "timeoutMs": 2000},
         {"atRequest": 340, "event": "answer"}])",
     R"([{"atRequest": 300, "event": "hang", "timeoutMs": 5000}])"},
    {"zone turns bad", R"([{"atRequest": 300, "event": "badZone", "first": 40000, "count": 3000}])",
     R"([{"atMs": 13000, "event": "badZone", "first": 600, "count": 100}])"},
};

struct FaultRun {
    testing_support::ProcessResult process;
    std::vector<std::string> log;
    std::vector<TraceRow> trace;
};

FaultRun RunMode(const TempDir& dir, const Mode& mode, const std::string& events) {
    {
        std::ofstream(dir / "drive.json")
            << faults::DriveProfile(mode, events.empty() ? "" : "\"events\": " + events);
    }
    std::filesystem::remove(dir / mode.log);
    FaultRun run;
    run.process =
        RunTrevik(dir.path(), {"--sim", "drive.json", "--headless", "--trace-cd", "trace.csv",
                               "--keys", std::string(mode.keys) + ",wait:300s," + faults::kLeave});
    run.log = LogLines(testing_support::ReadFile(dir / mode.log));
    run.trace = faults::ReadTrace(dir / "trace.csv");
    return run;
}

// The first failed request at or after the fault's first request.
const TraceRow* FirstFailure(const std::vector<TraceRow>& trace, size_t from) {
    for (size_t i = from; i < trace.size(); ++i) {
        if (trace[i].result != 0) {
            return &trace[i];
        }
    }
    return nullptr;
}

bool FailedAt(const std::vector<TraceRow>& trace, uint32_t first, uint32_t end) {
    for (const TraceRow& row : trace) {
        if (row.result != 0 && row.sector < end && first < row.sector + row.count) {
            return true;
        }
    }
    return false;
}

// What the log says of the failure, checked against the trace.
void ExpectFailureReported(const Mode& mode, const FaultRun& run) {
    if (std::string(mode.name) == "HARDWARE") {
        // The test stops at the first block that fails and names it.
        ASSERT_FALSE(run.log.empty());
        unsigned long sector = 0;
        ASSERT_EQ(std::sscanf(run.log.back().c_str(), "TEST FAILED: ERROR IN %lu SECTOR", &sector),
                  1)
            << run.log.back();
        // The first sector of the group of reads that failed.
        EXPECT_TRUE(
            FailedAt(run.trace, static_cast<uint32_t>(sector), static_cast<uint32_t>(sector) + 128))
            << sector;
        return;
    }
    long errors = -1;
    bool interrupted = false;
    long zones = 0;
    for (const std::string& line : run.log) {
        long a = 0;
        long b = 0;
        if (std::sscanf(line.c_str(), "SUMMARY: FATAL ERRORS:%ld, UNSTABLE TRACKS:%ld", &a, &b) ==
            2) {
            errors = a;
        }
        interrupted |= line.rfind("CD FAILED: Massive errors found", 0) == 0;
        if (std::sscanf(line.c_str(), "ERRORS: sect %ld (zone +%ld sectors)", &a, &b) == 2) {
            ++zones;
            EXPECT_TRUE(FailedAt(run.trace, static_cast<uint32_t>(a),
                                 static_cast<uint32_t>(a + (b > 0 ? b : 1))))
                << line;
        }
    }
    EXPECT_TRUE(interrupted || errors > 0) << "the log says nothing of the failed reads";
    if (errors >= 0 && zones > 0) {
        EXPECT_EQ(errors, zones);
    }
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), faults::Separator());
}

TEST(DriveEvents, EveryModeOverEveryFault) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    for (const Mode& mode : faults::Modes()) {
        const FaultRun clean = RunMode(dir, mode, "");
        ASSERT_EQ(clean.process.exitCode, 0) << mode.name << clean.process.err;
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(std::string(mode.name) + ": " + fault.name);
            const std::string events = mode.largeDisc ? fault.hardwareEvents : fault.surfaceEvents;
            const FaultRun run = RunMode(dir, mode, events);
            // Through the menu's EXIT TEST: no crash, no wait for a key that never comes.
            EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
            EXPECT_NE(run.process.out.find("normal shutdown..."), std::string::npos);
            EXPECT_FALSE(faults::HasHalfLine(run.log));
            faults::ExpectSameThrough(clean.log, run.log, mode.through);
            // The drive failed requests from the fault on, and the log reports it.
            const TraceRow* failure = FirstFailure(run.trace, 1);
            ASSERT_NE(failure, nullptr);
            ExpectFailureReported(mode, run);
        }
    }
}

}  // namespace
