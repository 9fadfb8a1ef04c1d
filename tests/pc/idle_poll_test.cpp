// The machine's idle-poll rule: a busy loop's polls of the mouse and the keyboard cost what a
// service call costs, and only a program that keeps polling with nothing else to do lets the
// idle time pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/host_link.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "pc/video.h"

namespace {

constexpr uint16_t kMouseReadPositionAndButtons = 0x0003;
constexpr uint16_t kRetracePort = 0x3DA;

void PollMouse() {
    pc::Regs r;
    r.ax = kMouseReadPositionAndButtons;
    pc::Int33(r);
}

// The machine time a pattern of calls spends: 'm' a mouse poll, 'k' a keyboard poll, 'p' a
// port read (work that is not a poll).
uint64_t TimeOf(const char* pattern) {
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>()};
    pc::MachineScope scope{machine};
    const uint64_t start = machine.clock().NowNs();
    for (const char* c = pattern; *c != '\0'; ++c) {
        switch (*c) {
            case 'm':
                PollMouse();
                break;
            case 'k':
                pc::KbHit();
                break;
            default:
                pc::In8(kRetracePort + 0x10);  // a port nobody answers: costs a port access
                break;
        }
    }
    return machine.clock().NowNs() - start;
}

TEST(IdlePoll, OnlyAProgramThatKeepsPollingIdles) {
    // A scan step's end: the icon's mouse poll, then the key poll (mouse, keyboard), then the
    // next step's reads. Three polls in a row are the loop's own work.
    EXPECT_LT(TimeOf("pmmkp"), pc::kIdlePollNs);
    EXPECT_LT(TimeOf("pmmkpmmkpmmkp"), pc::kIdlePollNs);
    // A key wait polls on and on: from the fourth poll in a row each lets a millisecond pass.
    const uint64_t wait = TimeOf("mkmkmkmkmk");
    EXPECT_GE(wait, 7 * pc::kIdlePollNs);
    EXPECT_LT(wait, 8 * pc::kIdlePollNs);
    // Any other call in between starts the count again.
    EXPECT_LT(TimeOf("mkmpmkmpmkm"), pc::kIdlePollNs);
}

// A busy loop's mouse poll is the driver's position call, which answers from the driver's
// memory: it costs less than an interrupt that reaches hardware, a key poll more.
TEST(IdlePoll, TheMousePositionCallCostsLessThanAnInterrupt) {
    EXPECT_EQ(TimeOf("pm") - TimeOf("p"), 2 * pc::kNsPerUs);
    EXPECT_EQ(TimeOf("pk") - TimeOf("p"), pc::kInterruptNs);
    EXPECT_EQ(TimeOf("pmmk") - TimeOf("p"), 4 * pc::kNsPerUs + pc::kInterruptNs);
}

// The library's retrace wait, as it polls the input status: first through the rest of a
// blank it may have begun in, then for 22 reads in a row that find the blank.
constexpr uint8_t kDisplayDisabled = 0x01;
uint64_t gStatusReads = 0;
uint8_t ReadStatus() {
    ++gStatusReads;
    return pc::In8(kRetracePort);
}
void LibraryRetraceWait() {
    while ((ReadStatus() & kDisplayDisabled) != 0) {
    }
    uint8_t run = 0;
    while (run < 22) {
        run = (ReadStatus() & kDisplayDisabled) != 0 ? static_cast<uint8_t>(run + 1) : 0;
    }
}

// A host that notes the machine time of every frame it is handed.
struct FrameTimes final : pc::HostLink {
    std::vector<uint64_t> times;
    void Frame(pc::Machine& machine) override { times.push_back(machine.clock().NowNs()); }
};

struct IdleScreen {
    std::vector<uint64_t> waitEnds;  // machine time at the end of each retrace wait
    std::vector<uint64_t> frames;
    uint64_t statusReads = 0;
};

// An idle screen's loop, as the menu and the report run it: a retrace wait, a short drawing
// (port work of a varying length, so that the next wait begins anywhere in the blank), a poll
// of the mouse and the keyboard.
IdleScreen RunIdleScreen(bool shortcut) {
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>()};
    pc::MachineScope scope{machine};
    FrameTimes host;
    machine.SetHost(&host);
    machine.video().SetBlankSpinShortcut(shortcut);
    gStatusReads = 0;
    IdleScreen result;
    for (int frame = 0; frame < 300; ++frame) {
        LibraryRetraceWait();
        result.waitEnds.push_back(machine.clock().NowNs());
        for (int i = 0; i < (frame * 37) % 1700; ++i) {
            pc::In8(kRetracePort + 0x10);
        }
        PollMouse();
        pc::KbHit();
    }
    machine.SetHost(nullptr);
    result.frames = host.times;
    result.statusReads = gStatusReads;
    return result;
}

TEST(IdlePoll, ARetraceWaitCostsNoReadsThroughTheBlankAndEndsWhenThePlainModelDoes) {
    const IdleScreen plain = RunIdleScreen(false);
    const IdleScreen fast = RunIdleScreen(true);
    // What the program sees is the same: each wait ends at the same machine time, and the
    // host is handed its frames at the same times.
    EXPECT_EQ(fast.waitEnds, plain.waitEnds);
    EXPECT_EQ(fast.frames, plain.frames);
    ASSERT_GT(plain.frames.size(), 100u);
    // Read by read, a wait that begins in a 70 Hz text mode's 1.56 ms blank polls through it
    // a microsecond at a time; with the shortcut a wait takes a few dozen reads.
    EXPECT_GT(plain.statusReads, 300u * 500u);
    EXPECT_LT(fast.statusReads, 300u * 100u);
}

}  // namespace
