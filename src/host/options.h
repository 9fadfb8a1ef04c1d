#pragma once
// The host's command line: trevik [HOST OPTIONS] [PROGRAM ARGUMENTS]. Host options are GNU
// long options (--opt VALUE or --opt=VALUE); "--" ends them, and every other argument goes to
// the program unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch_mode.h"
#include "host/exit_status.h"
#include "host/key_script.h"
#include "pc/profile.h"

namespace host {

// How long --each-disc waits for the next disc by default: time to fetch one from the shelf.
constexpr uint64_t kDefaultWaitDiscSeconds = 600;

enum class CdChoice : uint8_t {
    Default,  // the host's optical drive, when there is one
    Path,     // --cd PATH
    None,     // --no-cd
};

struct Options {
    CdChoice cd = CdChoice::Default;
    std::string cdPath;
    // A simulated drive (a preset name or a JSON profile) in front of --cd, or of its own
    // synthetic disc; empty for none. --demo is --sim demo.
    std::string simProfile;
    // One CSV row per request of the simulated drive.
    std::string traceCdPath;
    bool headless = false;
    // Unset: virtual for a headless run, real for a window.
    std::optional<bool> virtualClock;
    bool hasKeys = false;
    std::vector<ScriptStep> keys;
    std::string screenshotPath;
    pc::Profile profile;
    // 0: the window picks the largest of 2 and 1 that fits the display.
    uint8_t scale = 0;
    bool help = false;
    bool version = false;
    // --list-drives: the machine's optical drives, and nothing else.
    bool listDrives = false;
    std::vector<std::string> programArgs;
    // The kind of batch run that --batch names, parsed once; none for a run with a window
    // or a key script.
    std::optional<BatchMode> batch;
    bool quiet = false;
    // The JSON report and the steps CSV; empty for none.
    std::string reportPath;
    std::string stepsPath;
    // The run's plot (.png, .svg or .pdf) and its report page (HTML); empty for none.
    std::string plotPath;
    std::string htmlPath;

    // The read test (--batch read): its request size (0: the medium's own), its retries of
    // each bad sector, its bound on the whole run (0: none), its map file and its image.
    uint32_t readRequestKb = 0;
    uint32_t readRetries = 1;
    uint64_t readMaxTimeNs = 0;
    std::string mapPath;
    std::string imagePath;

    // The shelf: the database every batch run is recorded into (--db, else $TREVIK_DB);
    // empty for none.
    std::string dbPath;
    // One disc after another (--each-disc): each disc tested, its report written into
    // reportDir, the disc ejected and the next waited for; until discCount discs are done (0:
    // no bound), waitDiscNs passes without a new disc, or SIGINT.
    bool eachDisc = false;
    std::string reportDir;
    uint32_t discCount = 0;
    uint64_t waitDiscNs = kDefaultWaitDiscSeconds * 1'000'000'000ull;

    bool UsesVirtualClock() const { return virtualClock.value_or(headless); }
};

constexpr uint8_t kMaxScale = 8;

struct ParseResult {
    Options options;
    // Empty when the command line is good; otherwise a one-line message (without the
    // "trevik: " prefix) for a usage error.
    std::string error;
};

// args are the arguments after the command name.
ParseResult ParseCommandLine(std::span<const std::string_view> args);

// The --help text.
std::string UsageText();

// The line that follows every usage error.
constexpr std::string_view kHelpHint = "Try 'trevik --help' for more information.";

}  // namespace host
