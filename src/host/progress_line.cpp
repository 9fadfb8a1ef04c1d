#include "host/progress_line.h"

namespace host {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kUsPerSecond = 1'000'000;
constexpr uint64_t kBytesPerKb = 1024;

}  // namespace

ProgressLine::ProgressLine(ProgressStyle style, std::FILE* out, MediumRate rate)
    : style_(style), out_(out), rate_(rate) {}

void ProgressLine::BeginPass(std::string_view name, uint32_t steps, uint64_t nowNs) {
    pass_ = std::string(name);
    passSteps_ = steps;
    done_ = 0;
    passStartNs_ = nowNs;
    lastTenth_ = -1;
    lastPercent_ = -1;
}

void ProgressLine::Step(uint64_t nowNs, const ProgressFigures& figures) {
    ++done_;
    Show(nowNs, figures, false);
}

void ProgressLine::EndPass(uint64_t nowNs, const ProgressFigures& figures) {
    Show(nowNs, figures, true);
}

void ProgressLine::ClearForLine() {
    if (barShown_) {
        std::fputs("\r\033[K", out_);
    }
}

void ProgressLine::EndLine() {
    if (barShown_) {
        std::fputc('\n', out_);
    }
}

void ProgressLine::Show(uint64_t nowNs, const ProgressFigures& figures, bool passEnds) {
    if (style_ == ProgressStyle::None || passSteps_ == 0) {
        return;
    }
    const uint32_t done = done_ < passSteps_ ? done_ : passSteps_;
    const int percent = static_cast<int>(uint64_t{done} * 100 / passSteps_);
    const int tenth = percent / 10;
    // A line at each tenth of the pass, or the bar at each percent; the end of a pass shows
    // where it stopped, unless that is already shown.
    const bool shown =
        passEnds ? percent == lastPercent_
                 : (style_ == ProgressStyle::Lines ? tenth == lastTenth_ : percent == lastPercent_);
    if (shown) {
        return;
    }
    lastTenth_ = tenth;
    lastPercent_ = percent;

    // Bytes of the medium's sectors over the step's time; a step's sectors and time fit in 32
    // bits, their product in 64. The x in tenths is taken from the whole bytes per second, so
    // a CD's (1x 153,600 bytes) is the kilobytes' whole x of 150 KB/s.
    const uint64_t bytesPerSecond =
        figures.timeUs == 0
            ? 0
            : uint64_t{figures.count} * rate_.sectorBytes * kUsPerSecond / figures.timeUs;
    // Shown in the line's five columns; no step of a real or simulated drive reaches 4 GB/s.
    const auto kbs = static_cast<uint32_t>(bytesPerSecond / kBytesPerKb);
    const uint64_t perX = rate_.bytesPerX != 0 ? rate_.bytesPerX : 1;
    const auto tenthsOfX = static_cast<uint32_t>(bytesPerSecond * 10 / perX);
    const uint64_t elapsedNs = nowNs - passStartNs_;
    const uint64_t leftSeconds =
        done == 0 ? 0 : elapsedNs / done * (passSteps_ - done) / kNsPerSecond;
    char line[160];
    std::snprintf(line, sizeof line,
                  "%-6s %3d%%  sector %6u  %3u.%ux %5u KB/s  errors %u  unstable %u  left "
                  "%llu:%02llu",
                  pass_.c_str(), percent, figures.sector, tenthsOfX / 10, tenthsOfX % 10, kbs,
                  figures.errors, figures.unstables,
                  static_cast<unsigned long long>(leftSeconds / 60),
                  static_cast<unsigned long long>(leftSeconds % 60));
    if (style_ == ProgressStyle::Bar) {
        std::fprintf(out_, "\r\033[K%s", line);
        barShown_ = true;
    } else {
        std::fprintf(out_, "%s\n", line);
    }
    std::fflush(out_);
}

}  // namespace host
