#pragma once
// The results of one run as data: what the program told the host through its report service,
// the machine's own times of the test's CD requests, what the host read of the disc's file
// system, and how the run ended. The run recorder (host/run_report.h) fills it once; the JSON
// report (docs/report.md) and the steps CSV are written from it, and a saved report reads back
// into it.
//
// The program's texts are held as UTF-8 (turned from code page 437 when recorded). Texts from
// outside (the source's fields, the files of a zone) are held as they came and written as
// UTF-8 by OutsideText, which leaves UTF-8 as it is; a report read back holds them as UTF-8.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

// The version of the JSON report's format.
constexpr int kFormatVersion = 1;

struct Tool {
    std::string name = "trevik";
    std::string version;
    bool operator==(const Tool&) const = default;
};

// Where the run's CD came from.
struct Source {
    std::string kind;  // "image", "device", "simulated", "none"
    std::string path;
    std::string profile;
    std::string name;  // the source's own short name
    // A real drive's answer to INQUIRY; empty for other sources.
    std::string vendor;
    std::string model;
    std::string revision;
    bool operator==(const Source&) const = default;
};

// What the source says the disc is, with the facts of its medium: the x of every rate.
struct Medium {
    std::string kind;  // "cd", "dvd", "bd"
    uint32_t layers = 1;
    std::string trackPath;  // "none", "parallel", "opposite"
    uint64_t capacitySectors = 0;
    uint64_t rate1xBytesPerSecond = 0;
    uint32_t eccBlockSectors = 1;
    bool operator==(const Medium&) const = default;
};

// What the host read of the disc's ISO 9660 file system after the test.
struct FileSystem {
    bool joliet = false;
    bool rockRidge = false;
    bool bootRecord = false;
    bool damaged = false;
    bool operator==(const FileSystem&) const = default;
};

// The disc panel; a field the program did not report is empty.
struct Disc {
    std::optional<std::string> title;
    std::optional<std::string> maker;
    std::optional<std::string> comments;
    std::optional<std::string> date;
    std::optional<int64_t> sectors;
    std::optional<int64_t> kb;
    std::optional<int64_t> sectorBytes;
    std::optional<int64_t> roomUsed;
    std::optional<int64_t> sessions;
    std::optional<int64_t> descriptor;
    std::optional<int64_t> checksum;
    // Empty for a synthetic disc, after a simulated change to another disc, or when none
    // could be read.
    std::optional<FileSystem> fileSystem;
    bool operator==(const Disc&) const = default;
};

struct Pass {
    std::string name;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t step = 0;
    uint32_t count = 0;
    uint32_t steps = 0;  // the steps planned
    std::optional<uint32_t> result;
    std::string state;  // "OK", "BRK", "NO", or empty when the report judged no pass
    std::optional<uint32_t> seconds;
    bool operator==(const Pass&) const = default;
};

struct Step {
    std::string pass;
    uint32_t sector = 0;
    uint32_t count = 0;
    uint32_t timeCs = 0;
    // The machine's time from the start of the step's first CD request to the end of its last
    // one, in whole microseconds; the requests counted.
    uint64_t timeUs = 0;
    uint32_t requests = 0;
    int32_t result = 0;
    bool operator==(const Step&) const = default;
};

struct Zone {
    std::string kind;  // "error" or "unstable"
    uint32_t first = 0;
    uint32_t length = 0;
    // The files and directories of the disc whose extents the zone overlaps.
    std::vector<std::string> files;
    bool operator==(const Zone&) const = default;
};

struct Summary {
    std::optional<int64_t> fatalErrors;
    std::optional<int64_t> unstableTracks;
    std::optional<int64_t> errorPercent;
    std::optional<int64_t> unstablePercent;
    std::optional<int64_t> rateKbs;
    std::optional<int64_t> scanSeconds;
    bool operator==(const Summary&) const = default;
};

struct Verdict {
    std::string first;  // the screen's two lines
    std::string second;
    std::optional<std::string> log;
    bool operator==(const Verdict&) const = default;
};

// One of the hardware test's figures: one value, or a list (the program's name ends in "[]").
struct Figure {
    std::string name;
    std::vector<int64_t> values;
    bool list = false;
    bool operator==(const Figure&) const = default;
};

struct Hardware {
    std::optional<std::string> refused;
    std::optional<int64_t> failedSector;
    std::optional<std::string> synchro;
    std::optional<std::string> spindle;
    std::vector<Figure> figures;  // in the order the test gave them
    std::vector<std::string> log;
    bool operator==(const Hardware&) const = default;
};

// How much of the disc the drive delivered: the distinct sectors of whole reads (a read that
// failed is not counted, as the sectors it delivered before its error are not known), of the
// disc's sectors as the program found them. The percent is written from these two.
struct Coverage {
    uint64_t sectors = 0;
    // The disc's sectors; empty when the program found none, and then every sector counts.
    std::optional<uint64_t> of;
    // The share of the disc in tenths of a percent, rounded down (a disc not read whole never
    // shows 100.0); empty without the disc's sectors.
    std::optional<uint64_t> Tenths() const {
        if (!of || *of == 0) {
            return std::nullopt;
        }
        constexpr uint64_t kTenths = 1000;
        if (sectors <= UINT64_MAX / kTenths) {
            return sectors * kTenths / *of;
        }
        // Past 64 bits when multiplied: the quotient first, then the rest's tenths, below
        // 1,000 (held there should the long double round the last one up to it).
        const long double rest = static_cast<long double>(sectors % *of) * kTenths / *of;
        return sectors / *of * kTenths + std::min<uint64_t>(static_cast<uint64_t>(rest), 999);
    }
    bool operator==(const Coverage&) const = default;
};

