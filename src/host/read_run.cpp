#include "host/read_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/batch.h"
#include "host/diagnostic.h"
#include "host/disc_identifier.h"
#include "host/exit_status.h"
#include "host/iso_files.h"
#include "host/output_check.h"
#include "host/progress_line.h"
#include "host/shelf.h"
#include "host/signals.h"
#include "host/terminal_text.h"
#include "pc/break.h"
#include "plot/plot.h"
#include "plot/report_page.h"
#include "readtest/analysis.h"
#include "readtest/map_file.h"
#include "readtest/read_test.h"
#include "report/outside_text.h"
#include "report/read_areas.h"
#include "report/report_json.h"

namespace host {

namespace {

using readtest::SectorState;

// The primary volume descriptor's own bytes: its type, "CD001", and the volume's sectors.
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr size_t kVolumeSpaceSizeOffset = 80;
constexpr size_t kVolumeIdOffset = 40;
constexpr size_t kVolumeIdBytes = 32;

double Kbs(double bytesPerSecond) {
    return bytesPerSecond / 1024.0;
}

// What the read tells the host: the progress, the steps file, the image, the map written
// every few seconds, the analysis and the report's list of requests.
class ReadRun final : public readtest::ReadEvents {
  public:
    ReadRun(const Options& options, readtest::SectorMap& map, const pc::Medium& medium,
            ProgressStyle style, std::FILE* steps, int imageFd, bool readDescriptor,
            std::function<std::string(const std::optional<std::string>&)> testedLine)
        : options_(options),
          map_(map),
          medium_(medium),
          progress_(style, stderr, RateOf(medium)),
          steps_(steps),
          imageFd_(imageFd),
          readDescriptor_(readDescriptor),
          testedLine_(std::move(testedLine)),
          analysis_(medium, map.Sectors()),
          lastSave_(std::chrono::steady_clock::now()) {
        if (steps_ != nullptr) {
            std::fputs("phase,pass,sector,count,timeUs,bytesPerSecond,result\n", steps_);
        }
    }

    void SetTest(const readtest::ReadTest* test) { test_ = test; }

    // The first request of a phase holds the spin-up or the seek to its first area: the time
    // left is estimated from the requests after it, so the phase's line begins once it is done
    // (a phase of one request at once).
    void PhaseBegins(readtest::ReadPhase phase, uint32_t, uint64_t requests,
                     uint64_t nowNs) override {
        phase_ = phase;
        // The progress counts steps in 32 bits; a phase of more requests shows its first ones.
        phaseRequests_ = static_cast<uint32_t>(std::min<uint64_t>(requests, UINT32_MAX));
        phaseShown_ = phaseRequests_ <= 1;
        if (phaseShown_) {
            progress_.BeginPass(readtest::PhaseWords(phase), phaseRequests_, nowNs);
        }
    }

    void PhaseEnds(readtest::ReadPhase, uint64_t nowNs) override {
        progress_.EndPass(nowNs, figures_);
    }

