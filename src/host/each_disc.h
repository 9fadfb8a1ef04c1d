#pragma once
// One disc after another (--batch MODE --each-disc): the disc in the drive is tested, its
// report written into the report folder under a name from its identifier and the date, the
// disc ejected, and the next one waited for as the disc prompt does (the drive is not ready
// while the tray is open, then tells of the media change), until the number of discs asked
// for is done, no new disc came in for the time allowed, or SIGINT asked to stop (after the
// current disc: every finished disc's report stays).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/disc_identifier.h"
#include "host/options.h"
#include "pc/cd/cd_source.h"
#include "pc/clock.h"

namespace host {

// How often the drive is asked whether the next disc is in.
constexpr uint64_t kDiscPollNs = 1'000'000'000;

// One disc's turn in the loop.
struct DiscRun {
    uint32_t number = 1;  // counted from 1
    DiscIdentity identity;
    std::string identifier;  // DiscIdentifier(identity)
    std::string reportPath;  // where the disc's JSON report goes
};

// Tests the disc of run and writes its report to run.reportPath, with source and clock for the
// run's machine: both pass every call on to the drive and the clock of the whole loop, which
// outlive the run. Answers the disc's exit status.
using DiscTest = std::function<int(const DiscRun& run, std::unique_ptr<pc::CdSource> source,
                                   std::unique_ptr<pc::Clock> clock)>;
// Called once for every disc whose test is over, with its exit status and its report file (the
// shelf of runs records it there). May be empty.
using DiscRecorder = std::function<void(const DiscRun& run, int status)>;

// The report file of a disc: DIR/ID-YYYYMMDDTHHMMSSZ.json at the UTC time unixSeconds, with
// -2, -3 ... before the extension while a file of that name exists.
std::string DiscReportPath(const std::string& dir, const std::string& identifier,
                           int64_t unixSeconds);

// Runs the loop over drive with clock, each line of the summary to out. Returns the exit
// status: the highest of the discs' statuses; kExitNoDisc when no disc came in at all;
// kExitUnavailable when the drive did not eject a disc (unless a disc's status is higher); and
// 128 + SIGINT when SIGINT ended it.
int RunEachDisc(const Options& options, pc::CdSource& drive, pc::Clock& clock, const DiscTest& test,
                const DiscRecorder& record, std::FILE* out);

}  // namespace host
