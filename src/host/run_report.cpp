#include "host/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/iso_files.h"
#include "pc/machine.h"
#include "pc/mscdex.h"

namespace host {

namespace {

constexpr std::string_view kHardwareLog = "hardtest.log";
constexpr std::string_view kHardwareFigure = "hardware.";
constexpr uint64_t kNsPerUs = 1000;

std::string Str(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The program's texts are code page 437 bytes; JSON wants UTF-8. Bytes below 128 stay, the
// others become the Unicode characters of the code page.
std::string Utf8(const std::string& text) {
    static constexpr char16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        const char16_t u = kHigh[byte - 0x80];
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

}  // namespace

std::string OutsideText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto continuation = [&text](size_t at) {
        return at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80;
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // The length of a well-formed sequence that starts here (no overlong forms, no
        // surrogates, nothing above U+10FFFF), or 0.
        size_t length = 0;
        if (byte < 0x80) {
            length = 1;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (byte >= 0xE0 && byte <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            const auto second = static_cast<uint8_t>(text[i + 1]);
            const bool overlong = byte == 0xE0 && second < 0xA0;
            const bool surrogate = byte == 0xED && second >= 0xA0;
            length = overlong || surrogate ? 0 : 3;
        } else if (byte >= 0xF0 && byte <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            const auto second = static_cast<uint8_t>(text[i + 1]);
            const bool overlong = byte == 0xF0 && second < 0x90;
            const bool beyond = byte == 0xF4 && second >= 0x90;
            length = overlong || beyond ? 0 : 4;
        }
        if (length != 0) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // A byte that begins no UTF-8 character is taken as the Latin-1 character of its value.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
        ++i;
    }
    return out;
}

void RunRecorder::Record(pc::Machine& machine, const pc::ReportEvent& event) {
    using pc::ReportKind;
    switch (event.kind) {
        case ReportKind::Text:
            if (Str(event.name) == "plan") {
                // A small disc's SMART test logs a second plan line: the first names the mode.
                if (plan_.empty()) {
                    plan_ = Str(event.text);
                }
                texts_["plan.last"] = Str(event.text);
            } else {
                texts_[Str(event.name)] = Str(event.text);
            }
            break;
        case ReportKind::Value: {
            const std::string name = Str(event.name);
            values_[name] = event.value;
            if (name.starts_with(kHardwareFigure) && name != "hardware.failedSector") {
                RecordFigure(name.substr(kHardwareFigure.size()), event.value);
            }
            break;
        }
        case ReportKind::PassBegins: {
            PassRecord pass;
            pass.name = Str(event.name);
            pass.first = event.first;
            pass.last = event.last;
            pass.step = event.step;
            pass.count = event.count;
            pass.steps = event.steps;
            passes_.push_back(pass);
            break;
        }
        case ReportKind::StepBegins:
            machine.mscdex().MarkSpan();
            break;
        case ReportKind::StepDone: {
            const pc::Mscdex::Span& span = machine.mscdex().SinceMark();
            StepRecord step;
            step.pass = passes_.empty() ? std::string() : passes_.back().name;
            step.sector = event.first;
            step.count = event.count;
            step.timeCs = event.timeCs;
            step.requests = span.requests;
            // Whole microseconds, rounded.
            step.timeUs = span.requests != 0
                              ? (span.lastEndNs - span.firstStartNs + kNsPerUs / 2) / kNsPerUs
                              : 0;
            step.result = event.result;
            steps_.push_back(step);
            if (!passes_.empty()) {
                ++passes_.back().done;
                passes_.back().errors += event.result == kReadNotReady ? 1u : 0u;
            }
            break;
        }
        case ReportKind::PassEnds:
            if (!passes_.empty()) {
                passes_.back().result = static_cast<uint32_t>(event.result);
                passes_.back().seconds = event.seconds;
            }
            break;
        case ReportKind::PassState:
            for (PassRecord& pass : passes_) {
                if (pass.name == Str(event.name)) {
                    pass.state = Str(event.text);
                }
            }
            break;
        case ReportKind::Zone:
            zones_.push_back({Str(event.name), event.first, event.count});
            break;
        case ReportKind::Verdict: {
            VerdictRecord verdict{Str(event.text), Str(event.text2), std::nullopt};
            if (event.log != nullptr) {
                verdict.log = event.log;
            }
            verdict_ = verdict;
            break;
        }
        case ReportKind::LogLine:
            if (Str(event.name) == kHardwareLog) {
                hardwareLog_.push_back(Str(event.text));
            }
            break;
    }
}

void RunRecorder::RecordFigure(std::string name, int64_t value) {
    const bool list = name.ends_with("[]");
    if (list) {
        name.resize(name.size() - 2);
    }
    for (Figure& figure : hardwareFigures_) {
        if (figure.name == name) {
            if (list) {
                figure.values.push_back(value);
            } else {
                figure.values = {value};
            }
            return;
        }
    }
    hardwareFigures_.push_back({name, {value}, list});
}

const std::string* RunRecorder::Text(const std::string& key) const {
    const auto it = texts_.find(key);
    return it != texts_.end() ? &it->second : nullptr;
}

std::optional<int64_t> RunRecorder::Value(const std::string& key) const {
    const auto it = values_.find(key);
    return it != values_.end() ? std::optional<int64_t>(it->second) : std::nullopt;
}

bool RunRecorder::HardwareRan() const {
    return !hardwareLog_.empty() || Text("hardware.refused") != nullptr;
}

std::string ReportJson(const RunRecorder& r, const ReportContext& context) {
    using nlohmann::ordered_json;
    const auto text = [&r](const std::string& key) -> ordered_json {
        const std::string* value = r.Text(key);
        return value != nullptr ? ordered_json(Utf8(*value)) : ordered_json(nullptr);
    };
    const auto value = [&r](const std::string& key) -> ordered_json {
        const std::optional<int64_t> v = r.Value(key);
        return v ? ordered_json(*v) : ordered_json(nullptr);
    };

    ordered_json json;
    json["version"] = kReportFormatVersion;
    json["tool"] = {{"name", "trevik"}, {"version", context.version}};
    json["mode"] = context.mode;
    const ReportSource& source = context.source;
    json["source"] = {{"kind", source.kind},
                      {"path", OutsideText(source.path)},
                      {"profile", OutsideText(source.profile)},
                      {"name", OutsideText(source.name)},
                      {"vendor", OutsideText(source.vendor)},
                      {"model", OutsideText(source.model)},
                      {"revision", OutsideText(source.revision)}};
    json["disc"] = {{"title", text("title")},
                    {"maker", text("maker")},
                    {"comments", text("comments")},
                    {"date", text("date")},
                    {"sectors", value("sectors")},
                    {"kb", value("kb")},
                    {"sectorBytes", value("sectorBytes")},
                    {"roomUsed", value("roomUsed")},
                    {"sessions", value("sessions")},
                    {"descriptor", value("descriptor")},
                    {"checksum", value("checksum")}};
    // What the disc's file system holds, read by the host after the test; null when the run
    // has no disc of its own (a synthetic one) or none could be read.
    json["disc"]["fileSystem"] = nullptr;
    if (context.zoneFiles != nullptr) {
        const IsoListing& listing = context.zoneFiles->Listing();
        if (listing.error.empty()) {
            json["disc"]["fileSystem"] = {{"joliet", listing.joliet},
                                          {"rockRidge", listing.rockRidge},
                                          {"bootRecord", listing.bootRecord},
                                          {"damaged", listing.damaged}};
        }
    }
    json["plan"] = r.Plan().empty() ? ordered_json(nullptr) : ordered_json(Utf8(r.Plan()));
    json["leadout"] = text("leadout");

    ordered_json passes = ordered_json::array();
    for (const PassRecord& p : r.Passes()) {
        passes.push_back(
            {{"name", p.name},
             {"first", p.first},
             {"last", p.last},
             {"step", p.step},
             {"count", p.count},
             {"steps", p.steps},
             {"result", p.result ? ordered_json(*p.result) : ordered_json(nullptr)},
             {"state", p.state.empty() ? ordered_json(nullptr) : ordered_json(p.state)},
             {"seconds", p.seconds ? ordered_json(*p.seconds) : ordered_json(nullptr)}});
    }
    json["passes"] = passes;

    ordered_json steps = ordered_json::array();
    for (const StepRecord& s : r.Steps()) {
        steps.push_back({{"pass", s.pass},
                         {"sector", s.sector},
                         {"count", s.count},
                         {"timeCs", s.timeCs},
                         {"timeUs", s.timeUs},
                         {"requests", s.requests},
                         {"result", s.result}});
    }
    json["steps"] = steps;

    ordered_json zones = ordered_json::array();
    for (const ZoneRecord& z : r.Zones()) {
        ordered_json files = ordered_json::array();
        if (context.zoneFiles != nullptr) {
            for (const std::string& path : context.zoneFiles->Files(z.first, z.length)) {
                files.push_back(OutsideText(path));
            }
        }
        zones.push_back(
            {{"kind", z.kind}, {"first", z.first}, {"length", z.length}, {"files", files}});
    }
    json["zones"] = zones;

    json["summary"] = {
        {"fatalErrors", value("fatalErrors")},   {"unstableTracks", value("unstableTracks")},
        {"errorPercent", value("errorPercent")}, {"unstablePercent", value("unstablePercent")},
        {"rateKbs", value("rateKbs")},           {"scanSeconds", value("scanSeconds")}};
    if (const auto& v = r.Verdict()) {
        json["verdict"] = {{"screen", {Utf8(v->first), Utf8(v->second)}},
                           {"log", v->log ? ordered_json(Utf8(*v->log)) : ordered_json(nullptr)}};
    } else {
        json["verdict"] = nullptr;
    }
    if (r.HardwareRan()) {
        ordered_json log = ordered_json::array();
        for (const std::string& line : r.HardwareLog()) {
            log.push_back(Utf8(line));
        }
        ordered_json figures = ordered_json::object();
        for (const RunRecorder::Figure& figure : r.HardwareFigures()) {
            figures[figure.name] =
                figure.list ? ordered_json(figure.values) : ordered_json(figure.values.front());
        }
        json["hardware"] = {{"refused", text("hardware.refused")},
                            {"failedSector", value("hardware.failedSector")},
                            {"synchro", text("hardware.synchro")},
                            {"spindle", text("hardware.spindle")},
                            {"figures", figures},
                            {"log", log}};
    } else {
        json["hardware"] = nullptr;
    }
    ordered_json warnings = ordered_json::array();
    for (const std::string& w : r.Warnings()) {
        warnings.push_back(Utf8(w));
    }
    json["warnings"] = warnings;
    json["exitCode"] = context.exitCode;
    json["endedEarly"] =
        context.endedEarly ? ordered_json(Utf8(*context.endedEarly)) : ordered_json(nullptr);
    // Every text above is UTF-8 by now; should one not be, it is written with U+FFFD for
    // what is invalid rather than thrown.
    return json.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string StepsCsv(const RunRecorder& recorder) {
    std::string csv = "pass,sector,count,timeCs,timeUs,requests,result\n";
    char row[128];
    for (const StepRecord& s : recorder.Steps()) {
        std::snprintf(row, sizeof row, "%s,%u,%u,%u,%llu,%u,%d\n", s.pass.c_str(), s.sector,
                      s.count, s.timeCs, static_cast<unsigned long long>(s.timeUs), s.requests,
                      s.result);
        csv += row;
    }
    return csv;
}

}  // namespace host