// The host's read test (`--batch read`): its settings, its requests, the curve of its rates
// over the disc, the map's areas and the analysis of its rates.
struct ReadRequest {
    std::string phase;  // "copy", "copySkipped", "trim", "scrape", "retry"
    uint32_t pass = 0;
    uint64_t sector = 0;
    uint64_t sectors = 0;
    uint64_t timeUs = 0;
    uint32_t result = 0;  // 0, or the source's error
    bool operator==(const ReadRequest&) const = default;
};

// One point of the rate curve: the copying passes' requests over a stretch of the disc.
struct ReadPoint {
    uint64_t sector = 0;
    uint64_t sectors = 0;
    uint64_t timeUs = 0;
    uint32_t requests = 0;
    uint32_t failed = 0;
    double kbs = 0;
    double x = 0;
    bool operator==(const ReadPoint&) const = default;
};

// The map's count of one state of its sectors.
struct ReadStateCount {
    std::string state;  // "finished", "nonTried", "nonTrimmed", "nonScraped", "bad"
    uint64_t sectors = 0;
    uint64_t bytes = 0;
    uint64_t areas = 0;
    bool operator==(const ReadStateCount&) const = default;
};

// A bad area, or a slow zone with its rates.
struct ReadZone {
    uint64_t first = 0;
    uint64_t sectors = 0;
    std::vector<std::string> files;
    // Only for a slow zone.
    std::optional<double> kbs;
    std::optional<double> expectedKbs;
    std::optional<double> x;
    bool operator==(const ReadZone&) const = default;
};

// One stretch of the map, in order over the disc.
struct ReadArea {
    uint64_t first = 0;
    uint64_t sectors = 0;
    std::string state;
    bool operator==(const ReadArea&) const = default;
};

struct ReadHistogram {
    uint64_t oneRevolution = 0;
    uint64_t fewRevolutions = 0;
    uint64_t slower = 0;
    uint64_t failed = 0;
    bool operator==(const ReadHistogram&) const = default;
};

struct ReadCoverage {
    uint64_t finished = 0;
    uint64_t sectors = 0;
    double percent = 0;
    bool operator==(const ReadCoverage&) const = default;
};

// Empty where no time was measured (an image), or no request was fit to measure.
struct ReadRates {
    std::optional<double> averageKbs;
    std::optional<double> innerKbs;
    std::optional<double> outerKbs;
    std::optional<double> averageX;
    std::optional<double> innerX;
    std::optional<double> outerX;
    uint64_t innerSector = 0;
    uint64_t outerSector = 0;
    bool operator==(const ReadRates&) const = default;
};

struct Read {
    uint64_t sectors = 0;
    uint64_t requestSectors = 0;
    uint64_t unitSectors = 0;
    uint64_t retries = 0;
    std::optional<uint64_t> maxTimeUs;
    bool resumed = false;
    std::string ended;  // "finished", "maxTime", "signal"
    uint64_t timeUs = 0;
    uint64_t requestCount = 0;
    // Empty for a run of more requests than the report lists.
    std::optional<std::vector<ReadRequest>> requests;
    std::vector<ReadPoint> curve;
    std::vector<ReadStateCount> areas;  // one for each state, in the map's order of states
    std::vector<ReadZone> badAreas;
    std::vector<ReadZone> slowZones;
    ReadHistogram histogram;
    ReadCoverage coverage;
    ReadRates rates;
    // Added keys of format 1: the first sector of a dual-layer disc's second layer (empty for
    // one layer), and the map's areas (merged for a map of very many: docs/report.md); a report
    // from before has neither.
    std::optional<uint64_t> layerBreak;
    std::optional<std::vector<ReadArea>> areaList;
    // An added key of format 1: the volume identifier of the disc's primary volume descriptor,
    // its trailing blanks removed; empty when the run did not read sector 16 or it holds no
    // such descriptor, and in a report from before.
    std::optional<std::string> volumeTitle;
    bool operator==(const Read&) const = default;
};

// A later format that only adds keys (the medium of the disc, the host's read test) adds a
// member here and keeps kFormatVersion; the reader passes over keys it does not know.
struct RunReport {
    int version = kFormatVersion;
    Tool tool;
    std::string mode;  // the batch mode, or "window" / "headless"
    // When the run started, local time in ISO 8601 with its offset ("2026-12-26T03:14:15+01:00"),
    // and whether the test was timed on the "virtual" or the "real" clock; empty in a report
    // written before they were recorded.
    std::optional<std::string> started;
    std::optional<std::string> clock;
    Source source;
    // Empty without a CD source, and in a report written before the medium was recorded.
    std::optional<Medium> medium;
    Disc disc;
    std::optional<std::string> plan;
    std::optional<std::string> leadout;
    std::vector<Pass> passes;
    std::vector<Step> steps;
    std::vector<Zone> zones;
    // The zones of one kind that touch or overlap, merged, in the order of their first sector.
    std::vector<Zone> mergedZones;
    Summary summary;
    std::optional<Verdict> verdict;
    // Only when a hardware test ran.
    std::optional<Hardware> hardware;
    // Empty without a CD source, and in a report written before it was recorded.
    std::optional<Coverage> coverage;
    std::vector<std::string> warnings;
    int exitCode = 0;
    // Why a batch run ended before the test's result; empty when it did not.
    std::optional<std::string> endedEarly;
    // Only in a read test.
    std::optional<Read> read;
    bool operator==(const RunReport&) const = default;
};

}  // namespace report
