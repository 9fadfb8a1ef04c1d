#include "report/report_json.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "report/outside_text.h"
#include "report/report_keys.h"

namespace report {

namespace {

using nlohmann::ordered_json;

template <typename T>
ordered_json OrNull(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json ZonesJson(const std::vector<Zone>& list) {
    ordered_json zones = ordered_json::array();
    for (const Zone& z : list) {
        ordered_json files = ordered_json::array();
        for (const std::string& path : z.files) {
            files.push_back(OutsideText(path));
        }
        zones.push_back(
            {{"kind", z.kind}, {"first", z.first}, {"length", z.length}, {"files", files}});
    }
    return zones;
}

ordered_json CoverageJson(const Coverage& coverage) {
    ordered_json json = ordered_json::object();
    json[keys::kCoverageSectors] = coverage.sectors;
    json[keys::kCoverageOf] = OrNull(coverage.of);
    const std::optional<uint64_t> tenths = coverage.Tenths();
    json[keys::kCoveragePercent] =
        tenths ? ordered_json(static_cast<double>(*tenths) / 10) : ordered_json(nullptr);
    return json;
}

ordered_json ReadZonesJson(const std::vector<ReadZone>& list) {
    ordered_json zones = ordered_json::array();
    for (const ReadZone& z : list) {
        ordered_json files = ordered_json::array();
        for (const std::string& path : z.files) {
            files.push_back(OutsideText(path));
        }
        ordered_json json = {{"first", z.first}, {"sectors", z.sectors}, {"files", files}};
        if (z.kbs) {
            json["kbs"] = *z.kbs;
            json["expectedKbs"] = OrNull(z.expectedKbs);
            json["x"] = OrNull(z.x);
        }
        zones.push_back(std::move(json));
    }
    return zones;
}

ordered_json ReadJson(const Read& r) {
    ordered_json read;
    read["sectors"] = r.sectors;
    read["requestSectors"] = r.requestSectors;
    read["unitSectors"] = r.unitSectors;
    read["retries"] = r.retries;
    read["maxTimeUs"] = OrNull(r.maxTimeUs);
    read["resumed"] = r.resumed;
    read["ended"] = r.ended;
    read["timeUs"] = r.timeUs;
    read["requestCount"] = r.requestCount;
    read["requests"] = nullptr;
    if (r.requests) {
        ordered_json requests = ordered_json::array();
        for (const ReadRequest& q : *r.requests) {
            requests.push_back({{"phase", q.phase},
                                {"pass", q.pass},
                                {"sector", q.sector},
                                {"sectors", q.sectors},
                                {"timeUs", q.timeUs},
                                {"result", q.result}});
        }
        read["requests"] = requests;
    }
    ordered_json curve = ordered_json::array();
    for (const ReadPoint& p : r.curve) {
        curve.push_back({{"sector", p.sector},
                         {"sectors", p.sectors},
                         {"timeUs", p.timeUs},
                         {"requests", p.requests},
                         {"failed", p.failed},
                         {"kbs", p.kbs},
                         {"x", p.x}});
    }
    read["curve"] = curve;
    ordered_json areas = ordered_json::object();
    for (const ReadStateCount& a : r.areas) {
        areas[a.state] = {{"sectors", a.sectors}, {"bytes", a.bytes}, {"areas", a.areas}};
    }
    read["areas"] = areas;
    read["badAreas"] = ReadZonesJson(r.badAreas);
    read["slowZones"] = ReadZonesJson(r.slowZones);
    const ReadHistogram& h = r.histogram;
    read["histogram"] = {{"oneRevolution", h.oneRevolution},
                         {"fewRevolutions", h.fewRevolutions},
                         {"slower", h.slower},
                         {"failed", h.failed}};
    read["coverage"] = {{"finished", r.coverage.finished},
                        {"sectors", r.coverage.sectors},
                        {"percent", r.coverage.percent}};
    const ReadRates& t = r.rates;
    read["rates"] = {{"averageKbs", OrNull(t.averageKbs)}, {"innerKbs", OrNull(t.innerKbs)},
                     {"outerKbs", OrNull(t.outerKbs)},     {"averageX", OrNull(t.averageX)},
                     {"innerX", OrNull(t.innerX)},         {"outerX", OrNull(t.outerX)},
                     {"innerSector", t.innerSector},       {"outerSector", t.outerSector}};
    read[keys::kReadLayerBreak] = OrNull(r.layerBreak);
    if (r.areaList) {
        ordered_json list = ordered_json::array();
        for (const ReadArea& a : *r.areaList) {
            list.push_back({{"first", a.first}, {"sectors", a.sectors}, {"state", a.state}});
        }
        read[keys::kReadAreaList] = list;
    }
    if (r.volumeTitle) {
        read[keys::kReadVolumeTitle] = OutsideText(*r.volumeTitle);
    }
    return read;
}

}  // namespace

std::string ToJson(const RunReport& r) {
    ordered_json json;
    json["version"] = r.version;
    json["tool"] = {{"name", r.tool.name}, {"version", r.tool.version}};
    json["mode"] = r.mode;
    json[keys::kStarted] = OrNull(r.started);
    json[keys::kClock] = OrNull(r.clock);
    const Source& source = r.source;
    json["source"] = {{"kind", source.kind},
                      {"path", OutsideText(source.path)},
                      {"profile", OutsideText(source.profile)},
                      {"name", OutsideText(source.name)},
                      {"vendor", OutsideText(source.vendor)},
                      {"model", OutsideText(source.model)},
                      {"revision", OutsideText(source.revision)}};
    json["medium"] = nullptr;
    if (const std::optional<Medium>& m = r.medium) {
        json["medium"] = {{"kind", m->kind},
                          {"layers", m->layers},
                          {"trackPath", m->trackPath},
                          {"capacitySectors", m->capacitySectors},
                          {"rate1xBytesPerSecond", m->rate1xBytesPerSecond},
                          {"eccBlockSectors", m->eccBlockSectors}};
    }
    ordered_json disc = ordered_json::object();
    for (const auto& key : keys::kDiscTexts) {
        disc[std::string(key.name)] = OrNull(r.disc.*key.field);
    }
    for (const auto& key : keys::kDiscValues) {
        disc[std::string(key.name)] = OrNull(r.disc.*key.field);
    }
    disc["fileSystem"] = nullptr;
    if (const std::optional<FileSystem>& fs = r.disc.fileSystem) {
        disc["fileSystem"] = {{"joliet", fs->joliet},
                              {"rockRidge", fs->rockRidge},
                              {"bootRecord", fs->bootRecord},
                              {"damaged", fs->damaged}};
    }
    json["disc"] = disc;
    json["plan"] = OrNull(r.plan);
    json["leadout"] = OrNull(r.leadout);

    ordered_json passes = ordered_json::array();
    for (const Pass& p : r.passes) {
        passes.push_back(
            {{"name", p.name},
             {"first", p.first},
             {"last", p.last},
             {"step", p.step},
             {"count", p.count},
             {"steps", p.steps},
             {"result", OrNull(p.result)},
             {"state", p.state.empty() ? ordered_json(nullptr) : ordered_json(p.state)},
             {"seconds", OrNull(p.seconds)}});
    }
    json["passes"] = passes;

    ordered_json steps = ordered_json::array();
    for (const Step& s : r.steps) {
        steps.push_back({{"pass", s.pass},
                         {"sector", s.sector},
                         {"count", s.count},
                         {"timeCs", s.timeCs},
                         {"timeUs", s.timeUs},
                         {"requests", s.requests},
                         {"result", s.result}});
    }
    json["steps"] = steps;

    json["zones"] = ZonesJson(r.zones);
    json[keys::kMergedZones] = ZonesJson(r.mergedZones);

    ordered_json summary = ordered_json::object();
    for (const auto& key : keys::kSummaryValues) {
        summary[std::string(key.name)] = OrNull(r.summary.*key.field);
    }
    json["summary"] = summary;
    if (const std::optional<Verdict>& v = r.verdict) {
        json["verdict"] = {{"screen", {v->first, v->second}}, {"log", OrNull(v->log)}};
    } else {
        json["verdict"] = nullptr;
    }
    if (const std::optional<Hardware>& hw = r.hardware) {
        ordered_json figures = ordered_json::object();
        for (const Figure& figure : hw->figures) {
            // One value is a number unless the test gave it as a list.
            figures[figure.name] = figure.list || figure.values.size() != 1
                                       ? ordered_json(figure.values)
                                       : ordered_json(figure.values.front());
        }
        json["hardware"] = {{"refused", OrNull(hw->refused)},
                            {"failedSector", OrNull(hw->failedSector)},
                            {"synchro", OrNull(hw->synchro)},
                            {"spindle", OrNull(hw->spindle)},
                            {"figures", figures},
                            {"log", hw->log}};
    } else {
        json["hardware"] = nullptr;
    }
    json[keys::kCoverage] = r.coverage ? CoverageJson(*r.coverage) : ordered_json(nullptr);
    json["warnings"] = r.warnings;
    json["exitCode"] = r.exitCode;
    json["endedEarly"] = OrNull(r.endedEarly);
    if (r.read) {
        json["read"] = ReadJson(*r.read);
    }
    // Every text above is UTF-8; should one not be (a model filled by hand), it is written
    // with U+FFFD for what is invalid rather than thrown.
    return json.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// Reads the keys of a report's JSON into the model, keeping the first fault it meets (where,
// and what was wrong). Nothing throws: every type is looked at before it is taken.
class Reader {
  public:
    const std::string& Error() const { return error_; }

    // The member of obj under key, or null (with the fault kept) when there is none.
    const ordered_json* Member(const ordered_json& obj, const std::string& where, const char* key) {
        if (!error_.empty()) {
            return nullptr;
        }
        if (!obj.is_object()) {
            Fail(where, "expected an object");
            return nullptr;
        }
        const auto it = obj.find(key);
        if (it == obj.end()) {
            Fail(where, std::string("no key \"") + key + "\"");
            return nullptr;
        }
        return &*it;
    }

    void Text(const ordered_json& obj, const std::string& where, const char* key,
              std::string& out) {
        if (const ordered_json* v = Member(obj, where, key)) {
            TextOf(*v, Join(where, key), out);
        }
    }
    void Text(const ordered_json& obj, const std::string& where, const char* key,
              std::optional<std::string>& out) {
        if (const ordered_json* v = Member(obj, where, key); v != nullptr && !v->is_null()) {
            TextOf(*v, Join(where, key), out.emplace());
        }
    }
    // A text written as null when empty.
    void TextOrEmpty(const ordered_json& obj, const std::string& where, const char* key,
                     std::string& out) {
        if (const ordered_json* v = Member(obj, where, key); v != nullptr && !v->is_null()) {
            TextOf(*v, Join(where, key), out);
            if (out.empty()) {
                Fail(Join(where, key), "expected null for no text");
            }
        }
    }
    void Flag(const ordered_json& obj, const std::string& where, const char* key, bool& out) {
        if (const ordered_json* v = Member(obj, where, key)) {
            if (!v->is_boolean()) {
                Fail(Join(where, key), "expected true or false");
                return;
            }
            out = v->get<bool>();
        }
    }
    template <typename T>
    void Number(const ordered_json& obj, const std::string& where, const char* key, T& out) {
        if (const ordered_json* v = Member(obj, where, key)) {
            NumberOf(*v, Join(where, key), out);
        }
    }
    template <typename T>
    void Number(const ordered_json& obj, const std::string& where, const char* key,
                std::optional<T>& out) {
        if (const ordered_json* v = Member(obj, where, key); v != nullptr && !v->is_null()) {
            NumberOf(*v, Join(where, key), out.emplace());
        }
    }
    void Real(const ordered_json& obj, const std::string& where, const char* key, double& out) {
        if (const ordered_json* v = Member(obj, where, key)) {
            RealOf(*v, Join(where, key), out);
        }
    }
    void Real(const ordered_json& obj, const std::string& where, const char* key,
              std::optional<double>& out) {
        if (const ordered_json* v = Member(obj, where, key); v != nullptr && !v->is_null()) {
            RealOf(*v, Join(where, key), out.emplace());
        }
    }
    void RealOf(const ordered_json& v, const std::string& where, double& out) {
        if (!v.is_number()) {
            Fail(where, "expected a number");
            return;
        }
        out = v.get<double>();
    }
    // The array under key, or null (with the fault kept).
    const ordered_json* Array(const ordered_json& obj, const std::string& where, const char* key) {
        const ordered_json* v = Member(obj, where, key);
        if (v != nullptr && !v->is_array()) {
            Fail(Join(where, key), "expected an array");
            return nullptr;
        }
        return v;
    }

    void TextOf(const ordered_json& v, const std::string& where, std::string& out) {
        if (!v.is_string()) {
            Fail(where, "expected a text");
            return;
        }
        out = v.get<std::string>();
    }
    template <typename T>
    void NumberOf(const ordered_json& v, const std::string& where, T& out) {
        // Whole numbers only, within the field's range: a number that a report of this
        // format cannot hold is a fault, never a value cut short.
        bool fits = false;
        if (v.is_number_unsigned()) {
            fits = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
        } else if (v.is_number_integer()) {
            const auto n = v.get<int64_t>();
            fits = std::numeric_limits<T>::is_signed
                       ? n >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                             n <= static_cast<int64_t>(std::numeric_limits<T>::max())
                       : n >= 0;
        }
        if (!fits) {
            Fail(where, "expected a whole number that a " + std::to_string(sizeof(T) * 8) +
                            "-bit field holds");
            return;
        }
        out = v.is_number_unsigned() ? static_cast<T>(v.get<uint64_t>())
                                     : static_cast<T>(v.get<int64_t>());
    }

    void Fail(const std::string& where, const std::string& what) {
        if (error_.empty()) {
            error_ = where + ": " + what;
        }
    }
    static std::string Join(const std::string& where, const std::string& key) {
        return where + "." + key;
    }
    static std::string At(const std::string& where, size_t index) {
        return where + "[" + std::to_string(index) + "]";
    }

  private:
    std::string error_;
};

void ReadDisc(Reader& in, const ordered_json& json, Disc& disc) {
    const ordered_json* d = in.Member(json, "$", "disc");
    if (d == nullptr) {
        return;
    }
    for (const auto& key : keys::kDiscTexts) {
        in.Text(*d, "$.disc", std::string(key.name).c_str(), disc.*key.field);
    }
    for (const auto& key : keys::kDiscValues) {
        in.Number(*d, "$.disc", std::string(key.name).c_str(), disc.*key.field);
    }
    const ordered_json* fs = in.Member(*d, "$.disc", "fileSystem");
    if (fs != nullptr && !fs->is_null()) {
        FileSystem& f = disc.fileSystem.emplace();
        in.Flag(*fs, "$.disc.fileSystem", "joliet", f.joliet);
        in.Flag(*fs, "$.disc.fileSystem", "rockRidge", f.rockRidge);
        in.Flag(*fs, "$.disc.fileSystem", "bootRecord", f.bootRecord);
        in.Flag(*fs, "$.disc.fileSystem", "damaged", f.damaged);
    }
}

void ReadZones(Reader& in, const ordered_json& json, const char* key, std::vector<Zone>& out) {
    const std::string list = std::string("$.") + key;
    if (const ordered_json* zones = in.Array(json, "$", key)) {
        for (size_t i = 0; i < zones->size(); ++i) {
            const ordered_json& z = (*zones)[i];
            const std::string where = Reader::At(list, i);
            Zone& zone = out.emplace_back();
            in.Text(z, where, "kind", zone.kind);
            in.Number(z, where, "first", zone.first);
            in.Number(z, where, "length", zone.length);
            if (const ordered_json* files = in.Array(z, where, "files")) {
                for (size_t k = 0; k < files->size(); ++k) {
                    in.TextOf((*files)[k], Reader::At(where + ".files", k),
                              zone.files.emplace_back());
                }
            }
        }
    }
}

void ReadRuns(Reader& in, const ordered_json& json, RunReport& r) {
    if (const ordered_json* passes = in.Array(json, "$", "passes")) {
        for (size_t i = 0; i < passes->size(); ++i) {
            const ordered_json& p = (*passes)[i];
            const std::string where = Reader::At("$.passes", i);
            Pass& pass = r.passes.emplace_back();
            in.Text(p, where, "name", pass.name);
            in.Number(p, where, "first", pass.first);
            in.Number(p, where, "last", pass.last);
            in.Number(p, where, "step", pass.step);
            in.Number(p, where, "count", pass.count);
            in.Number(p, where, "steps", pass.steps);
            in.Number(p, where, "result", pass.result);
            in.TextOrEmpty(p, where, "state", pass.state);
            in.Number(p, where, "seconds", pass.seconds);
        }
    }
    if (const ordered_json* steps = in.Array(json, "$", "steps")) {
        for (size_t i = 0; i < steps->size(); ++i) {
            const ordered_json& s = (*steps)[i];
            const std::string where = Reader::At("$.steps", i);
            Step& step = r.steps.emplace_back();
            in.Text(s, where, "pass", step.pass);
            in.Number(s, where, "sector", step.sector);
            in.Number(s, where, "count", step.count);
            in.Number(s, where, "timeCs", step.timeCs);
            in.Number(s, where, "timeUs", step.timeUs);
            in.Number(s, where, "requests", step.requests);
            in.Number(s, where, "result", step.result);
        }
    }
    ReadZones(in, json, "zones", r.zones);
    // A report of the same format from before the merged zones were recorded has no key.
    if (json.is_object() && json.contains(keys::kMergedZones)) {
        ReadZones(in, json, keys::kMergedZones, r.mergedZones);
    }
}

void ReadAddedKeys(Reader& in, const ordered_json& json, RunReport& r) {
    // Keys a report of format 1 gained later: a report from before has none of them.
    if (!json.is_object()) {
        return;
    }
    if (json.contains(keys::kStarted)) {
        in.Text(json, "$", keys::kStarted, r.started);
    }
    if (json.contains(keys::kClock)) {
        in.Text(json, "$", keys::kClock, r.clock);
    }
    if (json.contains(keys::kCoverage) && !json[keys::kCoverage].is_null()) {
        const ordered_json& c = json[keys::kCoverage];
        const std::string where = std::string("$.") + keys::kCoverage;
        Coverage& coverage = r.coverage.emplace();
        in.Number(c, where, keys::kCoverageSectors, coverage.sectors);
        in.Number(c, where, keys::kCoverageOf, coverage.of);
        // The percent is written from the two figures, and read from them.
        if (const ordered_json* percent = in.Member(c, where, keys::kCoveragePercent);
            percent != nullptr && !percent->is_null() && !percent->is_number()) {
            in.Fail(Reader::Join(where, keys::kCoveragePercent), "expected a number");
        }
    }
}

void ReadVerdict(Reader& in, const ordered_json& json, RunReport& r) {
    const ordered_json* v = in.Member(json, "$", "verdict");
    if (v == nullptr || v->is_null()) {
        return;
    }
    Verdict& verdict = r.verdict.emplace();
    if (const ordered_json* screen = in.Array(*v, "$.verdict", "screen")) {
        if (screen->size() != 2) {
            in.Fail("$.verdict.screen", "expected its two lines");
            return;
        }
        in.TextOf((*screen)[0], "$.verdict.screen[0]", verdict.first);
        in.TextOf((*screen)[1], "$.verdict.screen[1]", verdict.second);
    }
    in.Text(*v, "$.verdict", "log", verdict.log);
}

void ReadHardware(Reader& in, const ordered_json& json, RunReport& r) {
    const ordered_json* h = in.Member(json, "$", "hardware");
    if (h == nullptr || h->is_null()) {
        return;
    }
    Hardware& hw = r.hardware.emplace();
    in.Text(*h, "$.hardware", "refused", hw.refused);
    in.Number(*h, "$.hardware", "failedSector", hw.failedSector);
    in.Text(*h, "$.hardware", "synchro", hw.synchro);
    in.Text(*h, "$.hardware", "spindle", hw.spindle);
    if (const ordered_json* figures = in.Member(*h, "$.hardware", "figures")) {
        if (!figures->is_object()) {
            in.Fail("$.hardware.figures", "expected an object");
            return;
        }
        for (const auto& [name, value] : figures->items()) {
            const std::string where = "$.hardware.figures." + name;
            Figure& figure = hw.figures.emplace_back();
            figure.name = name;
            figure.list = value.is_array();
            if (!figure.list) {
                in.NumberOf(value, where, figure.values.emplace_back());
                continue;
            }
            for (size_t k = 0; k < value.size(); ++k) {
                in.NumberOf(value[k], Reader::At(where, k), figure.values.emplace_back());
            }
        }
    }
    if (const ordered_json* log = in.Array(*h, "$.hardware", "log")) {
        for (size_t k = 0; k < log->size(); ++k) {
            in.TextOf((*log)[k], Reader::At("$.hardware.log", k), hw.log.emplace_back());
        }
    }
}

void ReadReadZones(Reader& in, const ordered_json& read, const char* key, bool slow,
                   std::vector<ReadZone>& out) {
    const std::string list = std::string("$.read.") + key;
    if (const ordered_json* zones = in.Array(read, "$.read", key)) {
        for (size_t i = 0; i < zones->size() && in.Error().empty(); ++i) {
            const ordered_json& z = (*zones)[i];
            const std::string where = Reader::At(list, i);
            ReadZone& zone = out.emplace_back();
            in.Number(z, where, "first", zone.first);
            in.Number(z, where, "sectors", zone.sectors);
            if (const ordered_json* files = in.Array(z, where, "files")) {
                for (size_t k = 0; k < files->size(); ++k) {
                    in.TextOf((*files)[k], Reader::At(where + ".files", k),
                              zone.files.emplace_back());
                }
            }
            if (slow) {
                in.Real(z, where, "kbs", zone.kbs.emplace());
                in.Real(z, where, "expectedKbs", zone.expectedKbs);
                in.Real(z, where, "x", zone.x);
            }
        }
    }
}

// The read test's part; a report of another mode has none.
void ReadReadPart(Reader& in, const ordered_json& json, RunReport& r) {
    if (!json.is_object() || !json.contains("read")) {
        return;
    }
    const ordered_json& j = json["read"];
    const std::string at = "$.read";
    if (!j.is_object()) {
        in.Fail(at, "expected an object");
        return;
    }
    Read& read = r.read.emplace();
    in.Number(j, at, "sectors", read.sectors);
    in.Number(j, at, "requestSectors", read.requestSectors);
    in.Number(j, at, "unitSectors", read.unitSectors);
    in.Number(j, at, "retries", read.retries);
    in.Number(j, at, "maxTimeUs", read.maxTimeUs);
    in.Flag(j, at, "resumed", read.resumed);
    in.Text(j, at, "ended", read.ended);
    in.Number(j, at, "timeUs", read.timeUs);
    in.Number(j, at, "requestCount", read.requestCount);
    if (const ordered_json* requests = in.Member(j, at, "requests");
        requests != nullptr && !requests->is_null()) {
        if (!requests->is_array()) {
            in.Fail(at + ".requests", "expected an array or null");
            return;
        }
        std::vector<ReadRequest>& list = read.requests.emplace();
        for (size_t i = 0; i < requests->size() && in.Error().empty(); ++i) {
            const ordered_json& q = (*requests)[i];
            const std::string where = Reader::At(at + ".requests", i);
            ReadRequest& request = list.emplace_back();
            in.Text(q, where, "phase", request.phase);
            in.Number(q, where, "pass", request.pass);
            in.Number(q, where, "sector", request.sector);
            in.Number(q, where, "sectors", request.sectors);
            in.Number(q, where, "timeUs", request.timeUs);
            in.Number(q, where, "result", request.result);
        }
    }
    if (const ordered_json* curve = in.Array(j, at, "curve")) {
        for (size_t i = 0; i < curve->size() && in.Error().empty(); ++i) {
            const ordered_json& p = (*curve)[i];
            const std::string where = Reader::At(at + ".curve", i);
            ReadPoint& point = read.curve.emplace_back();
            in.Number(p, where, "sector", point.sector);
            in.Number(p, where, "sectors", point.sectors);
            in.Number(p, where, "timeUs", point.timeUs);
            in.Number(p, where, "requests", point.requests);
            in.Number(p, where, "failed", point.failed);
            in.Real(p, where, "kbs", point.kbs);
            in.Real(p, where, "x", point.x);
        }
    }
    if (const ordered_json* areas = in.Member(j, at, "areas")) {
        if (!areas->is_object()) {
            in.Fail(at + ".areas", "expected an object");
            return;
        }
        for (const auto& [state, counts] : areas->items()) {
            const std::string where = at + ".areas." + state;
            ReadStateCount& count = read.areas.emplace_back();
            count.state = state;
            in.Number(counts, where, "sectors", count.sectors);
            in.Number(counts, where, "bytes", count.bytes);
            in.Number(counts, where, "areas", count.areas);
        }
    }
    ReadReadZones(in, j, "badAreas", false, read.badAreas);
    ReadReadZones(in, j, "slowZones", true, read.slowZones);
    if (const ordered_json* h = in.Member(j, at, "histogram")) {
        in.Number(*h, at + ".histogram", "oneRevolution", read.histogram.oneRevolution);
        in.Number(*h, at + ".histogram", "fewRevolutions", read.histogram.fewRevolutions);
        in.Number(*h, at + ".histogram", "slower", read.histogram.slower);
        in.Number(*h, at + ".histogram", "failed", read.histogram.failed);
    }
    if (const ordered_json* c = in.Member(j, at, "coverage")) {
        in.Number(*c, at + ".coverage", "finished", read.coverage.finished);
        in.Number(*c, at + ".coverage", "sectors", read.coverage.sectors);
        in.Real(*c, at + ".coverage", "percent", read.coverage.percent);
    }
    if (const ordered_json* t = in.Member(j, at, "rates")) {
        ReadRates& rates = read.rates;
        const std::string where = at + ".rates";
        in.Real(*t, where, "averageKbs", rates.averageKbs);
        in.Real(*t, where, "innerKbs", rates.innerKbs);
        in.Real(*t, where, "outerKbs", rates.outerKbs);
        in.Real(*t, where, "averageX", rates.averageX);
        in.Real(*t, where, "innerX", rates.innerX);
        in.Real(*t, where, "outerX", rates.outerX);
        in.Number(*t, where, "innerSector", rates.innerSector);
        in.Number(*t, where, "outerSector", rates.outerSector);
    }
    // Added later in format 1: a read report from before has neither.
    if (j.contains(keys::kReadLayerBreak)) {
        in.Number(j, at, keys::kReadLayerBreak, read.layerBreak);
    }
    if (j.contains(keys::kReadAreaList)) {
        std::vector<ReadArea>& list = read.areaList.emplace();
        if (const ordered_json* areas = in.Array(j, at, keys::kReadAreaList)) {
            uint64_t end = 0;
            for (size_t i = 0; i < areas->size() && in.Error().empty(); ++i) {
                const ordered_json& a = (*areas)[i];
                const std::string where = Reader::At(at + "." + keys::kReadAreaList, i);
                ReadArea& area = list.emplace_back();
                in.Number(a, where, "first", area.first);
                in.Number(a, where, "sectors", area.sectors);
                in.Text(a, where, "state", area.state);
                // The areas follow one another over the disc, each after the one before.
                if (in.Error().empty() && (area.first < end || area.sectors == 0 ||
                                           area.sectors > UINT64_MAX - area.first)) {
                    in.Fail(where, "expected an area after the one before it");
                }
                end = area.first + area.sectors;
            }
        }
    }
    if (j.contains(keys::kReadVolumeTitle)) {
        in.Text(j, at, keys::kReadVolumeTitle, read.volumeTitle);
    }
}

}  // namespace

ReadReport FromJson(std::string_view text) {
    ReadReport result;
    const ordered_json json = ordered_json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        result.error = "not JSON";
        return result;
    }
    Reader in;
    RunReport& r = result.report;
    in.Number(json, "$", "version", r.version);
    if (in.Error().empty() && r.version != kFormatVersion) {
        in.Fail("$.version", "a report of format " + std::to_string(r.version) +
                                 ", not of format " + std::to_string(kFormatVersion));
    }
    if (const ordered_json* tool = in.Member(json, "$", "tool")) {
        in.Text(*tool, "$.tool", "name", r.tool.name);
        in.Text(*tool, "$.tool", "version", r.tool.version);
    }
    in.Text(json, "$", "mode", r.mode);
    ReadAddedKeys(in, json, r);
    if (const ordered_json* s = in.Member(json, "$", "source")) {
        in.Text(*s, "$.source", "kind", r.source.kind);
        in.Text(*s, "$.source", "path", r.source.path);
        in.Text(*s, "$.source", "profile", r.source.profile);
        in.Text(*s, "$.source", "name", r.source.name);
        in.Text(*s, "$.source", "vendor", r.source.vendor);
        in.Text(*s, "$.source", "model", r.source.model);
        in.Text(*s, "$.source", "revision", r.source.revision);
    }
    // A report of the same format from before the medium was recorded has no key for it.
    if (json.is_object() && json.contains("medium") && !json["medium"].is_null()) {
        const ordered_json& m = json["medium"];
        Medium& medium = r.medium.emplace();
        in.Text(m, "$.medium", "kind", medium.kind);
        in.Number(m, "$.medium", "layers", medium.layers);
        in.Text(m, "$.medium", "trackPath", medium.trackPath);
        in.Number(m, "$.medium", "capacitySectors", medium.capacitySectors);
        in.Number(m, "$.medium", "rate1xBytesPerSecond", medium.rate1xBytesPerSecond);
        in.Number(m, "$.medium", "eccBlockSectors", medium.eccBlockSectors);
    }
    ReadDisc(in, json, r.disc);
    in.Text(json, "$", "plan", r.plan);
    in.Text(json, "$", "leadout", r.leadout);
    ReadRuns(in, json, r);
    if (const ordered_json* s = in.Member(json, "$", "summary")) {
        for (const auto& key : keys::kSummaryValues) {
            in.Number(*s, "$.summary", std::string(key.name).c_str(), r.summary.*key.field);
        }
    }
    ReadVerdict(in, json, r);
    ReadHardware(in, json, r);
    if (const ordered_json* warnings = in.Array(json, "$", "warnings")) {
        for (size_t k = 0; k < warnings->size(); ++k) {
            in.TextOf((*warnings)[k], Reader::At("$.warnings", k), r.warnings.emplace_back());
        }
    }
    in.Number(json, "$", "exitCode", r.exitCode);
    in.Text(json, "$", "endedEarly", r.endedEarly);
    ReadReadPart(in, json, r);
    result.error = in.Error();
    return result;
}

}  // namespace report
