#pragma once
// One run of the program on a machine, and everything the host does while it runs: console
// output to standard output, the key script, the window's frames and input (when there is a
// window), screenshots, and the rules that end a run the program cannot end by itself (a
// headless key script that ran out, a closed window).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/display.h"
#include "host/screen_image.h"
#include "host/script_player.h"
#include "pc/clock.h"
#include "pc/host_link.h"

namespace host {

class BatchDriver;
class PacedClock;
class RunRecorder;

// A headless run ends when the program has waited this long for a key after the script ran
// out, with no key read and no CD read meanwhile.
constexpr uint64_t kStalledWaitNs = 10 * pc::kNsPerSecond;
// A program still running this long after its window was closed is ended.
constexpr uint64_t kClosedGraceNs = 30 * pc::kNsPerSecond;
constexpr std::string_view kScriptEndedMessage =
    "key script ended while the program waits for a key";

// The program's entry, as DOS would start it.
using ProgramEntry = std::function<int(int argc, char** argv)>;

struct SessionConfig {
    std::vector<ScriptStep> script;
    // Written when the program ends; empty for none.
    std::string screenshotPath;
    // Null for a headless run.
    Display* display = nullptr;
    // The window run's clock, whose pacing a closed window switches off; null otherwise.
    PacedClock* pacing = nullptr;
    std::FILE* console = stdout;
    std::FILE* diagnostics = stderr;
    // Where F12 screenshots go; empty for the current directory.
    std::string screenshotDirectory;
    // Takes the program's report events; null when nothing is recorded.
    RunRecorder* recorder = nullptr;
    // A batch run's driver, which answers the screens; null otherwise.
    BatchDriver* batch = nullptr;
};

class Session final : public pc::HostLink {
  public:
    explicit Session(SessionConfig config);

    // Runs entry with args (argv[0] included) on machine, which must be the current one, and
    // returns the exit code. The screenshot of the configuration is written at the end
    // whichever way the program ended. A screenshot asked for (the configuration's, or a
    // shot: of the script) that could not be written turns an exit code of 0 into
    // kExitCannotWrite.
    int Run(pc::Machine& machine, const ProgramEntry& entry, const std::vector<std::string>& args);

    void Frame(pc::Machine& machine) override;
    void InputPoll(pc::Machine& machine) override;
    void ConsoleWrite(std::string_view text) override;
    void Tone(uint16_t hz) override;
    // Without a window, the box's title and text go to the diagnostics as it appears (in a
    // batch run, through the batch's progress output).
    void MessageBox(std::string_view title, std::string_view text) override;
    void Report(pc::Machine& machine, const pc::ReportEvent& event) override;

    // The latest picture kept when the program began to wait for input, if any.
    const std::optional<ScreenImage>& LastSnapshot() const { return snapshot_; }
    bool WindowClosed() const { return closed_; }

  private:
    // True when this poll follows another poll with nothing in between.
    bool ProgramWaits(pc::Machine& machine);
    void TakeSnapshot(pc::Machine& machine);
    void SaveShot(pc::Machine& machine, const std::string& file);
    void SaveNumberedShot(pc::Machine& machine);
    void HandleEvents(pc::Machine& machine);
    void CloseWindow(pc::Machine& machine);
    void CheckClosedGrace(pc::Machine& machine);
    void CheckStall(pc::Machine& machine);
    void WriteFinalScreenshot(pc::Machine& machine);
    void Warn(const std::string& text);

    SessionConfig config_;
    ScriptPlayer player_;
    pc::Machine* machine_ = nullptr;
    std::optional<ScreenImage> snapshot_;
    std::vector<InputEvent> events_;
    // What the machine had read by the last input poll.
    struct PollMark {
        uint64_t keyReadNs = 0;
        uint32_t cdRequests = 0;
        bool operator==(const PollMark&) const = default;
    };
    std::optional<PollMark> lastPoll_;
    // Buttons to set at the next frame: a click that began and ended within one frame.
    std::optional<uint8_t> deferredButtons_;
    bool programWaited_ = false;
    bool outputFailed_ = false;
    bool closed_ = false;
    uint64_t closedNs_ = 0;
};

}  // namespace host
