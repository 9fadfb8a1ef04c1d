#include "host/host.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "host/cd_open.h"
#include "host/options.h"
#include "host/output_check.h"
#include "host/paced_clock.h"
#include "host/session.h"
#include "host/signals.h"
#include "host/window.h"
#include "main/program.h"
#include "pc/machine.h"

namespace host {

namespace {

// What DOS gives the program as argv[0].
constexpr char kProgramName[] = "TREVIK.EXE";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "trevik: %s\n%.*s\n", message.c_str(), static_cast<int>(kHelpHint.size()),
                 kHelpHint.data());
    return kExitUsage;
}

}  // namespace

int Main(int argc, char** argv) {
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

    if (const std::string clash = CheckOutputPaths(options); !clash.empty()) {
        return UsageError(clash);
    }
    CdOpenResult cd = OpenCd(options);
    if (!cd.profileError.empty()) {
        return UsageError(cd.profileError);
    }
    if (!cd.error.empty()) {
        std::fprintf(stderr, "trevik: %s\n", cd.error.c_str());
        return kExitNoInput;
    }
    if (!cd.warning.empty()) {
        std::fprintf(stderr, "trevik: %s\n", cd.warning.c_str());
    }

    std::unique_ptr<Display> window;
    if (!options.headless) {
        std::string error;
        window = OpenWindow(options.scale, error);
        if (window == nullptr) {
            std::fprintf(stderr, "trevik: %s (try --headless)\n", error.c_str());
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
    pc::MachineScope scope(machine);

    SessionConfig config;
    config.script = std::move(options.keys);
    config.screenshotPath = options.screenshotPath;
    config.display = window.get();
    config.pacing = pacing;
    Session session(std::move(config));

    std::vector<std::string> programArgs{kProgramName};
    programArgs.insert(programArgs.end(), options.programArgs.begin(), options.programArgs.end());
    InstallBreakSignals();
    int code = session.Run(machine, ProgramMain, programArgs);
    RestoreBreakSignals();
    if (const std::string error = FinishTrace(cd, options.traceCdPath); !error.empty()) {
        std::fprintf(stderr, "trevik: %s\n", error.c_str());
        if (code == 0) {
            code = kExitCannotWrite;
        }
    }
    return code;
}

}  // namespace host
