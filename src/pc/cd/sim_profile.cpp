#include "pc/cd/sim_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "pc/cd/sim_geometry.h"

namespace pc {

namespace {

using Json = nlohmann::json;

// One row of the preset table: the figures of a typical drive of each generation.
struct PresetRow {
    const char* name;
    SpindleMode mode;
    double speed;
    double capSpeed;
    double seekTrackMs;
    double seekBaseMs;
    double seekStrokeMs;
    double seekExponent;
    uint32_t bufferKb;
    uint32_t readAheadKb;
    uint32_t spinUpMs;
    double accelRpmPerSecond;
    uint32_t commandUs;
    uint32_t burstKbPerSecond;
    double slowDownSpeed;  // 0: the drive keeps its speed after errors
};

// The seek figures are fitted so that the one-third-stroke seek (11 mm) plus half a
// revolution falls in the average access time drives of the generation were sold with, and
// the full stroke in what they were measured at; the sleds of the early drives ran into
// their top speed (exponents near 1), the later ones were limited by their acceleration
// (near the square root). A CLV drive changes its rpm by a factor of 2.3 between the edges
// on a full stroke; its spindle motor grew with its speed so that the change overlaps the
// sled's stroke and full-stroke access fell from generation to generation (the 12x drive's
// 3,000 rpm take 0.23 s beside its 0.18 s stroke). docs/simulated-drive.md lists the ranges.
constexpr PresetRow kPresets[] = {
    {"1x", SpindleMode::Clv, 1, 0, 1.0, 40, 620, 0.8, 32, 16, 1000, 2000, 2000, 1'200, 0},
    {"2x", SpindleMode::Clv, 2, 0, 0.9, 30, 400, 0.8, 64, 32, 1000, 2000, 1500, 2'000, 0},
    {"4x", SpindleMode::Clv, 4, 0, 0.8, 25, 260, 0.75, 256, 128, 1500, 4000, 1200, 4'000, 0},
    {"8x", SpindleMode::Clv, 8, 0, 0.7, 20, 190, 0.7, 256, 128, 2000, 8000, 1000, 8'300, 0},
    {"12x", SpindleMode::Clv, 12, 0, 0.6, 18, 170, 0.7, 256, 128, 2000, 13000, 800, 8'300, 0},
    {"16x", SpindleMode::Pcav, 22, 16, 0.6, 16, 150, 0.65, 256, 128, 2000, 8000, 700, 11'100, 11},
    {"24x", SpindleMode::Cav, 24, 0, 0.5, 15, 135, 0.6, 128, 64, 2500, 5000, 600, 11'100, 12},
    {"32x", SpindleMode::Cav, 32, 0, 0.5, 14, 125, 0.6, 256, 128, 2500, 5000, 600, 16'600, 16},
    {"40x", SpindleMode::Cav, 40, 0, 0.4, 13, 120, 0.55, 128, 64, 3000, 6000, 500, 16'600, 20},
    {"48x", SpindleMode::Cav, 48, 0, 0.4, 12, 115, 0.55, 128, 64, 3000, 6000, 500, 16'600, 24},
    {"52x", SpindleMode::Cav, 52, 0, 0.4, 12, 108, 0.5, 2048, 1024, 3000, 6000, 500, 16'600, 26},
};
// The DVD and BD drives, each with the disc of its medium. The early DVD drive is CLV, as
// the CD drives of its linear speed were (4x DVD passes the head at 14 m/s, a 12x CD's
// speed), and has their spindle motor: at 13,000 rpm a second the change of speed between
// the edges overlaps the sled's stroke, as on the 12x CD drive; the later ones are CAV at about
// 9,200 to 9,700 rpm. A 16x DVD drive read dual-layer discs at 12x at most (the second layer's
// weaker signal needs a lower rpm). BD drives' sleds carry a heavier pickup: their accesses are the
// slowest of the three media. docs/simulated-drive.md lists the ranges of each generation.
struct MediaPresetRow {
    PresetRow drive;
    MediumKind medium;
    TrackPath trackPath;
    double layerChangeMs;
};
constexpr MediaPresetRow kMediaPresets[] = {
    {{"dvd-4x", SpindleMode::Clv, 4, 0, 0.8, 30, 230, 0.75, 512, 256, 2500, 13000, 800, 16'600, 0},
     MediumKind::DvdSingle,
     TrackPath::None,
     120},
    {{"dvd-16x", SpindleMode::Cav, 16, 0, 0.5, 20, 150, 0.6, 2048, 1024, 3000, 6000, 500, 33'300,
      8},
     MediumKind::DvdSingle,
     TrackPath::None,
     100},
    {{"dvd-16x-dl", SpindleMode::Cav, 12, 0, 0.5, 20, 150, 0.6, 2048, 1024, 3000, 6000, 500, 33'300,
      6},
     MediumKind::DvdDual,
     TrackPath::Opposite,
     100},
    {{"bd-12x", SpindleMode::Cav, 12, 0, 0.6, 50, 260, 0.6, 4096, 2048, 4000, 5000, 500, 66'600, 6},
     MediumKind::BdSingle,
     TrackPath::None,
     100},
};
// The DVD and BD drives' lens jumps at most 32 of their medium's tracks (a CD preset's lens
// reaches the profile's default, over all the read-ahead it holds ahead of the head).
constexpr uint32_t kMediaLensTracks = 32;
// How long a drive that slowed down after errors holds the lower speed.
constexpr uint32_t kSlowDownMs = 10'000;

void ApplyRow(const PresetRow& row, SimProfile& profile) {
    profile = SimProfile{};
    profile.name = row.name;
    profile.mode = row.mode;
    profile.speed = row.speed;
    profile.capSpeed = row.capSpeed;
    profile.seekTrackMs = row.seekTrackMs;
    profile.seekBaseMs = row.seekBaseMs;
    profile.seekStrokeMs = row.seekStrokeMs;
    profile.seekExponent = row.seekExponent;
    profile.bufferKb = row.bufferKb;
    profile.readAheadKb = row.readAheadKb;
    profile.spinUpMs = row.spinUpMs;
    profile.accelRpmPerSecond = row.accelRpmPerSecond;
    profile.commandUs = row.commandUs;
    profile.burstKbPerSecond = row.burstKbPerSecond;
    profile.slowDownAfterErrors = row.slowDownSpeed > 0;
    profile.slowDownSpeed = row.slowDownSpeed;
    profile.slowDownMs = row.slowDownSpeed > 0 ? kSlowDownMs : 0;
}

const PresetRow& Row(const char* name) {
    for (const PresetRow& row : kPresets) {
        if (std::string(row.name) == name) {
            return row;
        }
    }
    return kPresets[0];
}

// The readable sectors beyond the declared size of a synthetic disc of the medium: a CD's
// post-gap; a DVD or BD has none, its file system runs to the end of the medium.
uint32_t PostGapOf(MediumKind medium) {
    return medium == MediumKind::Cd ? SimDisc{}.postGapSectors : 0;
}

void ApplyMediaRow(const MediaPresetRow& row, SimProfile& profile) {
    ApplyRow(row.drive, profile);
    profile.disc.medium = row.medium;
    profile.disc.trackPath = row.trackPath;
    profile.disc.sectors = static_cast<uint32_t>(FactsOf(row.medium).capacitySectors);
    profile.disc.postGapSectors = PostGapOf(row.medium);
    profile.layerChangeMs = row.layerChangeMs;
    profile.seekLensTracks = kMediaLensTracks;
}

// The demo: a 24x drive with a full-size disc that gives every test something to find. The
// unreadable zone lies in the last 20,000 sectors (the contiguous phase of the two-phase
// plans) and between the sectors that the hardware test reads; the slow zones make unstable
// steps, one of them with a drive that holds a lower speed for a while.
void MakeDemo(SimProfile& profile) {
    ApplyRow(Row("24x"), profile);
    // The demo's drive keeps its speed after the unreadable zone, so its surface test shows
    // the slow zones' dips alone.
    profile.slowDownAfterErrors = false;
    profile.name = "demo";
    profile.seed = 1997;
    profile.disc.title = "TREVIK_DEMO_DISC";
    profile.disc.preparer = "TREVIK DEMONSTRATION DISC";
    profile.disc.fileId = "DEMO.TXT;1";
    profile.disc.rootDate = SimDate{1997, 5, 14};
    profile.disc.sectors = 333'000;
    profile.disc.postGapSectors = 150;
    profile.errorZones.push_back(
        SimErrorZone{320'000, 400, static_cast<uint8_t>(CdError::NotReady), 1500});
    profile.slowZones.push_back(SimSlowZone{60'100, 1'800, 50, 300, 8, 3000});
    profile.slowZones.push_back(SimSlowZone{210'100, 1'300, 80, 250, 0, 0});
}

// Reads one JSON profile into a SimProfile, checking every key, type and range. The first
// fault found stops the walk and becomes the message.
class Reader {
  public:
    Reader(std::string source, std::string& error, std::string keyPrefix = {})
        : source_(std::move(source)), error_(error), keyPrefix_(std::move(keyPrefix)) {}

    bool ok() const { return ok_; }

    bool Fail(const std::string& key, const std::string& what) {
        if (ok_) {
            error_ = source_ + ": key '" + keyPrefix_ + key + "': " + what;
            ok_ = false;
        }
        return false;
    }

    bool Object(const Json& value, const std::string& key,
                std::initializer_list<const char*> allowed) {
        if (!value.is_object()) {
            return Fail(key.empty() ? "(top level)" : key, "expected an object");
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool known = false;
            for (const char* name : allowed) {
                known = known || it.key() == name;
            }
            if (!known) {
                return Fail(Join(key, it.key()), "unknown key");
            }
        }
        return true;
    }

    static std::string Join(const std::string& parent, const std::string& key) {
        return parent.empty() ? key : parent + "." + key;
    }

    void Number(const Json& obj, const std::string& parent, const char* key, double& out,
                double min, double max) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        const Json& v = obj[key];
        if (!v.is_number() || v.get<double>() < min || v.get<double>() > max) {
            Fail(Join(parent, key), "expected a number from " + Format(min) + " to " + Format(max));
            return;
        }
        out = v.get<double>();
    }

    template <typename T>
    void Unsigned(const Json& obj, const std::string& parent, const char* key, T& out, uint64_t min,
                  uint64_t max) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        const Json& v = obj[key];
        if (!v.is_number_integer() || (v.is_number_integer() && v.get<int64_t>() < 0) ||
            v.get<uint64_t>() < min || v.get<uint64_t>() > max) {
            Fail(Join(parent, key), "expected a whole number from " + std::to_string(min) + " to " +
                                        std::to_string(max));
            return;
        }
        out = static_cast<T>(v.get<uint64_t>());
    }

    void Bool(const Json& obj, const std::string& parent, const char* key, bool& out) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        if (!obj[key].is_boolean()) {
            Fail(Join(parent, key), "expected true or false");
            return;
        }
        out = obj[key].get<bool>();
    }

    void Text(const Json& obj, const std::string& parent, const char* key, std::string& out,
              size_t maxLength) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        if (!obj[key].is_string() || obj[key].get<std::string>().size() > maxLength) {
            Fail(Join(parent, key),
                 "expected a text of at most " + std::to_string(maxLength) + " characters");
            return;
        }
        out = obj[key].get<std::string>();
    }

    template <typename E>
    void Choice(const Json& obj, const std::string& parent, const char* key, E& out,
                std::initializer_list<std::pair<const char*, E>> choices) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        std::string names;
        for (const auto& [name, value] : choices) {
            if (obj[key].is_string() && obj[key].get<std::string>() == name) {
                out = value;
                return;
            }
            names += names.empty() ? "" : ", ";
            names += std::string("\"") + name + "\"";
        }
        Fail(Join(parent, key), "expected one of " + names);
    }

    void Date(const Json& obj, const std::string& parent, const char* key, SimDate& out) {
        if (!ok_ || !obj.contains(key)) {
            return;
        }
        int year = 0;
        int month = 0;
        int day = 0;
        char tail = 0;
        const bool isText = obj[key].is_string();
        const std::string text = isText ? obj[key].get<std::string>() : std::string();
        // The recording date byte counts years since 1900, so 1900 to 2155 fit.
        if (!isText ||
            std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
            year < 1900 || year > 2155 || month < 0 || month > 12 || day < 0 || day > 31) {
            Fail(Join(parent, key), "expected a date \"YYYY-MM-DD\" from 1900 to 2155");
            return;
        }
        out = SimDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                      static_cast<uint8_t>(day)};
    }

  private:
    static std::string Format(double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    std::string source_;
    std::string& error_;
    std::string keyPrefix_;  // before every key named, for a part of a list
    bool ok_ = true;
};

constexpr uint32_t kMaxSectors = 450'000;  // the longest CDs ever made, with some room

// The largest sector count a profile may name: a CD's, or the capacity of the disc's medium.
uint32_t MaxSectors(const SimDisc& disc) {
    return disc.medium == MediumKind::Cd
               ? kMaxSectors
               : static_cast<uint32_t>(FactsOf(disc.medium).capacitySectors);
}

void ReadZones(Reader& r, const Json& top, SimProfile& profile) {
    if (r.ok() && top.contains("errorZones")) {
        const Json& list = top["errorZones"];
        if (!list.is_array()) {
            r.Fail("errorZones", "expected a list of zones");
            return;
        }
        profile.errorZones.clear();
        for (size_t i = 0; i < list.size() && r.ok(); ++i) {
            const std::string key = "errorZones[" + std::to_string(i) + "]";
            SimErrorZone zone;
            if (!r.Object(list[i], key, {"first", "count", "code", "retryMs"})) {
                return;
            }
            if (!list[i].contains("first")) {
                r.Fail(key + ".first", "missing");
                return;
            }
            r.Unsigned(list[i], key, "first", zone.firstSector, 0, MaxSectors(profile.disc));
            r.Unsigned(list[i], key, "count", zone.sectorCount, 1, MaxSectors(profile.disc));
            r.Unsigned(list[i], key, "code", zone.code, 1, 255);
            r.Unsigned(list[i], key, "retryMs", zone.retryMs, 0, 60'000);
            profile.errorZones.push_back(zone);
        }
    }
    if (r.ok() && top.contains("slowZones")) {
        const Json& list = top["slowZones"];
        if (!list.is_array()) {
            r.Fail("slowZones", "expected a list of zones");
            return;
        }
        profile.slowZones.clear();
        for (size_t i = 0; i < list.size() && r.ok(); ++i) {
            const std::string key = "slowZones[" + std::to_string(i) + "]";
            SimSlowZone zone;
            if (!r.Object(list[i], key,
                          {"first", "count", "minMs", "maxMs", "holdSpeed", "holdMs"})) {
                return;
            }
            if (!list[i].contains("first")) {
                r.Fail(key + ".first", "missing");
                return;
            }
            r.Unsigned(list[i], key, "first", zone.firstSector, 0, MaxSectors(profile.disc));
            r.Unsigned(list[i], key, "count", zone.sectorCount, 1, MaxSectors(profile.disc));
            r.Unsigned(list[i], key, "minMs", zone.minRetryMs, 0, 10'000);
            r.Unsigned(list[i], key, "maxMs", zone.maxRetryMs, 0, 10'000);
            r.Number(list[i], key, "holdSpeed", zone.holdSpeed, 0, 100);
            if (r.ok() && zone.holdSpeed > 0 && zone.holdSpeed < kMinSimSpeed) {
                r.Fail(key + ".holdSpeed", "expected 0 or a number from 1 to 100");
            }
            r.Unsigned(list[i], key, "holdMs", zone.holdMs, 0, 600'000);
            if (r.ok() && zone.maxRetryMs < zone.minRetryMs) {
                r.Fail(key + ".maxMs", "must not be below minMs");
            }
            profile.slowZones.push_back(zone);
        }
    }
}

void CheckBuildable(Reader& r, const SimProfile& profile);

// The disc's medium, its layers and track path. A medium named without sectors is a disc of
// its whole capacity.
void ReadMedium(Reader& r, const Json& s, SimDisc& d) {
    if (!r.ok() || (!s.contains("medium") && !s.contains("layers") && !s.contains("trackPath"))) {
        return;
    }
    enum class Family : uint8_t { Cd, Dvd, Bd };
    const MediumFacts& was = FactsOf(d.medium);
    Family family = was.name == "dvd" ? Family::Dvd : was.name == "bd" ? Family::Bd : Family::Cd;
    r.Choice(s, "disc", "medium", family,
             {{"cd", Family::Cd}, {"dvd", Family::Dvd}, {"bd", Family::Bd}});
    uint8_t layers = was.layers;
    if (s.contains("medium") && !s.contains("layers")) {
        layers = 1;
    }
    r.Unsigned(s, "disc", "layers", layers, 1, 2);
    if (!r.ok()) {
        return;
    }
    if (family == Family::Cd && layers != 1) {
        r.Fail("disc.layers", "a CD has one layer");
        return;
    }
    switch (family) {
        case Family::Cd:
            d.medium = MediumKind::Cd;
            break;
        case Family::Dvd:
            d.medium = layers == 2 ? MediumKind::DvdDual : MediumKind::DvdSingle;
            break;
        case Family::Bd:
            d.medium = layers == 2 ? MediumKind::BdDual : MediumKind::BdSingle;
            break;
    }
    if (layers == 1) {
        d.trackPath = TrackPath::None;
        if (s.contains("trackPath")) {
            r.Fail("disc.trackPath", "a disc of one layer has no track path");
            return;
        }
    } else if (d.trackPath == TrackPath::None) {
        d.trackPath = TrackPath::Opposite;
    }
    if (layers == 2) {
        r.Choice(s, "disc", "trackPath", d.trackPath,
                 {{"parallel", TrackPath::Parallel}, {"opposite", TrackPath::Opposite}});
    }
    if (s.contains("medium") && !s.contains("sectors")) {
        d.sectors = d.medium == MediumKind::Cd
                        ? SimDisc{}.sectors
                        : static_cast<uint32_t>(FactsOf(d.medium).capacitySectors);
    }
    // The gap of the medium named, unless the profile gives its own.
    if (s.contains("medium") && !s.contains("postGapSectors")) {
        d.postGapSectors = PostGapOf(d.medium);
    }
}

// A layer break lies on a whole error-correction block, with at least half the disc before
// it (the second layer is never the longer).
void CheckLayerBreak(Reader& r, SimDisc& d) {
    const uint32_t block = FactsOf(d.medium).eccBlockSectors;
    if (!r.ok() || d.layerBreak == 0) {
        return;
    }
    if (FactsOf(d.medium).layers != 2) {
        r.Fail("disc.layerBreak", "a disc of one layer has no layer break");
    } else if (d.layerBreak % block != 0 || uint64_t{d.layerBreak} * 2 < d.sectors ||
               d.layerBreak >= d.sectors) {
        r.Fail("disc.layerBreak", "expected a multiple of " + std::to_string(block) +
                                      " from half of disc.sectors to below it");
    }
}

void ReadSections(Reader& r, const Json& top, SimProfile& profile) {
    r.Unsigned(top, "", "seed", profile.seed, 0, UINT32_MAX);
    if (r.ok() && top.contains("spindle")) {
        const Json& s = top["spindle"];
        if (r.Object(s, "spindle",
                     {"mode", "speed", "capSpeed", "accelRpmPerSecond", "spinUpMs", "idleSeconds",
                      "readsOnlyAtSpeed"})) {
            r.Choice(s, "spindle", "mode", profile.mode,
                     {{"clv", SpindleMode::Clv},
                      {"cav", SpindleMode::Cav},
                      {"pcav", SpindleMode::Pcav}});
            r.Number(s, "spindle", "speed", profile.speed, 1, 100);
            r.Number(s, "spindle", "capSpeed", profile.capSpeed, 0, 100);
            if (r.ok() && profile.capSpeed > 0 && profile.capSpeed < kMinSimSpeed) {
                r.Fail("spindle.capSpeed", "expected 0 or a number from 1 to 100");
            }
            r.Number(s, "spindle", "accelRpmPerSecond", profile.accelRpmPerSecond, 100, 100'000);
            r.Unsigned(s, "spindle", "spinUpMs", profile.spinUpMs, 0, 30'000);
            r.Unsigned(s, "spindle", "idleSeconds", profile.idleSeconds, 1, 86'400);
            r.Bool(s, "spindle", "readsOnlyAtSpeed", profile.readsOnlyAtSpeed);
        }
    }
    if (r.ok() && top.contains("seek")) {
        const Json& s = top["seek"];
        if (r.Object(s, "seek",
                     {"trackMs", "lensTracks", "baseMs", "strokeMs", "exponent",
                      "followRevolutions", "layerChangeMs"})) {
            r.Number(s, "seek", "trackMs", profile.seekTrackMs, 0.05, 10);
            r.Unsigned(s, "seek", "lensTracks", profile.seekLensTracks, 0, 100);
            r.Number(s, "seek", "baseMs", profile.seekBaseMs, 0, 5'000);
            r.Number(s, "seek", "strokeMs", profile.seekStrokeMs, 0, 10'000);
            r.Number(s, "seek", "exponent", profile.seekExponent, 0.5, 1);
            r.Number(s, "seek", "followRevolutions", profile.followRevolutions, 0, 50);
            r.Number(s, "seek", "layerChangeMs", profile.layerChangeMs, 0, 2'000);
        }
    }
    if (r.ok() && top.contains("interface")) {
        const Json& s = top["interface"];
        if (r.Object(s, "interface", {"commandUs", "burstKbPerSecond"})) {
            r.Unsigned(s, "interface", "commandUs", profile.commandUs, 0, 1'000'000);
            r.Unsigned(s, "interface", "burstKbPerSecond", profile.burstKbPerSecond, 150,
                       1'000'000);
        }
    }
    if (r.ok() && top.contains("buffer")) {
        const Json& s = top["buffer"];
        if (r.Object(s, "buffer", {"sizeKb", "readAheadKb", "dropsDelivered"})) {
            r.Unsigned(s, "buffer", "sizeKb", profile.bufferKb, 2, 65'536);
            r.Unsigned(s, "buffer", "readAheadKb", profile.readAheadKb, 0, 65'536);
            r.Bool(s, "buffer", "dropsDelivered", profile.dropsDelivered);
        }
    }
    if (r.ok() && top.contains("disc")) {
        const Json& s = top["disc"];
        SimDisc& d = profile.disc;
        if (r.Object(s, "disc",
                     {"medium", "layers", "trackPath", "layerBreak", "sectors", "postGapSectors",
                      "sectorBytes", "title", "preparer", "fileId", "rootDate", "bootRecord",
                      "joliet"})) {
            ReadMedium(r, s, d);
            const uint32_t capacity = MaxSectors(d);
            r.Unsigned(s, "disc", "sectors", d.sectors, 20, capacity);
            r.Unsigned(s, "disc", "layerBreak", d.layerBreak, 0, capacity);
            r.Unsigned(s, "disc", "postGapSectors", d.postGapSectors, 0, 10'000);
            r.Unsigned(s, "disc", "sectorBytes", d.sectorBytes, 1, 65'535);
            r.Text(s, "disc", "title", d.title, 32);
            r.Text(s, "disc", "preparer", d.preparer, 128);
            r.Text(s, "disc", "fileId", d.fileId, 37);
            r.Date(s, "disc", "rootDate", d.rootDate);
            r.Bool(s, "disc", "bootRecord", d.bootRecord);
            r.Bool(s, "disc", "joliet", d.joliet);
            if (r.ok() && d.postGapSectors >= d.sectors) {
                r.Fail("disc.postGapSectors", "must be below disc.sectors");
            }
            CheckLayerBreak(r, d);
        }
    }
    if (r.ok() && top.contains("errors")) {
        const Json& s = top["errors"];
        if (r.Object(s, "errors", {"retries", "slowDown", "slowDownSpeed", "slowDownMs"})) {
            r.Unsigned(s, "errors", "retries", profile.errorRetries, 0, 100);
            r.Bool(s, "errors", "slowDown", profile.slowDownAfterErrors);
            r.Number(s, "errors", "slowDownSpeed", profile.slowDownSpeed, kMinSimSpeed, 100);
            r.Unsigned(s, "errors", "slowDownMs", profile.slowDownMs, 0, 600'000);
        }
    }
    ReadZones(r, top, profile);
    if (r.ok() && top.contains("faults")) {
        const Json& s = top["faults"];
        SimFaults& f = profile.faults;
        if (r.Object(s, "faults",
                     {"noDisc", "fakeRead", "unstableHeadReads", "largeRead", "largeReadSectors",
                      "fallenRead", "vtoc"})) {
            r.Bool(s, "faults", "noDisc", f.noDisc);
            r.Bool(s, "faults", "fakeRead", f.fakeRead);
            r.Unsigned(s, "faults", "unstableHeadReads", f.unstableHeadReads, 0, 1000);
            r.Choice(s, "faults", "largeRead", f.largeRead,
                     {{"normal", LargeReadFault::Normal},
                      {"short", LargeReadFault::Short},
                      {"fail", LargeReadFault::Fail},
                      {"nothing", LargeReadFault::Nothing}});
            r.Unsigned(s, "faults", "largeReadSectors", f.largeReadSectors, 1, 64);
            r.Bool(s, "faults", "fallenRead", f.fallenRead);
            r.Choice(s, "faults", "vtoc", f.vtoc,
                     {{"normal", VtocFault::Normal},
                      {"index-plus-one", VtocFault::IndexPlusOne},
                      {"nonsense", VtocFault::Nonsense},
                      {"nothing", VtocFault::Nothing},
                      {"unsupported", VtocFault::Unsupported}});
        }
    }
    if (r.ok() && profile.mode == SpindleMode::Pcav &&
        (profile.capSpeed <= 0 || profile.capSpeed > profile.speed)) {
        r.Fail("spindle.capSpeed", "a P-CAV drive needs a cap above 0 and at most spindle.speed");
    }
    CheckBuildable(r, profile);
}

// What no drive could do: a CLV drive faster than the spindles of its time allowed, a
// spindle above the rpm any drive reached, a slow-down that is none.
void CheckBuildable(Reader& r, const SimProfile& profile) {
    if (!r.ok()) {
        return;
    }
    // The CLV limit is a CD's; a DVD or BD spindle meets the rpm limit first.
    if (profile.mode == SpindleMode::Clv && profile.speed > kMaxSimClvSpeed &&
        SimMediumFacts(profile).kind == MediumKind::Cd) {
        r.Fail("spindle.speed", "a CLV drive reads at most 16x (faster drives are CAV or P-CAV)");
        return;
    }
    const double rpm = SimMaxRpm(profile);
    if (rpm > kMaxSimRpm) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "the spindle would turn at %.0f rpm; no drive turns above 10500 rpm", rpm);
        r.Fail("spindle.speed", text);
        return;
    }
    if (profile.slowDownAfterErrors &&
        (profile.slowDownSpeed < kMinSimSpeed || profile.slowDownSpeed >= profile.speed)) {
        r.Fail("errors.slowDownSpeed",
               "a drive that slows down after errors needs a speed from 1 to below spindle.speed");
    }
}

}  // namespace

double SimMaxRpm(const SimProfile& profile) {
    // A CLV spindle turns fastest at the inner edge of a disc written at the full 1.2 m/s;
    // CAV and P-CAV spindles turn at the rpm that gives their speed at the outer edge.
    // P-CAV turns at the lower of the two at the inner edge.
    const MediumFacts& facts = SimMediumFacts(profile);
    const bool cd = facts.kind == MediumKind::Cd;
    const double inner = cd ? sim::kInnerRadiusM : facts.innerRadiusMm / 1000;
    const double velocity = cd ? sim::kLinearVelocityMps : facts.velocityMps;
    const double clv = sim::ClvRpm(profile.speed, inner, velocity);
    const double cav = sim::ClvRpm(profile.speed, sim::kOuterRadiusM, velocity);
    switch (profile.mode) {
        case SpindleMode::Clv:
            return clv;
        case SpindleMode::Cav:
            return cav;
        case SpindleMode::Pcav:
            return std::min(cav, sim::ClvRpm(profile.capSpeed, inner, velocity));
    }
    return clv;
}

const std::vector<std::string>& SimPresetNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const PresetRow& row : kPresets) {
            list.emplace_back(row.name);
        }
        list.emplace_back("demo");
        return list;
    }();
    return names;
}

bool FindSimPreset(const std::string& name, SimProfile& profile) {
    if (name == "demo") {
        MakeDemo(profile);
        return true;
    }
    for (const PresetRow& row : kPresets) {
        if (name == row.name) {
            ApplyRow(row, profile);
            return true;
        }
    }
    for (const MediaPresetRow& row : kMediaPresets) {
        if (name == row.drive.name) {
            ApplyMediaRow(row, profile);
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& SimMediaPresetNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const MediaPresetRow& row : kMediaPresets) {
            list.emplace_back(row.drive.name);
        }
        return list;
    }();
    return names;
}

namespace {

// The profile's "tray": each entry is a disc of the drive's medium, from the profile's own disc
// with the entry's "disc" keys over it, and with only the entry's own zones.
bool ReadTray(Reader& r, const Json& top, const std::string& source, SimProfile& profile,
              std::string& error) {
    r.Unsigned(top, "", "trayLoadMs", profile.trayLoadMs, 0, 600'000);
    if (!r.ok() || !top.contains("tray")) {
        return r.ok();
    }
    const Json& list = top["tray"];
    if (!list.is_array() || list.empty()) {
        r.Fail("tray", "expected a list of one disc or more");
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string key = "tray[" + std::to_string(i) + "]";
        Reader entry(source, error, key + ".");
        if (!list[i].is_object()) {
            r.Fail(key, "expected an object");
            return false;
        }
        if (!entry.Object(list[i], "", {"disc", "errorZones", "slowZones"})) {
            return false;
        }
        SimProfile disc = profile;
        disc.errorZones.clear();
        disc.slowZones.clear();
        ReadSections(entry, list[i], disc);
        if (!entry.ok()) {
            return false;
        }
        profile.tray.push_back(SimTrayDisc{disc.disc, disc.errorZones, disc.slowZones});
    }
    return true;
}

}  // namespace

bool ParseSimProfile(const std::string& text, const std::string& source, SimProfile& profile,
                     std::string& error) {
    const Json top = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (top.is_discarded()) {
        error = source + ": not a valid JSON document";
        return false;
    }
    Reader r(source, error);
    if (!r.Object(
            top, "",
            {"preset", "seed", "spindle", "seek", "interface", "buffer", "errors", "disc",
             "errorZones", "slowZones", "faults", "events", "tray", "trayLoadMs", "serial"})) {
        return false;
    }
    std::string preset = "24x";
    r.Text(top, "", "preset", preset, 16);
    if (!r.ok()) {
        return false;
    }
    SimProfile result;
    if (!FindSimPreset(preset, result)) {
        r.Fail("preset", "unknown preset \"" + preset + "\"");
        return false;
    }
    result.name = source;
    r.Text(top, "", "serial", result.serial, kSimSerialMax);
    ReadSections(r, top, result);
    if (!r.ok()) {
        return false;
    }
    if (top.contains("events")) {
        std::string key;
        std::string message;
        if (!ParseSimEvents(top["events"], MaxSectors(result.disc), result.events, key, message)) {
            r.Fail(key, message);
            return false;
        }
    }
    if (!ReadTray(r, top, source, result, error)) {
        return false;
    }
    profile = std::move(result);
    return true;
}

bool LoadSimProfile(const std::string& presetOrFile, SimProfile& profile, std::string& error) {
    if (FindSimPreset(presetOrFile, profile)) {
        return true;
    }
    std::ifstream in(presetOrFile, std::ios::binary);
    if (!in) {
        std::string names;
        for (const auto* list : {&SimPresetNames(), &SimMediaPresetNames()}) {
            for (const std::string& name : *list) {
                names += names.empty() ? name : ", " + name;
            }
        }
        error = "'" + presetOrFile + "' is neither a preset (" + names +
                ") nor a readable profile file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSimProfile(text.str(), presetOrFile, profile, error);
}

}  // namespace pc
