#include "host/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/batch.h"
#include "host/cd_open.h"
#include "host/diagnostic.h"
#include "host/disc_identifier.h"
#include "host/each_disc.h"
#include "host/exit_status.h"
#include "host/install.h"
#include "host/iso_files.h"
#include "host/list_drives.h"
#include "host/options.h"
#include "host/output_check.h"
#include "host/output_file.h"
#include "host/paced_clock.h"
#include "host/read_record.h"
#include "host/read_run.h"
#include "host/run_report.h"
#include "host/session.h"
#include "host/shelf.h"
#include "host/signals.h"
#include "host/window.h"
#include "main/program.h"
#include "pc/break.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/mscdex.h"
#include "plot/plot.h"
#include "plot/report_page.h"

namespace host {

namespace {

// What DOS gives the program as argv[0].
constexpr char kProgramName[] = "TREVIK.EXE";

// Everything a run needs before it starts, whatever kind of run it is: the command line, the
// opened CD source, the result files opened, the window and the clock.
struct PreparedRun {
    Options options;
    CdOpenResult cd;
    ReportSource reportSource;
    std::optional<report::Medium> reportMedium;
    std::unique_ptr<OutputFile> reportFile;
    std::unique_ptr<OutputFile> stepsFile;
    std::unique_ptr<OutputFile> plotFile;
    std::unique_ptr<OutputFile> htmlFile;
    // Null for a headless run.
    std::unique_ptr<Display> window;
    std::unique_ptr<pc::Clock> clock;
    // The window run's clock, whose pacing a closed window switches off; null otherwise.
    PacedClock* pacing = nullptr;
    // When the run started, for the report.
    std::string started;
};

// What a run leaves for its outputs.
struct RunResults {
    // The results as data: recorded when a file asks for them or a batch run shows them.
    RunRecorder recorder;
    // A batch run's driver, which writes the closing summary; null otherwise.
    std::unique_ptr<BatchDriver> batch;
    // The exit status so far, and the program's own exit code.
    int code = 0;
    int programCode = 0;
    // The signal that broke the run off, 0 for none.
    int brokenBy = 0;
    // Where the disc's file system is read from for the zones' files; empty for none.
    std::string fileSystemSource;
    // The sectors the drive delivered; null without a CD source.
    std::shared_ptr<SectorSet> delivered;
    // The disc's identifier for the shelf; empty without one.
    std::string discId;
};

// Opens a result file before the test, so that a place that cannot be written is known
// before the test's work; an empty path, or standard output's "-", opens nothing. Returns an
// empty string or the message.
std::string OpenResultFile(const std::string& path, const std::string& what,
                           std::unique_ptr<OutputFile>& file) {
    if (path.empty() || path == kStandardOutput) {
        return {};
    }
    std::string error;
    file = OutputFile::Open(path, error);
    return file != nullptr ? std::string()
                           : "cannot write the " + what + " '" + path + "': " + error;
}

ReportSource SourceOf(const CdOpenResult& cd) {
    ReportSource result;
    result.kind = SourceKindName(cd.kind);
    result.path = cd.decision.named ? cd.decision.path : std::string();
    result.profile = cd.decision.profile;
    result.name = cd.source != nullptr ? cd.source->Name() : std::string();
    if (cd.identity) {
        result.vendor = cd.identity->vendor;
        result.model = cd.identity->product;
        result.revision = cd.identity->revision;
    }
    return result;
}

int UsageError(const std::string& message) {
    Diagnostic(stderr, message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kHelpHint.size()), kHelpHint.data());
    return kExitUsage;
}

// The places of every output are checked and the result files opened, the CD source opened,
// the window and the clock made. Returns the exit status of a run that cannot start, else
// nothing.
std::optional<int> PrepareRun(PreparedRun& run) {
    Options& options = run.options;
    const CdDecision decision = DecideCd(options);
    if (const std::string clash = CheckOutputPaths(options, decision); !clash.empty()) {
        return UsageError(clash);
    }
    if (!options.plotPath.empty() && !plot::FormatOf(options.plotPath)) {
        return UsageError("--plot: '" + options.plotPath +
                          "' is not a .png, .svg or .pdf file by its name");
    }
    for (const std::string& error :
         {OpenResultFile(options.reportPath, "report", run.reportFile),
          OpenResultFile(options.stepsPath, "steps file", run.stepsFile),
          OpenResultFile(options.plotPath, "plot", run.plotFile),
          OpenResultFile(options.htmlPath, "report page", run.htmlFile)}) {
        if (!error.empty()) {
            Diagnostic(stderr, error);
            return kExitCannotWrite;
        }
    }
    // The screenshots are written at the end, each whole; their places are checked now.
    std::vector<std::string> shots;
    if (!options.screenshotPath.empty()) {
        shots.push_back(options.screenshotPath);
    }
    for (const ScriptStep& step : options.keys) {
        if (step.kind == StepKind::Shot) {
            shots.push_back(step.file);
        }
    }
    for (const std::string& shot : shots) {
        if (const std::string why = OutputFile::CheckPlace(shot); !why.empty()) {
            Diagnostic(stderr, "cannot write screenshot '" + shot + "': " + why);
            return kExitCannotWrite;
        }
    }
    run.cd = OpenCd(options, decision);
    if (!run.cd.profileError.empty()) {
        return UsageError(run.cd.profileError);
    }
    if (!run.cd.error.empty()) {
        Diagnostic(stderr, run.cd.error);
        return kExitNoInput;
    }
    if (!run.cd.warning.empty()) {
        Diagnostic(stderr, run.cd.warning);
    }
    run.reportSource = SourceOf(run.cd);
    if (run.cd.source != nullptr) {
        const pc::Medium medium = run.cd.source->DiscMedium();
        run.cd.medium = RateOf(medium);
        run.reportMedium = ReportMediumOf(medium);
    }
    // A batch run times a real drive on the real clock, and everything else on the virtual
    // one, unless --clock says otherwise.
    if (options.batch && run.cd.kind == SourceKind::Device && !options.virtualClock) {
        options.virtualClock = false;
    }

    run.started = LocalIsoTime(std::time(nullptr));
    if (!options.headless) {
        std::string error;
        run.window = OpenWindow(options.scale, error);
        if (run.window == nullptr) {
            Diagnostic(stderr, error, DiagnosticText::AsIs);
            return kExitUnavailable;
        }
    }
    // A window run on the real clock gets the pacing that a closed window switches off.
    if (options.UsesVirtualClock()) {
        run.clock = pc::MakeClock(true);
    } else {
        auto paced = std::make_unique<PacedClock>();
        run.pacing = paced.get();
        run.clock = std::move(paced);
    }
    return std::nullopt;
}

// The program's run on an emulated PC built from the prepared run, in a window, headless on
// a key script, or answered by the batch driver. The host's read test will run beside it,
// with the same results.
void RunProgram(PreparedRun& run, RunResults& results) {
    Options& options = run.options;
    pc::Machine machine(options.profile, std::move(run.clock), std::filesystem::current_path());
    // The drive itself, behind the record of what the program read.
    pc::CdSource* drive = run.cd.source.get();
    if (run.cd.source != nullptr) {
        // The drive's record of the sectors it delivered, for the coverage.
        results.delivered = std::make_shared<SectorSet>();
        machine.SetCdSource(
            std::make_unique<ReadRecord>(std::move(run.cd.source), results.delivered));
    }
    machine.dos().SetReadFallbacks(DataDirectories());
    pc::MachineScope scope(machine);

    SessionConfig config;
    config.script = std::move(options.keys);
    config.screenshotPath = options.screenshotPath;
    config.display = run.window.get();
    config.pacing = run.pacing;
    // A batch run's standard output holds only what is asked of it (a report or steps on
    // "-"): the program's console text goes with the progress, and nowhere when quiet. Any
    // other run keeps it on standard output unless a result goes there.
    if (options.batch) {
        config.console = options.quiet ? nullptr : stderr;
    } else if (options.reportPath == kStandardOutput || options.stepsPath == kStandardOutput ||
               options.htmlPath == kStandardOutput) {
        config.console = stderr;
    }
    if (options.batch || !options.reportPath.empty() || !options.stepsPath.empty() ||
        !options.plotPath.empty() || !options.htmlPath.empty()) {
        config.recorder = &results.recorder;
    }
    if (options.batch) {
        const ProgressStyle style = options.quiet                ? ProgressStyle::None
                                    : ::isatty(::fileno(stderr)) ? ProgressStyle::Bar
                                                                 : ProgressStyle::Lines;
        results.batch = std::make_unique<BatchDriver>(*options.batch, style, stderr,
                                                      &results.recorder, run.cd.medium);
        results.batch->Tested(run.reportSource, run.reportMedium);
        config.batch = results.batch.get();
    }
    Session session(std::move(config));

    std::vector<std::string> programArgs{kProgramName};
    programArgs.insert(programArgs.end(), options.programArgs.begin(), options.programArgs.end());
    InstallBreakSignals();
    int code = session.Run(machine, ProgramMain, programArgs);
    // The handlers stay until the run's files are written: a signal from here on ends the
    // listing of the disc, and the run writes what it has.
    results.brokenBy = pc::PendingBreak();
    if (const std::string error = FinishTrace(run.cd, options.traceCdPath); !error.empty()) {
        Diagnostic(stderr, error);
        if (code == 0) {
            code = kExitCannotWrite;
        }
    }
    results.programCode = code;
    // The test and its trace are over: the request that names the disc changes none of the
    // run's figures, and goes past the record of what the program read.
    if (options.batch) {
        results.discId = drive != nullptr ? IdentifyDisc(*drive, machine.clock())
                                          : DiscIdentifier(DiscIdentity{});
    }
    if (results.batch != nullptr) {
        code = results.batch->ExitStatus(code);
        if (const std::string note = results.batch->RefusalNote(); !note.empty()) {
            Diagnostic(stderr, note, DiagnosticText::AsIs);
        }
    }
    results.code = code;
    // Asked while the simulated drive still lives in the machine: it may have taken a disc of
    // its own during the run. The drive goes with the machine at the end of this run.
    results.fileSystemSource = FileSystemSource(run.cd);
    run.cd.simulated = nullptr;
}

// The report, the steps file and a batch run's closing summary. Returns the run's exit
// status.
int WriteOutputs(PreparedRun& run, RunResults& results, Shelf* shelf) {
    const Options& options = run.options;
    int code = results.code;
    // The disc's file system is read only now that the test is over, and only when a zone
    // needs its files' names or the report its file system (the listing is bounded: IsoLimits).
    IsoLimits limits;
    limits.stop = [] { return pc::PendingBreak() != 0; };
    ZoneFiles zoneFiles(results.fileSystemSource, limits);
    if (!options.reportPath.empty() || !options.htmlPath.empty() || shelf != nullptr ||
        (results.batch != nullptr && !options.quiet && !results.recorder.Report().zones.empty())) {
        results.recorder.AddZoneFiles(zoneFiles);
    }
    if (const int signal = pc::PendingBreak(); signal != 0 && results.brokenBy == 0) {
        code = kExitSignalBase + signal;
    }
    ReportContext context;
    context.version = TREVIK_REPORT_TOOL_VERSION;
    context.mode =
        options.batch ? BatchModeName(*options.batch) : (options.headless ? "headless" : "window");
    context.source = run.reportSource;
    context.medium = run.reportMedium;
    context.exitCode = code;
    context.started = run.started;
    context.virtualClock = options.UsesVirtualClock();
    context.delivered = results.delivered.get();
    if (results.batch != nullptr) {
        context.endedEarly = results.batch->EndedEarly(results.programCode);
    }
    bool written = true;
    if (!options.reportPath.empty()) {
        const std::string error = WriteResultFile(run.reportFile.get(), options.reportPath,
                                                  "report", ReportJson(results.recorder, context));
        if (!error.empty()) {
            Diagnostic(stderr, error);
            written = false;
        }
    }
    if (!options.stepsPath.empty()) {
        const std::string error = WriteResultFile(run.stepsFile.get(), options.stepsPath,
                                                  "steps file", StepsCsv(results.recorder));
        if (!error.empty()) {
            Diagnostic(stderr, error);
            written = false;
        }
    }
    // The plot and the report page, drawn from the report as it was written.
    if (run.plotFile != nullptr || !options.htmlPath.empty()) {
        const report::RunReport model = ReportOf(results.recorder, context);
        if (run.plotFile != nullptr) {
            const plot::Drawn drawn = plot::Draw(model, *plot::FormatOf(options.plotPath));
            const std::string error =
                drawn.error.empty()
                    ? WriteResultFile(run.plotFile.get(), options.plotPath, "plot", drawn.bytes)
                    : "cannot draw the plot '" + options.plotPath + "': " + drawn.error;
            if (!error.empty()) {
                Diagnostic(stderr, error);
                written = false;
            }
        }
        if (!options.htmlPath.empty()) {
            const plot::Page page = plot::ReportPage(model);
            const std::string error =
                page.error.empty()
                    ? WriteResultFile(run.htmlFile.get(), options.htmlPath, "report page",
                                      page.html)
                    : "cannot make the report page '" + options.htmlPath + "': " + page.error;
            if (!error.empty()) {
                Diagnostic(stderr, error);
                written = false;
            }
        }
    }
    if (!written) {
        code = kExitCannotWrite;
    }
    if (shelf != nullptr && results.batch != nullptr) {
        RecordBatchRun(*shelf, ReportJson(results.recorder, context), run.reportSource,
                       run.cd.serial, results.discId, code);
    }
    if (results.batch != nullptr) {
        results.batch->SetDiscId(results.discId);
    }
    if (results.batch != nullptr) {
        results.batch->Finish(code, results.delivered.get());
    }
    return code;
}

// One disc of --each-disc: a run of its own on the loop's drive and clock, its report in the
// file the loop named.
int TestOneDisc(const PreparedRun& loop, const DiscRun& disc, std::unique_ptr<pc::CdSource> source,
                std::unique_ptr<pc::Clock> clock, Shelf* shelf) {
    PreparedRun run;
    run.options = loop.options;
    run.started = LocalIsoTime(std::time(nullptr));
    run.options.reportPath = disc.reportPath;
    run.cd.decision = loop.cd.decision;
    run.cd.kind = loop.cd.kind;
    run.cd.identity = loop.cd.identity;
    run.cd.serial = loop.cd.serial;
    run.cd.source = std::move(source);
    run.clock = std::move(clock);
    if (const std::string error = OpenResultFile(disc.reportPath, "report", run.reportFile);
        !error.empty()) {
        Diagnostic(stderr, error);
        return kExitCannotWrite;
    }
    run.reportSource = SourceOf(run.cd);
    const pc::Medium medium = run.cd.source->DiscMedium();
    run.cd.medium = RateOf(medium);
    run.reportMedium = ReportMediumOf(medium);
    if (run.options.batch == BatchMode::Read) {
        return RunReadTest(run.options, run.cd, run.reportSource, run.reportMedium,
                           run.reportFile.get(), nullptr, nullptr, nullptr, run.started, shelf);
    }
    RunResults results;
    RunProgram(run, results);
    return WriteOutputs(run, results, shelf);
}

// What refuses a loop of one disc after another before anything is opened or written (the
// shelf included): an image, which has no discs to change, and a report folder that cannot
// be written into.
std::optional<int> RefusedDiscAfterDisc(const PreparedRun& loop) {
    if (loop.cd.kind == SourceKind::Image) {
        return UsageError(
            "'--each-disc' changes the discs of a drive: an image file has none to "
            "change");
    }
    if (const std::string why = OutputFile::CheckPlace(loop.options.reportDir + "/report.json");
        !why.empty()) {
        Diagnostic(stderr,
                   "cannot write into the report folder '" + loop.options.reportDir + "': " + why);
        return kExitCannotWrite;
    }
    return std::nullopt;
}

// Every disc's run is recorded on the shelf, when there is one, as a batch run of its own.
int RunDiscAfterDisc(PreparedRun& loop, Shelf* shelf) {
    if (auto* drive = dynamic_cast<pc::LinuxDrive*>(loop.cd.source.get())) {
        drive->AllowEject();
    }
    const std::unique_ptr<pc::Clock> clock = pc::MakeClock(loop.options.UsesVirtualClock());
    // Each disc's run records itself on the shelf (TestOneDisc); nothing more to do here.
    const DiscRecorder record;
    return RunEachDisc(
        loop.options, *loop.cd.source, *clock,
        [&loop, shelf](const DiscRun& disc, std::unique_ptr<pc::CdSource> source,
                       std::unique_ptr<pc::Clock> discClock) {
            return TestOneDisc(loop, disc, std::move(source), std::move(discClock), shelf);
        },
        record, stdout);
}

}  // namespace

