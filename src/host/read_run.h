#pragma once
// The host's read test as a batch run (--batch read): every sector of the CD source read
// directly, not through the emulated PC (readtest/), with its map file, its image, the steps
// file of its requests, the progress and summary on standard error and the JSON report's
// `read` object (docs/report.md).

#include <optional>
#include <string>

#include "host/cd_open.h"
#include "host/options.h"
#include "host/output_file.h"
#include "report/run_report.h"

namespace host {

class Shelf;

// The requests the report lists one by one; a longer read gives its curve alone, and the
// steps file every request.
constexpr uint64_t kMaxReportRequests = 20'000;
// The map file is written again at least this often, in wall time, while the read goes on.
constexpr uint64_t kMapSaveIntervalMs = 5'000;

// Runs the read test over the opened source; the result files are open already (null for
// none, or for standard output's "-"); started is the run's start for the report. The report,
// the plot and the report page are made from one model; the run is recorded on the shelf when
// there is one. Returns the exit status.
int RunReadTest(const Options& options, CdOpenResult& cd, const report::Source& source,
                const std::optional<report::Medium>& medium, OutputFile* reportFile,
                OutputFile* stepsFile, OutputFile* plotFile, OutputFile* htmlFile,
                const std::string& started, Shelf* shelf = nullptr);

}  // namespace host
