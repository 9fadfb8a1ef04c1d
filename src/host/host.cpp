#include "host/host.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "host/batch.h"
#include "host/cd_open.h"
#include "host/install.h"
#include "host/iso_files.h"
#include "host/options.h"
#include "host/output_check.h"
#include "host/output_file.h"
#include "host/paced_clock.h"
#include "host/run_report.h"
#include "host/session.h"
#include "host/signals.h"
#include "host/terminal_text.h"
#include "host/window.h"
#include "main/program.h"
#include "pc/break.h"
#include "pc/cd/linux_drive.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/mscdex.h"

namespace host {

namespace {

// What DOS gives the program as argv[0].
constexpr char kProgramName[] = "TREVIK.EXE";

// Opens a result file before the test, so that a place that cannot be written is known
// before the test's work; an empty path opens nothing. Returns an empty string or the message.
std::string OpenResultFile(const std::string& path, const std::string& what,
                           std::unique_ptr<OutputFile>& file) {
    if (path.empty()) {
        return {};
    }
    std::string error;
    file = OutputFile::Open(path, error);
    return file != nullptr ? std::string()
                           : "cannot write the " + what + " '" + path + "': " + error;
}

// Writes text to the opened result file; returns an empty string or the message.
std::string WriteResultFile(OutputFile& file, const std::string& path, const std::string& what,
                            const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file.Stream());
    const std::string error = file.Commit();
    return error.empty() ? std::string() : "cannot write the " + what + " '" + path + "': " + error;
}

ReportSource SourceOf(const Options& options, const pc::CdSource* source) {
    ReportSource result;
    result.path = options.cd == CdChoice::Path ? options.cdPath : std::string();
    result.profile = options.simProfile;
    result.name = source != nullptr ? source->Name() : std::string();
    const auto* drive = dynamic_cast<const pc::LinuxDrive*>(source);
    if (source == nullptr) {
        result.kind = "none";
    } else if (!options.simProfile.empty()) {
        result.kind = "simulated";
    } else if (drive == nullptr) {
        result.kind = "image";
    } else {
        result.kind = "device";
        result.vendor = drive->Identity().vendor;
        result.model = drive->Identity().product;
        result.revision = drive->Identity().revision;
    }
    return result;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "trevik: %s\n%.*s\n", TerminalText(message).c_str(),
                 static_cast<int>(kHelpHint.size()), kHelpHint.data());
    return kExitUsage;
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
    Options& options = parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trevik %.*s\n", static_cast<int>(Version().size()), Version().data());
        return 0;
    }

    if (const std::string clash = CheckOutputPaths(options); !clash.empty()) {
        return UsageError(clash);
    }
    std::unique_ptr<OutputFile> reportFile;
    std::unique_ptr<OutputFile> stepsFile;
    for (const std::string& error : {OpenResultFile(options.reportPath, "report", reportFile),
                                     OpenResultFile(options.stepsPath, "steps file", stepsFile)}) {
        if (!error.empty()) {
            std::fprintf(stderr, "trevik: %s\n", TerminalText(error).c_str());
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
            std::fprintf(stderr, "trevik: %s\n",
                         TerminalText("cannot write screenshot '" + shot + "': " + why).c_str());
            return kExitCannotWrite;
        }
    }
    CdOpenResult cd = OpenCd(options);
    if (!cd.profileError.empty()) {
        return UsageError(cd.profileError);
    }
    if (!cd.error.empty()) {
        std::fprintf(stderr, "trevik: %s\n", TerminalText(cd.error).c_str());
        return kExitNoInput;
    }
    if (!cd.warning.empty()) {
        std::fprintf(stderr, "trevik: %s\n", TerminalText(cd.warning).c_str());
    }
    const ReportSource reportSource = SourceOf(options, cd.source.get());
    // A batch run times a real drive on the real clock, and everything else on the virtual
    // one, unless --clock says otherwise.
    if (!options.batchMode.empty() && reportSource.kind == "device" && !options.virtualClock) {
        options.virtualClock = false;
    }

    std::unique_ptr<Display> window;
    if (!options.headless) {
        std::string error;
        window = OpenWindow(options.scale, error);
        if (window == nullptr) {
            std::fprintf(stderr, "trevik: %s\n", error.c_str());
            return kExitUnavailable;
        }
    }

    // A window run on the real clock gets the pacing that a closed window switches off.
    PacedClock* pacing = nullptr;
    std::unique_ptr<pc::Clock> clock;
    if (options.UsesVirtualClock()) {
        clock = pc::MakeClock(true);
    } else {
        auto paced = std::make_unique<PacedClock>();
        pacing = paced.get();
        clock = std::move(paced);
    }

    pc::Machine machine(options.profile, std::move(clock), std::filesystem::current_path());
    machine.SetCdSource(std::move(cd.source));
    machine.dos().SetReadFallbacks(DataDirectories());
    pc::MachineScope scope(machine);

    SessionConfig config;
    config.script = std::move(options.keys);
    config.screenshotPath = options.screenshotPath;
    config.display = window.get();
    config.pacing = pacing;
    // The results as data: recorded when a file asks for them or a batch run shows them.
    RunRecorder recorder;
    std::unique_ptr<BatchDriver> batch;
    const bool batchRun = !options.batchMode.empty();
    if (batchRun || !options.reportPath.empty() || !options.stepsPath.empty()) {
        config.recorder = &recorder;
    }
    if (batchRun) {
        const ProgressStyle style = options.quiet                ? ProgressStyle::None
                                    : ::isatty(::fileno(stderr)) ? ProgressStyle::Bar
                                                                 : ProgressStyle::Lines;
        batch = std::make_unique<BatchDriver>(*ParseBatchMode(options.batchMode), style, stderr,
                                              &recorder);
        config.batch = batch.get();
    }
    Session session(std::move(config));

    std::vector<std::string> programArgs{kProgramName};
    programArgs.insert(programArgs.end(), options.programArgs.begin(), options.programArgs.end());
    InstallBreakSignals();
    int code = session.Run(machine, ProgramMain, programArgs);
    // The handlers stay until the run's files are written: a signal from here on ends the
    // listing of the disc, and the run writes what it has.
    const int brokenBy = pc::PendingBreak();
    if (const std::string error = FinishTrace(cd, options.traceCdPath); !error.empty()) {
        std::fprintf(stderr, "trevik: %s\n", TerminalText(error).c_str());
        if (code == 0) {
            code = kExitCannotWrite;
        }
    }
    const int programCode = code;
    if (batch != nullptr) {
        code = batch->ExitStatus(code);
        if (const std::string note = batch->RefusalNote(); !note.empty()) {
            std::fprintf(stderr, "trevik: %s\n", note.c_str());
        }
    }
    // The disc's file system is read only now that the test is over, and only when a zone
    // needs its files' names or the report its file system (the listing is bounded: IsoLimits).
    IsoLimits limits;
    limits.stop = [] { return pc::PendingBreak() != 0; };
    ZoneFiles zoneFiles(FileSystemSource(options, machine.mscdex().Source()), limits);
    if (reportFile != nullptr ||
        (batch != nullptr && !options.quiet && !recorder.Report().zones.empty())) {
        recorder.AddZoneFiles(zoneFiles);
    }
    if (const int signal = pc::PendingBreak(); signal != 0 && brokenBy == 0) {
        code = 128 + signal;
    }
    ReportContext context;
    context.version = TREVIK_REPORT_TOOL_VERSION;
    context.mode = batchRun ? options.batchMode : (options.headless ? "headless" : "window");
    context.source = reportSource;
    context.exitCode = code;
    if (batch != nullptr) {
        context.endedEarly = batch->EndedEarly(programCode);
    }
    bool written = true;
    if (reportFile != nullptr) {
        const std::string error = WriteResultFile(*reportFile, options.reportPath, "report",
                                                  ReportJson(recorder, context));
        if (!error.empty()) {
            std::fprintf(stderr, "trevik: %s\n", TerminalText(error).c_str());
            written = false;
        }
    }
    if (stepsFile != nullptr) {
        const std::string error =
            WriteResultFile(*stepsFile, options.stepsPath, "steps file", StepsCsv(recorder));
        if (!error.empty()) {
            std::fprintf(stderr, "trevik: %s\n", TerminalText(error).c_str());
            written = false;
        }
    }
    if (!written) {
        code = kExitCannotWrite;
    }
    if (batch != nullptr) {
        batch->Finish(code);
    }
    RestoreBreakSignals();
    return code;
}

}  // namespace host