int Main(int argc, char** argv) {
    IgnoreWriteSignals();
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    ParseResult parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("trevik %.*s\n", static_cast<int>(Version().size()), Version().data());
        return 0;
    }
    if (parsed.options.listDrives) {
        return ListDrives("/dev", ProbeDrive, stdout, stderr);
    }

    PreparedRun run;
    run.options = std::move(parsed.options);
    if (const char* db = std::getenv("TREVIK_DB");
        run.options.dbPath.empty() && run.options.batch && db != nullptr) {
        run.options.dbPath = db;
    }
    if (const std::optional<int> refused = PrepareRun(run)) {
        return *refused;
    }
    if (run.options.eachDisc) {
        if (const std::optional<int> refused = RefusedDiscAfterDisc(run)) {
            return *refused;
        }
    }
    // The shelf is opened, checked and brought up to date before the test's work.
    std::unique_ptr<Shelf> shelf;
    if (run.options.batch && !run.options.dbPath.empty()) {
        ShelfOpenResult opened = Shelf::Open(run.options.dbPath);
        if (opened.shelf == nullptr) {
            Diagnostic(stderr, opened.error);
            return opened.status == ShelfStatus::Refused ? kExitShelfRefused : kExitCannotWrite;
        }
        shelf = std::move(opened.shelf);
    }
    if (run.options.eachDisc) {
        return RunDiscAfterDisc(run, shelf.get());
    }
    if (run.options.batch == BatchMode::Read) {
        return RunReadTest(run.options, run.cd, run.reportSource, run.reportMedium,
                           run.reportFile.get(), run.stepsFile.get(), run.plotFile.get(),
                           run.htmlFile.get(), run.started, shelf.get());
    }
    RunResults results;
    RunProgram(run, results);
    const int code = WriteOutputs(run, results, shelf.get());
    RestoreBreakSignals();
    return code;
}

}  // namespace host
