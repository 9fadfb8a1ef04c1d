#include "host/run_report.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

#include "host/iso_files.h"
#include "pc/cd/cd_source.h"
#include "pc/machine.h"
#include "pc/mscdex.h"
#include "report/cp437.h"
#include "report/report_json.h"
#include "report/report_keys.h"
#include "report/steps_csv.h"

namespace host {

namespace {

namespace keys = report::keys;
using report::Cp437ToUtf8;

constexpr uint64_t kNsPerUs = 1000;

std::string_view Str(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

void RunRecorder::Record(pc::Machine& machine, const pc::ReportEvent& event) {
    using pc::ReportKind;
    switch (event.kind) {
        case ReportKind::Text:
            RecordText(Str(event.name), Cp437ToUtf8(Str(event.text)));
            break;
        case ReportKind::Value:
            RecordValue(Str(event.name), event.value);
            break;
        case ReportKind::PassBegins: {
            report::Pass pass;
            pass.name = Str(event.name);
            pass.first = event.first;
            pass.last = event.last;
            pass.step = event.step;
            pass.count = event.count;
            pass.steps = event.steps;
            report_.passes.push_back(pass);
            break;
        }
        case ReportKind::StepBegins:
            machine.mscdex().MarkSpan();
            break;
        case ReportKind::StepDone: {
            const pc::Mscdex::Span& span = machine.mscdex().SinceMark();
            report::Step step;
            step.pass = report_.passes.empty() ? std::string() : report_.passes.back().name;
            step.sector = event.first;
            step.count = event.count;
            step.timeCs = event.timeCs;
            step.requests = span.requests;
            // Whole microseconds, rounded.
            step.timeUs = span.requests != 0
                              ? (span.lastEndNs - span.firstStartNs + kNsPerUs / 2) / kNsPerUs
                              : 0;
            step.result = event.result;
            report_.steps.push_back(step);
            break;
        }
        case ReportKind::PassEnds:
            if (!report_.passes.empty()) {
                report_.passes.back().result = static_cast<uint32_t>(event.result);
                report_.passes.back().seconds = event.seconds;
            }
            break;
        case ReportKind::PassState:
            for (report::Pass& pass : report_.passes) {
                if (pass.name == Str(event.name)) {
                    pass.state = Str(event.text);
                }
            }
            break;
        case ReportKind::Zone:
            report_.zones.push_back({std::string(Str(event.name)), event.first, event.count, {}});
            break;
        case ReportKind::Verdict: {
            report::Verdict verdict{Cp437ToUtf8(Str(event.text)), Cp437ToUtf8(Str(event.text2)),
                                    std::nullopt};
            if (event.log != nullptr) {
                verdict.log = Cp437ToUtf8(event.log);
            }
            report_.verdict = verdict;
            break;
        }
        case ReportKind::LogLine:
            if (Str(event.name) == keys::kHardwareLog) {
                HardwareFields().log.push_back(Cp437ToUtf8(Str(event.text)));
                HardwareRan();
            }
            break;
    }
}

void RunRecorder::RecordText(std::string_view name, std::string text) {
    if (name == keys::kPlan) {
        // A small disc's SMART test logs a second plan line: the first names the mode.
        if (!report_.plan && !text.empty()) {
            report_.plan = std::move(text);
        }
        return;
    }
    if (name == keys::kLeadout) {
        report_.leadout = std::move(text);
        return;
    }
    for (const auto& key : keys::kDiscTexts) {
        if (name == key.name) {
            report_.disc.*key.field = std::move(text);
            return;
        }
    }
    if (name == keys::kRefused) {
        HardwareFields().refused = std::move(text);
        HardwareRan();
    } else if (name == keys::kSynchro) {
        HardwareFields().synchro = std::move(text);
    } else if (name == keys::kSpindle) {
        HardwareFields().spindle = std::move(text);
    } else if (name == keys::kFault) {
        hardwareFault_ = true;
    }
}

void RunRecorder::RecordValue(std::string_view name, int64_t value) {
    for (const auto& key : keys::kDiscValues) {
        if (name == key.name) {
            report_.disc.*key.field = value;
            return;
        }
    }
    for (const auto& key : keys::kSummaryValues) {
        if (name == key.name) {
            report_.summary.*key.field = value;
            return;
        }
    }
    if (name == keys::kFailedSector) {
        HardwareFields().failedSector = value;
    } else if (name.starts_with(keys::kHardware)) {
        RecordFigure(std::string(name.substr(keys::kHardware.size())), value);
    }
}

void RunRecorder::RecordFigure(std::string name, int64_t value) {
    const bool list = name.ends_with(keys::kHardwareList);
    if (list) {
        name.resize(name.size() - keys::kHardwareList.size());
    }
    std::vector<report::Figure>& figures = HardwareFields().figures;
    for (report::Figure& figure : figures) {
        if (figure.name == name) {
            if (list) {
                figure.values.push_back(value);
            } else {
                figure.values = {value};
            }
            return;
        }
    }
    figures.push_back({name, {value}, list});
}

report::Hardware& RunRecorder::HardwareFields() {
    return report_.hardware ? *report_.hardware : pendingHardware_;
}

const report::Hardware& RunRecorder::HardwareSoFar() const {
    return report_.hardware ? *report_.hardware : pendingHardware_;
}

void RunRecorder::HardwareRan() {
    if (!report_.hardware) {
        report_.hardware = std::move(pendingHardware_);
    }
}

void RunRecorder::AddWarning(const std::string& text) {
    report_.warnings.push_back(Cp437ToUtf8(text));
}

void RunRecorder::AddZoneFiles(ZoneFiles& files) {
    const IsoListing& listing = files.Listing();
    if (listing.error.empty()) {
        report_.disc.fileSystem = report::FileSystem{listing.joliet, listing.rockRidge,
                                                     listing.bootRecord, listing.damaged};
    }
    for (report::Zone& zone : report_.zones) {
        zone.files = files.Files(zone.first, zone.length);
    }
}

report::Medium ReportMediumOf(const pc::Medium& medium) {
    const pc::MediumFacts& facts = medium.Facts();
    static constexpr const char* kTrackPaths[] = {"none", "parallel", "opposite"};
    report::Medium m;
    m.kind = std::string(facts.name);
    m.layers = facts.layers;
    m.trackPath = kTrackPaths[static_cast<uint8_t>(medium.trackPath)];
    m.capacitySectors = facts.capacitySectors;
    m.rate1xBytesPerSecond = facts.rate1xBytesPerSecond;
    m.eccBlockSectors = facts.eccBlockSectors;
    return m;
}

std::vector<report::Zone> MergeZones(const std::vector<report::Zone>& zones) {
    std::vector<report::Zone> sorted = zones;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const report::Zone& a, const report::Zone& b) { return a.first < b.first; });
    std::vector<report::Zone> merged;
    for (const report::Zone& zone : sorted) {
        // The zone of its kind that ends furthest so far is the last of its kind.
        auto last = std::find_if(merged.rbegin(), merged.rend(),
                                 [&zone](const report::Zone& z) { return z.kind == zone.kind; });
        const uint64_t lastEnd = last != merged.rend() ? uint64_t{last->first} + last->length : 0;
        if (last == merged.rend() || zone.first > lastEnd) {
            merged.push_back(zone);
            continue;
        }
        const uint64_t end = std::max(lastEnd, uint64_t{zone.first} + zone.length);
        // Zones of 32-bit sectors end within 33 bits: a merged length past 32 bits is held at
        // the largest.
        last->length = static_cast<uint32_t>(
            std::min<uint64_t>(end - last->first, std::numeric_limits<uint32_t>::max()));
        for (const std::string& file : zone.files) {
            if (std::find(last->files.begin(), last->files.end(), file) == last->files.end()) {
                last->files.push_back(file);
            }
        }
    }
    return merged;
}

report::Coverage CoverageOf(const SectorSet& delivered, const std::optional<int64_t>& discSectors) {
    report::Coverage coverage;
    if (discSectors && *discSectors > 0) {
        coverage.of = static_cast<uint64_t>(*discSectors);
        coverage.sectors = delivered.CountBelow(*coverage.of);
    } else {
        coverage.sectors = delivered.Count();
    }
    return coverage;
}

std::string LocalIsoTime(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

report::RunReport ReportOf(const RunRecorder& recorder, const ReportContext& context) {
    report::RunReport r = recorder.Report();
    r.tool.version = context.version;
    r.mode = context.mode;
    if (!context.started.empty()) {
        r.started = context.started;
    }
    r.clock = context.virtualClock ? "virtual" : "real";
    r.mergedZones = MergeZones(r.zones);
    if (context.delivered != nullptr) {
        r.coverage = CoverageOf(*context.delivered, r.disc.sectors);
    }
    r.source = context.source;
    r.medium = context.medium;
    r.exitCode = context.exitCode;
    if (context.endedEarly) {
        r.endedEarly = Cp437ToUtf8(*context.endedEarly);
    }
    return r;
}

std::string ReportJson(const RunRecorder& recorder, const ReportContext& context) {
    return report::ToJson(ReportOf(recorder, context));
}

std::string StepsCsv(const RunRecorder& recorder) {
    return report::StepsCsv(recorder.Report());
}

}  // namespace host
