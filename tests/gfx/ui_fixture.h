#pragma once
// The library started as the program starts it (mode 101h, the mouse driver probed), with
// input that can arrive while the program waits: events at given machine times, fed by a
// host stand-in at every keyboard or mouse poll.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/sprite.h"
#include "pc/exit.h"
#include "pc/host_link.h"
#include "pc/mouse.h"
#include "pc/speaker.h"
#include "screen_fixture.h"

namespace gfxtest {

// Input that arrives by machine time. A wait that outlives its script ends the run, so a
// test never hangs on a key that will not come.
class TimedInput : public pc::HostLink {
  public:
    static constexpr uint64_t kDeadlineNs = 5 * pc::kNsPerSecond;

    void At(uint64_t ns, std::function<void(pc::Machine&)> event) {
        events_.emplace_back(ns, std::move(event));
        std::stable_sort(events_.begin(), events_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    void InputPoll(pc::Machine& machine) override {
        const uint64_t now = machine.clock().NowNs();
        while (next_ < events_.size() && events_[next_].first <= now) {
            events_[next_++].second(machine);
        }
        if (now > kDeadlineNs) {
            throw pc::Exit{99, "the test's input ran out"};
        }
    }

  private:
    std::vector<std::pair<uint64_t, std::function<void(pc::Machine&)>>> events_;
    size_t next_ = 0;
};

struct UiTest : ScreenTest {
    TimedInput input;

    void SetUp() override { Start({}); }
    void TearDown() override {
        if (machine) {
            machine->SetHost(nullptr);
        }
        ScreenTest::TearDown();
    }

    // A fresh machine with these settings and the library started on it.
    void Start(const std::vector<std::string>& settings) {
        Boot(settings);
        ResetSpriteState();
        ASSERT_EQ(ExitCodeOf([] { SetGraphicsMode(kModeVesa640x480); }), -1);
        machine->speaker().Reset();
        machine->SetHost(&input);
    }

    uint64_t Now() { return machine->clock().NowNs(); }
    // Schedules an event this many milliseconds of machine time from now.
    void After(uint64_t ms, std::function<void(pc::Machine&)> event) {
        input.At(Now() + ms * pc::kNsPerMs, std::move(event));
    }

    // The key clicks heard so far.
    size_t Clicks() const {
        const auto& tones = machine->speaker().Tones();
        return static_cast<size_t>(std::count_if(
            tones.begin(), tones.end(), [](const pc::Tone& t) { return t.hz == kKeyClickHz; }));
    }

    std::vector<uint8_t> Snapshot() const { return {Vram().begin(), Vram().begin() + 640 * 480}; }
    static uint8_t Pattern(uint16_t x, uint16_t y) {
        return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
    }
    void PaintPattern(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
        const uint8_t kept = DrawColor;
        for (uint16_t r = 0; r < height; ++r) {
            for (uint16_t c = 0; c < width; ++c) {
                DrawColor = Pattern(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r));
                PutPixel(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r));
            }
        }
        DrawColor = kept;
    }
};

}  // namespace gfxtest