    void RequestDone(const readtest::ReadRequest& r, const readtest::SectorMap&) override {
        const uint64_t timeUs = r.timeNs / pc::kNsPerUs;
        if (steps_ != nullptr) {
            const uint64_t rate = r.timeNs == 0 || r.result != 0
                                      ? 0
                                      : static_cast<uint64_t>(r.count) * pc::kSectorBytes *
                                            pc::kNsPerSecond / r.timeNs;
            std::fprintf(steps_,
                         "%s,%" PRIu32 ",%" PRIu64 ",%" PRIu32 ",%" PRIu64 ",%" PRIu64 ",%u\n",
                         readtest::PhaseName(r.phase), r.pass, r.sector, r.count, timeUs, rate,
                         static_cast<unsigned>(r.result));
        }
        if (r.data != nullptr && imageFd_ >= 0 && imageError_.empty()) {
            WriteImage(r);
        }
        const bool holdsDescriptor = r.sector <= pc::kFirstDescriptorSector &&
                                     pc::kFirstDescriptorSector < r.sector + r.count;
        if (r.data != nullptr && holdsDescriptor) {
            TakeDescriptor(r.data + (pc::kFirstDescriptorSector - r.sector) * pc::kSectorBytes);
        }
        // The opening line waits for the disc's title, which the request over the first
        // descriptor brings; a read that does not pass there (a map that has it) goes without.
        if (holdsDescriptor || r.sector > pc::kFirstDescriptorSector ||
            r.phase != readtest::ReadPhase::Copy) {
            SayTested();
        }
        analysis_.Add(r);
        ++requestCount_;
        if (requestCount_ <= kMaxReportRequests) {
            requests_.push_back(r);
            requests_.back().data = nullptr;
        } else {
            requests_.clear();
            requests_.shrink_to_fit();
        }
        // The errors so far: every sector whose read failed and has not been read since,
        // whether the later phases have yet to narrow it down or found it bad.
        const uint64_t failed = map_.Count(SectorState::NonTrimmed) +
                                map_.Count(SectorState::NonScraped) + map_.Count(SectorState::Bad);
        figures_.sector = static_cast<uint32_t>(r.sector);  // a source's sector numbers are 32-bit
        // A failed request read nothing: its rate is 0.
        figures_.count = r.result == 0 ? r.count : 0;
        figures_.timeUs = timeUs;
        figures_.errors = static_cast<uint32_t>(std::min<uint64_t>(failed, UINT32_MAX));
        figures_.unstables = static_cast<uint32_t>(analysis_.SlowZones().size());
        if (phaseShown_) {
            progress_.Step(r.startNs + r.timeNs, figures_);
        } else {
            progress_.BeginPass(readtest::PhaseWords(phase_), phaseRequests_ - 1,
                                r.startNs + r.timeNs);
            phaseShown_ = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSave_ >= std::chrono::milliseconds(kMapSaveIntervalMs)) {
            SaveMap();
            lastSave_ = now;
        }
    }

    bool StopRequested() override { return pc::PendingBreak() != 0; }

    void ShowStop(uint64_t nowNs) {
        if (phaseShown_) {
            progress_.EndPass(nowNs, figures_);
        }
    }

    // The line that says what the read tests, once, before the progress goes on.
    void SayTested() {
        if (saidTested_ || progress_.Style() == ProgressStyle::None) {
            return;
        }
        saidTested_ = true;
        progress_.ClearForLine();
        std::fputs(testedLine_(title_).c_str(), stderr);
        std::fflush(stderr);
    }

    // Writes the map file, when there is one; a failure is kept and told at the end.
    void SaveMap() {
        if (options_.mapPath.empty() || test_ == nullptr) {
            return;
        }
        const std::string error = readtest::SaveMapFile(
            options_.mapPath, readtest::FormatMap(map_, test_->Position(), "trevik --batch read"));
        if (!error.empty() && mapError_.empty()) {
            mapError_ = error;
        }
    }

    readtest::RequestAnalysis& Analysis() { return analysis_; }
    const std::vector<readtest::ReadRequest>& Requests() const { return requests_; }
    uint64_t RequestCount() const { return requestCount_; }
    // The volume identifier of the disc's primary volume descriptor, all 32 bytes; none when
    // the run read no such descriptor at sector 16.
    const std::optional<std::string>& Title() const { return title_; }
    const std::string& MapError() const { return mapError_; }
    const std::string& ImageError() const { return imageError_; }
    ProgressLine& Progress() { return progress_; }

