// The machine's idle-poll rule: a busy loop's polls of the mouse and the keyboard cost what a
// service call costs, and only a program that keeps polling with nothing else to do lets the
// idle time pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/regs.h"
#include "pc/services.h"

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

}  // namespace
