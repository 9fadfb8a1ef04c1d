#pragma once
// The run recorder: takes the program's report events (pc/services.h) as they come, with the
// machine's own record of the CD requests of every step, and fills the run's report
// (report/run_report.h) from them, once. The JSON report and the steps CSV are written from
// that report.

#include <ctime>
#include <optional>
#include <string>

#include "host/sector_set.h"
#include "pc/cd/medium.h"
#include "pc/report_event.h"
#include "report/run_report.h"

namespace pc {
class Machine;
}

namespace host {

class ZoneFiles;

using ReportSource = report::Source;

class RunRecorder {
  public:
    void Record(pc::Machine& machine, const pc::ReportEvent& event);
    // A message box the batch answered so that the test could go on (code page 437).
    void AddWarning(const std::string& text);
    // Looks up the files each zone touches, and what the disc's file system is, in files: once,
    // when the test is over.
    void AddZoneFiles(ZoneFiles& files);

    // The report as recorded so far; its run fields (tool, mode, source, exit status) are
    // filled by ReportOf.
    const report::RunReport& Report() const { return report_; }
    // The hardware test's fields as far as it got, also before its first log line or refusal
    // puts them in the report.
    const report::Hardware& HardwareSoFar() const;
    // The drive fault the hardware test found, if any; not in the report.
    bool HardwareFault() const { return hardwareFault_; }

  private:
    report::Hardware& HardwareFields();
    void HardwareRan();
    void RecordText(std::string_view name, std::string text);
    void RecordValue(std::string_view name, int64_t value);
    void RecordFigure(std::string name, int64_t value);

    report::RunReport report_;
    // The hardware test's fields until it has run: its report is there only once it wrote its
    // log or refused.
    report::Hardware pendingHardware_;
    bool hardwareFault_ = false;
};

struct ReportContext {
    std::string version;
    std::string mode;  // the batch mode, or "window" / "headless"
    ReportSource source;
    // What the source says it holds; nothing without a source.
    std::optional<report::Medium> medium;
    int exitCode = 0;
    // When the run started (ISO 8601, local time with its offset) and which clock timed it.
    std::string started;
    bool virtualClock = true;
    // The sectors the drive delivered; null without a CD source.
    const SectorSet* delivered = nullptr;
    // Why a batch run ended before the test's result (code page 437); nothing when it did not.
    std::optional<std::string> endedEarly;
};

// The report's record of a medium: its kind and facts.
report::Medium ReportMediumOf(const pc::Medium& medium);

// The zones of one kind that overlap or touch merged into one, with the files of all of them,
// in the order of their first sectors.
std::vector<report::Zone> MergeZones(const std::vector<report::Zone>& zones);

// What the drive delivered of the disc, whose sectors are the program's count when it found
// one.
report::Coverage CoverageOf(const SectorSet& delivered, const std::optional<int64_t>& discSectors);

// A time as ISO 8601 in the local time zone, with its offset ("2026-12-26T03:14:15+01:00").
std::string LocalIsoTime(std::time_t time);

// The recorded report with the run's own fields.
report::RunReport ReportOf(const RunRecorder& recorder, const ReportContext& context);
// The JSON report, as text (docs/report.md).
std::string ReportJson(const RunRecorder& recorder, const ReportContext& context);
// The steps as CSV: a header, then one row per step.
std::string StepsCsv(const RunRecorder& recorder);

}  // namespace host
