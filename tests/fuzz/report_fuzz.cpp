// The JSON report's writer with hostile texts: the source's path, profile, name and a drive's
// INQUIRY fields, the program's texts (disc fields, verdict, warnings) and the files of a
// zone, each any bytes. The input is those texts, separated by zero bytes. Besides the
// sanitizers' findings, a report that throws, or that does not read back as JSON holding the
// source's texts as UTF-8, is one.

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
    context.zoneFiles = &files;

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
    if (report["source"]["path"] != host::OutsideText(t[0]) ||
        report["zones"][0]["files"].size() != t.size() - 11) {
        fuzz::Finding("the report lost a text from outside");
    }
    return 0;
}
