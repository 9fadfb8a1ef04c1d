#pragma once
// The progress of a run's passes on standard error: a line at each tenth of a pass, or one
// line redrawn in place at each percent on a terminal. Any kind of run feeds it its passes
// and steps; the rate is shown in the x of the medium being read, which the run names.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

enum class ProgressStyle : uint8_t {
    None,   // --quiet
    Lines,  // standard error is not a terminal
    Bar,    // one line redrawn in place
};

// What the rate of the medium being read is measured in: the bytes of one sector, and the
// bytes per second of its 1x.
struct MediumRate {
    uint32_t sectorBytes = 0;
    uint64_t bytesPerX = 0;
};

// Where a pass stands after its latest step.
struct ProgressFigures {
    // The latest step: its first sector, its sectors and its time (0: not timed).
    uint32_t sector = 0;
    uint32_t count = 0;
    uint64_t timeUs = 0;
    // The run's read errors and unstable zones so far.
    uint32_t errors = 0;
    uint32_t unstables = 0;
};

class ProgressLine {
  public:
    ProgressLine(ProgressStyle style, std::FILE* out, MediumRate rate);

    ProgressStyle Style() const { return style_; }
    void BeginPass(std::string_view name, uint32_t steps, uint64_t nowNs);
    // One more step of the pass is done.
    void Step(uint64_t nowNs, const ProgressFigures& figures);
    // The pass ended, at its last step or broken off before.
    void EndPass(uint64_t nowNs, const ProgressFigures& figures);
    // Clears the bar's line so that another line can be written; the next step draws the bar
    // again below it.
    void ClearForLine();
    // Ends the bar's line, when one is shown.
    void EndLine();

  private:
    void Show(uint64_t nowNs, const ProgressFigures& figures, bool passEnds);

    ProgressStyle style_;
    std::FILE* out_;
    MediumRate rate_;
    std::string pass_;
    uint32_t passSteps_ = 0;
    uint32_t done_ = 0;
    uint64_t passStartNs_ = 0;
    // The tenth last printed as a line, and the percent last shown.
    int lastTenth_ = -1;
    int lastPercent_ = -1;
    bool barShown_ = false;
};

}  // namespace host