  private:
    void WriteImage(const readtest::ReadRequest& r) {
        size_t done = 0;
        const size_t bytes = static_cast<size_t>(r.count) * pc::kSectorBytes;
        while (done < bytes) {
            const ssize_t written =
                ::pwrite(imageFd_, r.data + done, bytes - done,
                         static_cast<off_t>(r.sector * pc::kSectorBytes + done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                imageError_ = written < 0 ? std::strerror(errno) : "nothing written";
                return;
            }
            done += static_cast<size_t>(written);
        }
    }

    // A primary volume descriptor that says the volume is larger than the source's capacity
    // makes the read go on to its end.
    void TakeDescriptor(const uint8_t* sector) {
        if (sector[0] != kPrimaryDescriptor || std::memcmp(sector + 1, "CD001", 5) != 0) {
            return;
        }
        title_ =
            std::string(reinterpret_cast<const char*>(sector + kVolumeIdOffset), kVolumeIdBytes);
        if (!readDescriptor_) {
            return;  // an image is as long as its file
        }
        const uint64_t size = uint64_t{sector[kVolumeSpaceSizeOffset]} |
                              uint64_t{sector[kVolumeSpaceSizeOffset + 1]} << 8 |
                              uint64_t{sector[kVolumeSpaceSizeOffset + 2]} << 16 |
                              uint64_t{sector[kVolumeSpaceSizeOffset + 3]} << 24;
        map_.Grow(size);
    }

    const Options& options_;
    readtest::SectorMap& map_;
    pc::Medium medium_;
    ProgressLine progress_;
    std::FILE* steps_;
    int imageFd_;
    bool readDescriptor_;
    std::function<std::string(const std::optional<std::string>&)> testedLine_;
    std::optional<std::string> title_;
    bool saidTested_ = false;
    readtest::RequestAnalysis analysis_;
    const readtest::ReadTest* test_ = nullptr;
    std::vector<readtest::ReadRequest> requests_;
    uint64_t requestCount_ = 0;
    ProgressFigures figures_;
    readtest::ReadPhase phase_ = readtest::ReadPhase::Copy;
    uint32_t phaseRequests_ = 0;
    bool phaseShown_ = false;
    std::chrono::steady_clock::time_point lastSave_;
    std::string mapError_;
    std::string imageError_;
};

// One zone of the report: where, how long, and the files it hits.
report::ReadZone ZoneOf(uint64_t first, uint64_t count, ZoneFiles& files) {
    report::ReadZone zone{first, count, {}, {}, {}, {}};
    // The files' listing addresses 32-bit sectors, as the source does.
    for (const std::string& path :
         files.Files(static_cast<uint32_t>(first), static_cast<uint32_t>(count))) {
        zone.files.push_back(path);
    }
    return zone;
}

const char* EndName(readtest::ReadEnd end) {
    switch (end) {
        case readtest::ReadEnd::Finished:
            return "finished";
        case readtest::ReadEnd::MaxTime:
            return "maxTime";
        case readtest::ReadEnd::Stopped:
            return "signal";
    }
    return "finished";
}

// Reads the map file at path when there is one. Returns an empty string, or what is wrong.
std::string LoadMap(const std::string& path, uint64_t sectors, readtest::SectorMap& map,
                    bool& resumed) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (static_cast<uint64_t>(info.st_size) > readtest::kMaxMapFileBytes) {
        return "larger than " + std::to_string(readtest::kMaxMapFileBytes) + " bytes";
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        return "cannot be read";
    }
    readtest::MapRead read = readtest::ParseMap(text.str(), sectors);
    if (!read.error.empty()) {
        return read.error;
    }
    map = std::move(read.map);
    resumed = true;
    return {};
}

}  // namespace

int RunReadTest(const Options& options, CdOpenResult& cd, const report::Source& source,
                const std::optional<report::Medium>& reportMedium, OutputFile* reportFile,
                OutputFile* stepsFile, OutputFile* plotFile, OutputFile* htmlFile,
                const std::string& started, Shelf* shelf) {
    if (cd.source == nullptr) {
        Diagnostic(stderr, "'--batch read' needs a disc: '--cd', '--sim' or '--demo'");
        return kExitNoDisc;
    }
    const pc::Medium medium = cd.source->DiscMedium();
    readtest::SectorMap map(medium.sectors);
    bool resumed = false;
    if (!options.mapPath.empty()) {
        if (const std::string error = LoadMap(options.mapPath, medium.sectors, map, resumed);
            !error.empty()) {
            Diagnostic(stderr, "cannot read the map '" + options.mapPath + "': " + error);
            return kExitUsage;
        }
        if (const std::string why = OutputFile::CheckPlace(options.mapPath); !why.empty()) {
            Diagnostic(stderr, "cannot write the map '" + options.mapPath + "': " + why);
            return kExitCannotWrite;
        }
    }
    int imageFd = -1;
    if (!options.imagePath.empty()) {
        // Not truncated: a read that goes on from its map fills in the same image.
        imageFd = ::open(options.imagePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (imageFd < 0) {
            Diagnostic(stderr, "cannot write the image '" + options.imagePath +
                                   "': " + std::strerror(errno));
            return kExitCannotWrite;
        }
    }

    const ProgressStyle style = options.quiet                ? ProgressStyle::None
                                : ::isatty(::fileno(stderr)) ? ProgressStyle::Bar
                                                             : ProgressStyle::Lines;
    // Every source spends the time of its requests on a virtual clock: the simulated drive
    // its own, a real drive that of its pass-through calls on the monotonic clock, an image
    // none. The run never waits on it.
    pc::VirtualClock clock;
    const uint32_t requestKb =
        options.readRequestKb != 0 ? options.readRequestKb : readtest::kDefaultRequestKb;
    const readtest::ReadOptions readOptions =
        readtest::OptionsFor(medium, requestKb, options.readRetries, options.readMaxTimeNs);
    // The steps go to their file as the read goes, or to standard output for "-".
    std::FILE* steps = stepsFile != nullptr                   ? stepsFile->Stream()
                       : options.stepsPath == kStandardOutput ? stdout
                                                              : nullptr;
    ReadRun run(options, map, medium, style, steps, imageFd, cd.kind != SourceKind::Image,
                [&](const std::optional<std::string>& title) {
                    return TestedLine(source, reportMedium, title, map.Sectors(), "read");
                });
    readtest::ReadTest test(*cd.source, clock, map, readOptions, &run);
    run.SetTest(&test);
    InstallBreakSignals();
    const readtest::ReadSummary summary = test.Run();
    if (summary.end != readtest::ReadEnd::Finished) {
        // The phase broken off: its line shows where the read stopped.
        run.ShowStop(summary.endNs);
    }
    run.Analysis().Finish();
    run.SaveMap();
    if (imageFd >= 0) {
        struct stat info {};
        const off_t discBytes = static_cast<off_t>(map.Sectors() * pc::kSectorBytes);
        if (::fstat(imageFd, &info) == 0 && info.st_size < discBytes &&
            ::ftruncate(imageFd, discBytes) != 0 && run.ImageError().empty()) {
            Diagnostic(stderr, "cannot write the image '" + options.imagePath +
                                   "': " + std::strerror(errno));
        }
        ::close(imageFd);
    }

    const uint64_t finished = map.Count(SectorState::Finished);
    const uint64_t bad = map.Count(SectorState::Bad);
    const std::vector<readtest::SlowZone>& slow = run.Analysis().SlowZones();
    int code = 0;
    const int signal = pc::PendingBreak();
    if (summary.end == readtest::ReadEnd::Stopped && signal != 0) {
        code = kExitSignalBase + signal;
    } else if (summary.end == readtest::ReadEnd::MaxTime) {
        code = kExitInterrupted;
    } else if (finished == 0) {
        code = kExitFailed;
    } else if (bad > 0) {
        code = kExitErrors;
    } else if (!slow.empty()) {
        code = kExitUnstable;
    }
    bool written = true;
    if (const std::string error = FinishTrace(cd, options.traceCdPath); !error.empty()) {
        Diagnostic(stderr, error);
        written = false;
    }
    for (const auto& [what, path, error] :
         {std::tuple{"map", options.mapPath, run.MapError()},
          std::tuple{"image", options.imagePath, run.ImageError()}}) {
        if (!error.empty()) {
            Diagnostic(stderr,
                       std::string("cannot write the ") + what + " '" + path + "': " + error);
            written = false;
        }
    }

    IsoLimits limits;
    limits.stop = [] { return pc::PendingBreak() != 0; };
    ZoneFiles zoneFiles(FileSystemSource(cd), limits);
    report::Read read;
    const std::vector<readtest::Area> mapAreas = map.Areas();
    for (const readtest::Area& area : mapAreas) {
        if (area.state == SectorState::Bad) {
            read.badAreas.push_back(ZoneOf(area.first, area.count, zoneFiles));
        }
    }
    const double bytesPerX = static_cast<double>(medium.Facts().rate1xBytesPerSecond);
    for (const readtest::SlowZone& zone : slow) {
        report::ReadZone& z =
            read.slowZones.emplace_back(ZoneOf(zone.first, zone.count, zoneFiles));
        z.kbs = Kbs(zone.BytesPerSecond());
        z.expectedKbs = Kbs(zone.expectedBytesPerSecond);
        z.x = zone.BytesPerSecond() / bytesPerX;
    }

    report::RunReport base;
    base.tool.version = TREVIK_REPORT_TOOL_VERSION;
    base.mode = "read";
    if (!started.empty()) {
        base.started = started;
    }
    // A real drive's requests are timed on the monotonic clock around each call; the
    // simulated drive and an image spend their own virtual time.
    base.clock = cd.kind == SourceKind::Device ? "real" : "virtual";
    base.coverage = report::Coverage{finished, map.Sectors()};
    base.source = source;
    base.medium = reportMedium;
    base.exitCode = code;
    if (summary.end == readtest::ReadEnd::Stopped && signal != 0) {
        base.endedEarly = std::string("stopped by SIG") + sigabbrev_np(signal);
    } else if (summary.end == readtest::ReadEnd::MaxTime) {
        base.endedEarly = "the read reached its --max-time";
    }
    read.sectors = map.Sectors();
    read.requestSectors = readOptions.requestSectors;
    read.unitSectors = readOptions.unitSectors;
    read.retries = readOptions.retries;
    if (options.readMaxTimeNs != 0) {
        read.maxTimeUs = options.readMaxTimeNs / pc::kNsPerUs;
    }
    read.resumed = resumed;
    read.ended = EndName(summary.end);
    read.timeUs = (summary.endNs - summary.startNs) / pc::kNsPerUs;
    read.requestCount = run.RequestCount();
    if (run.RequestCount() <= kMaxReportRequests) {
        std::vector<report::ReadRequest>& requests = read.requests.emplace();
        for (const readtest::ReadRequest& r : run.Requests()) {
            requests.push_back({readtest::PhaseName(r.phase), r.pass, r.sector, r.count,
                                r.timeNs / pc::kNsPerUs, r.result});
        }
    }
    for (const readtest::CurvePoint& point : run.Analysis().Curve()) {
        if (point.requests == 0) {
            continue;
        }
        const double rate = point.timeNs == 0
                                ? 0.0
                                : static_cast<double>(point.sectors) * pc::kSectorBytes * 1e9 /
                                      static_cast<double>(point.timeNs);
        read.curve.push_back({point.sector, point.sectors, point.timeNs / pc::kNsPerUs,
                              point.requests, point.failed, Kbs(rate), rate / bytesPerX});
    }
    for (const SectorState state : readtest::kSectorStates) {
        read.areas.push_back({readtest::StateName(state), map.Count(state),
                              map.Count(state) * readtest::kMapSectorBytes, map.AreaCount(state)});
    }
    const readtest::Histogram& h = run.Analysis().Histo();
    read.histogram = {h.oneRevolution, h.fewRevolutions, h.slower, h.failed};
    read.coverage = {finished, map.Sectors(),
                     map.Sectors() == 0 ? 0.0
                                        : 100.0 * static_cast<double>(finished) /
                                              static_cast<double>(map.Sectors())};
    readtest::RequestAnalysis& a = run.Analysis();
    // Empty where nothing was timed (an image), or no request was fit to measure.
    auto rate = [&a](double bytesPerSecond, double unit) {
        return a.Timed() && bytesPerSecond > 0 ? std::optional<double>(bytesPerSecond / unit)
                                               : std::nullopt;
    };
    read.rates = {rate(a.AverageBytesPerSecond(), 1024.0),
                  rate(a.InnerBytesPerSecond(), 1024.0),
                  rate(a.OuterBytesPerSecond(), 1024.0),
                  rate(a.AverageBytesPerSecond(), bytesPerX),
                  rate(a.InnerBytesPerSecond(), bytesPerX),
                  rate(a.OuterBytesPerSecond(), bytesPerX),
                  a.InnerSector(),
                  a.OuterSector()};
    if (medium.Facts().layers == 2 && medium.layerBreakSector != 0) {
        read.layerBreak = medium.layerBreakSector;
    }
    std::vector<report::ReadArea> areaList;
    for (const readtest::Area& area : mapAreas) {
        areaList.push_back({area.first, area.count, readtest::StateName(area.state)});
    }
    read.areaList = report::BoundedAreas(std::move(areaList), map.Sectors());
    if (run.Title()) {
        // The identifier's padding is the descriptor's, not the title's: blanks and the zeros
        // some mastering tools pad with.
        std::string title = *run.Title();
        title.erase(title.find_last_not_of(std::string(" \0", 2)) + 1);
        read.volumeTitle = std::move(title);
    }
    base.read = std::move(read);

    const std::string text = report::ToJson(base);
    if (reportFile != nullptr || options.reportPath == kStandardOutput) {
        if (const std::string error =
                WriteResultFile(reportFile, options.reportPath, "report", text);
            !error.empty()) {
            Diagnostic(stderr, error);
            written = false;
        }
    }
    // The read is over: the request that names the disc changes none of its figures.
    const std::string discId = IdentifyDisc(*cd.source, clock);
    if (shelf != nullptr) {
        int status = 0;
        RecordBatchRun(*shelf, text, source, cd.serial, discId, status);
        if (status != 0) {
            written = false;
        }
    }
    // The plot and the report page, drawn from the report as it was written.
    if (plotFile != nullptr) {
        const plot::Drawn drawn = plot::Draw(base, *plot::FormatOf(options.plotPath));
        const std::string error =
            drawn.error.empty() ? WriteResultFile(plotFile, options.plotPath, "plot", drawn.bytes)
                                : "cannot draw the plot '" + options.plotPath + "': " + drawn.error;
        if (!error.empty()) {
            Diagnostic(stderr, error);
            written = false;
        }
    }
    if (!options.htmlPath.empty()) {
        const plot::Page page = plot::ReportPage(base);
        const std::string error =
            page.error.empty()
                ? WriteResultFile(htmlFile, options.htmlPath, "report page", page.html)
                : "cannot make the report page '" + options.htmlPath + "': " + page.error;
        if (!error.empty()) {
            Diagnostic(stderr, error);
            written = false;
        }
    }
    if (steps == stdout && std::fflush(stdout) != 0) {
        Diagnostic(stderr, "cannot write the steps file '-': " + std::string(std::strerror(errno)));
        written = false;
    }
    if (stepsFile != nullptr) {
        if (const std::string error = stepsFile->Commit(); !error.empty()) {
            Diagnostic(stderr, "cannot write the steps file '" + options.stepsPath + "': " + error);
            written = false;
        }
    }
    if (!written) {
        code = kExitCannotWrite;
    }

    if (style != ProgressStyle::None) {
        run.Progress().EndLine();
        // Rounded down, as the coverage of every batch run: a disc not read whole never shows
        // 100.0%.
        const uint64_t tenths = report::Coverage{finished, map.Sectors()}.Tenths().value_or(0);
        std::fprintf(stderr,
                     "read: %" PRIu64 " of %" PRIu64 " sectors (%" PRIu64 ".%" PRIu64
                     "%%), %" PRIu64 " bad\n",
                     finished, map.Sectors(), tenths / 10, tenths % 10, bad);
        for (const auto* list : {&base.read->badAreas, &base.read->slowZones}) {
            for (const report::ReadZone& zone : *list) {
                std::fprintf(stderr, "%s at sector %" PRIu64 ", %" PRIu64 " sectors\n",
                             list == &base.read->badAreas ? "bad" : "slow", zone.first,
                             zone.sectors);
                for (const std::string& file : zone.files) {
                    std::fprintf(stderr, "  in %s\n",
                                 TerminalText(report::OutsideText(file)).c_str());
                }
            }
        }
        if (!a.Timed()) {
            std::fputs("rate: not measured: the source spends no time on its reads\n", stderr);
        } else if (!a.CopyingRead()) {
            std::fputs("rate: not measured: this run's copying passes read no sector\n", stderr);
        } else {
            std::fprintf(stderr,
                         "rate: average %.0f KB/s (%.2fx), inner %.0f KB/s at sector %" PRIu64
                         ", outer %.0f KB/s at sector %" PRIu64 "\n",
                         Kbs(a.AverageBytesPerSecond()), a.AverageBytesPerSecond() / bytesPerX,
                         Kbs(a.InnerBytesPerSecond()), a.InnerSector(),
                         Kbs(a.OuterBytesPerSecond()), a.OuterSector());
        }
        if (summary.end == readtest::ReadEnd::MaxTime) {
            std::fputs("stopped: the read reached its --max-time\n", stderr);
        } else if (summary.end == readtest::ReadEnd::Stopped && signal != 0) {
            std::fprintf(stderr, "stopped: by SIG%s\n", sigabbrev_np(signal));
        }
        if (!discId.empty()) {
            std::fprintf(stderr, "disc: %s\n", discId.c_str());
        }
        std::fprintf(stderr, "exit status: %d\n", code);
    }
    RestoreBreakSignals();
    return code;
}

}  // namespace host
