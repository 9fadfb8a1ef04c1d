#pragma once
// What the emulated PC asks of the host that presents it. The machine calls these from inside
// its own services, so the program's loops drive the window and the input as they drove the
// real hardware. No host type crosses this line.

#include <cstdint>
#include <string_view>

#include "pc/report_event.h"

namespace pc {

class Machine;

class HostLink {
  public:
    virtual ~HostLink() = default;
    // Once per display refresh of machine time: present the screen, pump window events.
    virtual void Frame(Machine&) {}
    // At every keyboard or mouse poll of the program: feed scripted input, notice a stalled
    // key wait. May end the run by throwing pc::Exit.
    virtual void InputPoll(Machine&) {}
    // Characters the DOS writes to the console (standard output).
    virtual void ConsoleWrite(std::string_view) {}
    // The speaker: a tone of hz, or silence for 0.
    virtual void Tone(uint16_t) {}
    // A message box appears with this title and text (for a host without a screen to say
    // why a run stopped).
    virtual void MessageBox(std::string_view, std::string_view) {}
    // An event of the test's report service (pc/services.h).
    virtual void Report(Machine&, const ReportEvent&) {}
};

}  // namespace pc
