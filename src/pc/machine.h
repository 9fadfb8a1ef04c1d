#pragma once
// One emulated PC: its profile, its clock and its devices. The program reaches it only
// through the services of pc/services.h, which act on the current machine; the host builds
// the machine, makes it current and presents it.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "pc/clock.h"
#include "pc/profile.h"

namespace pc {

class CdSource;
class Dos;
class HostLink;
class Keyboard;
class Mouse;
class Mscdex;
class Pit;
class PortBus;
class Speaker;
class Video;

// What a service call is, for its cost and for the idle-poll rule.
// MousePoll is the mouse driver's position call: an input poll for the idle rule, with a cost
// of its own.
enum class ServiceKind : uint8_t { Port, Interrupt, RunTime, InputPoll, MousePoll };

// Fixed costs of the services on a PC of the era.
constexpr uint64_t kPortAccessNs = 1 * kNsPerUs;
constexpr uint64_t kInterruptNs = 5 * kNsPerUs;
constexpr uint64_t kRunTimeCallNs = 2 * kNsPerUs;
// The mouse driver answers its position call from its own memory, kept up to date by the
// mouse's interrupt: no port, no BIOS, far less than an interrupt that reaches hardware.
constexpr uint64_t kMousePollNs = 2 * kNsPerUs;
// A poll of the keyboard or the mouse that follows kBusyPolls polls with nothing in between:
// the program is idling in a wait. A busy loop asks the mouse and the keyboard once each (the
// key poll asks the mouse again), so three polls in a row are work, not a wait.
constexpr uint64_t kIdlePollNs = 1 * kNsPerMs;
constexpr uint8_t kBusyPolls = 3;

class Machine {
  public:
    Machine(Profile profile, std::unique_ptr<Clock> clock,
            std::filesystem::path directory = std::filesystem::current_path());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Back to power-on: every device reset, the clock where it is.
    void Reset();

    const Profile& profile() const { return profile_; }
    Clock& clock() { return *clock_; }
    PortBus& ports() { return *ports_; }
    Pit& pit() { return *pit_; }
    Dos& dos() { return *dos_; }
    Video& video() { return *video_; }
    Keyboard& keyboard() { return *keyboard_; }
    Mouse& mouse() { return *mouse_; }
    Speaker& speaker() { return *speaker_; }
    Mscdex& mscdex() { return *mscdex_; }

    void SetCdSource(std::unique_ptr<CdSource> source);
    void SetHost(HostLink* host) { host_ = host; }
    HostLink* host() const { return host_; }

    // Every service entry calls this first: spends the call's cost, lets an idle poll wait,
    // and hands the host a frame when a display refresh of machine time has passed.
    void EnterService(ServiceKind kind);
    // The host's frame pacing: the refresh period in machine time.
    void SetFramePeriodNs(uint64_t ns) { framePeriodNs_ = ns; }
    // The machine time from which the next service call hands the host a frame.
    uint64_t NextFrameNs() const { return nextFrameNs_; }
    // Service calls entered since power-on: two calls whose numbers differ by one had nothing
    // in between.
    uint64_t ServiceCalls() const { return serviceCalls_; }
    // State of the run-time's pseudo-random generator.
    uint32_t& RandState() { return randState_; }
    // The program's break handler, run at the service call that answers a pending break.
    void SetBreakHandler(void (*handler)()) { breakHandler_ = handler; }

  private:
    Profile profile_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<PortBus> ports_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Video> video_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Mouse> mouse_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<Mscdex> mscdex_;
    HostLink* host_ = nullptr;
    uint8_t pollsInARow_ = 0;
    uint64_t serviceCalls_ = 0;
    bool inFrame_ = false;
    uint64_t framePeriodNs_ = kNsPerSecond / 60;
    uint64_t nextFrameNs_ = 0;
    uint32_t randState_ = 1;
    void (*breakHandler_)() = nullptr;
    bool breaking_ = false;
};

// The machine the services act on. Tests and the host install one with MachineScope.
Machine& CurrentMachine();
bool HasCurrentMachine();

class MachineScope {
  public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

  private:
    Machine* previous_ = nullptr;
};

}  // namespace pc
