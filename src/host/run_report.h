#pragma once
// The results of a run as data. The recorder takes the program's report events (pc/services.h)
// as they come, with the machine's own record of the CD requests of every step, and keeps
// what the JSON report (docs/report.md) and the steps CSV are written from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/report_event.h"

namespace pc {
class Machine;
}

namespace host {

// The version of the JSON report's format.
constexpr int kReportFormatVersion = 1;
// The read error that the test counts.
constexpr int32_t kReadNotReady = 21;

struct StepRecord {
    std::string pass;
    uint32_t sector = 0;
    uint32_t count = 0;
    uint32_t timeCs = 0;
    // The machine's time from the start of the step's first CD request to the end of its
    // last one; the requests counted.
    uint64_t timeUs = 0;
    uint32_t requests = 0;
    int32_t result = 0;
};

struct PassRecord {
    std::string name;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t step = 0;
    uint32_t count = 0;
    uint32_t steps = 0;  // the steps planned
    std::optional<uint32_t> result;
    std::optional<uint32_t> seconds;
    std::string state;  // "OK", "BRK", "NO", or empty before the report judges it
    uint32_t errors = 0;
    uint32_t done = 0;
};

struct ZoneRecord {
    std::string kind;  // "error" or "unstable"
    uint32_t first = 0;
    uint32_t length = 0;
};

struct VerdictRecord {
    std::string first;
    std::string second;
    std::optional<std::string> log;
};

class RunRecorder {
  public:
    void Record(pc::Machine& machine, const pc::ReportEvent& event);
    // A message box the batch answered so that the test could go on.
    void AddWarning(const std::string& text) { warnings_.push_back(text); }

    const std::vector<PassRecord>& Passes() const { return passes_; }
    const std::vector<StepRecord>& Steps() const { return steps_; }
    const std::vector<ZoneRecord>& Zones() const { return zones_; }
    const std::optional<VerdictRecord>& Verdict() const { return verdict_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // A text or value the program reported under key, if any.
    const std::string* Text(const std::string& key) const;
    std::optional<int64_t> Value(const std::string& key) const;
    const std::string& Plan() const { return plan_; }
    // The lines of the hardware test's log as written in this run.
    const std::vector<std::string>& HardwareLog() const { return hardwareLog_; }
    bool HardwareRan() const;
    // The hardware test's figures in the order it gave them: a name, its values (one, or a
    // list for a name the program gave with "[]"), and whether it is a list.
    struct Figure {
        std::string name;
        std::vector<int64_t> values;
        bool list = false;
    };
    const std::vector<Figure>& HardwareFigures() const { return hardwareFigures_; }

  private:
    void RecordFigure(std::string name, int64_t value);

    std::vector<PassRecord> passes_;
    std::vector<StepRecord> steps_;
    std::vector<ZoneRecord> zones_;
    std::optional<VerdictRecord> verdict_;
    std::vector<std::string> warnings_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, int64_t> values_;
    std::string plan_;
    std::vector<std::string> hardwareLog_;
    std::vector<Figure> hardwareFigures_;
};

// Where the run's CD came from, for the report.
struct ReportSource {
    std::string kind;  // "image", "device", "simulated", "none"
    std::string path;
    std::string profile;
    std::string name;  // the source's own short name
    // A real drive's answer to INQUIRY; empty for other sources.
    std::string vendor;
    std::string model;
    std::string revision;
};

class ZoneFiles;

struct ReportContext {
    std::string version;
    std::string mode;  // the batch mode, or "window" / "headless"
    ReportSource source;
    int exitCode = 0;
    // Why a batch run ended before the test's result; nothing when it did not.
    std::optional<std::string> endedEarly;
    // The files and directories each zone overlaps on the disc's file system; none when null.
    ZoneFiles* zoneFiles = nullptr;
};

// A text from outside the program (a path, a disc's file name, a profile's name, a drive's
// INQUIRY fields) as UTF-8: valid UTF-8 stays as it is, and every byte that begins no valid
// UTF-8 character is read as the Latin-1 character of its value.
std::string OutsideText(const std::string& text);

// The JSON report, as text (docs/report.md).
std::string ReportJson(const RunRecorder& recorder, const ReportContext& context);
// The steps as CSV: a header, then one row per step.
std::string StepsCsv(const RunRecorder& recorder);

}  // namespace host
