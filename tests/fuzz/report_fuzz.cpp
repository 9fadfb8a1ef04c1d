// The JSON report's writer and reader with hostile texts: the source's path, profile, name and
// a drive's INQUIRY fields, the program's texts (disc fields, verdict, warnings) and the files
// of a zone, each any bytes. The input is those texts, separated by zero bytes; the whole input
// is also read as a saved report. Besides the sanitizers' findings, a report that throws, that
// does not read back as JSON holding the source's texts as UTF-8, or that does not read back
// into a report writing the same text, is one; so is a saved report that reads, but whose
// written text reads back into another report.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/iso_files.h"
#include "host/run_report.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "report/outside_text.h"
#include "report/report_json.h"

namespace {

std::vector<std::string> Texts(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recorder wants a machine for the steps' requests; these events need none of it.
    static pc::Machine machine(pc::Profile{}, pc::MakeClock(true),
                               std::filesystem::temp_directory_path());
    std::vector<std::string> t = Texts(data, size);
    t.resize(std::max<size_t>(t.size(), 16));

    host::ReportContext context;
    context.version = "fuzz";
    context.mode = "smart";
    context.source = {"image", t[0], t[1], t[2], t[3], t[4], t[5]};
    host::RunRecorder recorder;
    for (const char* key : {"title", "maker", "comments", "date", "plan"}) {
        pc::ReportEvent event;
        event.kind = pc::ReportKind::Text;
        event.name = key;
        event.text = t[6].c_str();
        recorder.Record(machine, event);
    }
    pc::ReportEvent verdict;
    verdict.kind = pc::ReportKind::Verdict;
    verdict.text = t[7].c_str();
    verdict.text2 = t[8].c_str();
    verdict.log = t[9].c_str();
    recorder.Record(machine, verdict);
    recorder.AddWarning(t[10]);
    pc::ReportEvent zone;
    zone.kind = pc::ReportKind::Zone;
    zone.name = "error";
    zone.first = 20;
    zone.count = 10;
    recorder.Record(machine, zone);

    host::IsoListing listing;
    listing.entries.push_back({"/", host::IsoEntryKind::Directory, {{18, 1}}});
    for (size_t i = 11; i < t.size(); ++i) {
        listing.entries.push_back({"/" + t[i], host::IsoEntryKind::File, {{20, 1}}});
    }
    host::ZoneFiles files(std::move(listing));
    recorder.AddZoneFiles(files);

    std::string text;
    try {
        text = host::ReportJson(recorder, context);
    } catch (const std::exception&) {
        fuzz::Finding("the report writer threw");
    }
    nlohmann::json report;
    try {
        report = nlohmann::json::parse(text);
    } catch (const std::exception&) {
        fuzz::Finding("the report is no JSON");
    }
    if (report["source"]["path"] != report::OutsideText(t[0]) ||
        report["zones"][0]["files"].size() != t.size() - 11) {
        fuzz::Finding("the report lost a text from outside");
    }
    const report::ReadReport back = report::FromJson(text);
    if (!back.error.empty() || report::ToJson(back.report) != text) {
        fuzz::Finding("the report does not read back as it was written");
    }

    // The input as a saved report: what reads is written and reads back the same.
    const report::ReadReport saved =
        report::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (saved.error.empty()) {
        const std::string again = report::ToJson(saved.report);
        const report::ReadReport reread = report::FromJson(again);
        if (!reread.error.empty() || report::ToJson(reread.report) != again) {
            fuzz::Finding("a saved report does not survive being written again");
        }
    }
    return 0;
}
