/*
 * Each function hands its request to the device of the current machine that serves it. Calls
 * routed through Enter first announce themselves with a ServiceKind; the window pointers, the disc
 * question, plain text formatting, the reports and the break handler skip that step. The reports
 * share one path instead: they pack their arguments into a ReportEvent and pass it to Tell, which
 * drops it when no host is attached.
 */
#include "pc/services.h"

#include <cstdio>
#include <vector>

#include "pc/exit.h"
#include "pc/host_link.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/mscdex.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "pc/speaker.h"
#include "pc/video.h"

namespace pc {

namespace {

// The announcement comes before the device is touched, and the same machine is handed back so that
// both steps act on one object.
Machine& Enter(ServiceKind kind) {
    Machine& m = CurrentMachine();
    m.EnterService(kind);
    return m;
}

}  // namespace

uint8_t In8(uint16_t port) {
    return Enter(ServiceKind::Port).ports().In(port);
}

void Out8(uint16_t port, uint8_t value) {
    Enter(ServiceKind::Port).ports().Out(port, value);
}

void Int10(Regs& r) {
    Enter(ServiceKind::Interrupt).video().Int10(r);
}

void Int21(Regs& r) {
    Enter(ServiceKind::Interrupt).dos().Int21(r);
}

void Int2F(Regs& r) {
    Enter(ServiceKind::Interrupt).mscdex().Int2F(r);
}

Medium CdDiscMedium(uint16_t drive) {
    return CurrentMachine().mscdex().DiscMedium(drive);
}

void Int33(Regs& r) {
    // Reading the position and buttons is the program polling its input; the other driver
    // functions are plain calls.
    constexpr uint16_t kReadPositionAndButtons = 3;
    // The kind is taken from ax before the driver runs, because the driver answers in the same
    // registers.
    const ServiceKind kind =
        r.ax == kReadPositionAndButtons ? ServiceKind::MousePoll : ServiceKind::Interrupt;
    Enter(kind).mouse().Int33(r);
}

uint8_t* VideoWriteWindow() {
    return CurrentMachine().video().WriteWindow();
}

// Follows window B when the profile makes it present and readable, otherwise window A. Writing
// goes through window A, so the two pointers can lie in different banks.
const uint8_t* VideoReadWindow() {
    return CurrentMachine().video().ReadWindow();
}

void* FarMalloc(uint32_t bytes) {
    return Enter(ServiceKind::RunTime).dos().FarMalloc(bytes);
}

void FarFree(void* block) {
    Enter(ServiceKind::RunTime).dos().FarFree(block);
}

uint32_t FarCoreLeft() {
    return Enter(ServiceKind::RunTime).dos().FarCoreLeft();
}

// A result of size or more means the text was cut; a negative one means the format failed.
int VFormatText(char* buffer, uint32_t size, const char* format, va_list args) {
    return std::vsnprintf(buffer, size, format, args);
}

int FormatText(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VFormatText(buffer, size, format, args);
    va_end(args);
    return n;
}

int VPrintf(const char* format, va_list args) {
    Machine& m = Enter(ServiceKind::RunTime);
    va_list again;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n < 0) {
        return n;
    }
    // One byte more than the text, for the terminator: "abc" gives n = 3 and a buffer of 4, of
    // which 3 go to the console.
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    m.dos().ConsoleWrite(std::string_view(text.data(), static_cast<size_t>(n)));
    return n;
}

int Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VPrintf(format, args);
    va_end(args);
    return n;
}

bool KbHit() {
    return Enter(ServiceKind::InputPoll).keyboard().HasKey();
}

// The loop needs no body, since every KbHit is itself an InputPoll service call. Take runs only
// once a key is waiting.
uint8_t GetCh() {
    while (!KbHit()) {
    }
    Machine& m = CurrentMachine();
    return m.keyboard().Take(m.clock().NowNs());
}

// Multiplying before dividing keeps the fraction: 10 units at divisor 16,384 wait 2.5 ms. The
// 64-bit product has ample room even for 65,535 units at divisor 65,536.
void Delay(uint16_t units) {
    Machine& m = Enter(ServiceKind::RunTime);
    // One unit is a millisecond at the normal rate (divisor 65,536); the run-time counts
    // timer periods, so at a faster rate the unit shrinks by the same factor.
    const uint64_t ns = static_cast<uint64_t>(units) * m.pit().Divisor() * kNsPerMs / 65536;
    m.clock().Wait(ns);
}

void Sound(uint16_t hz) {
    Enter(ServiceKind::RunTime).speaker().Sound(hz);
}

void NoSound() {
    Enter(ServiceKind::RunTime).speaker().NoSound();
}

// A linear congruential step on state held by the machine, hence the reference. From state 1 the
// next state is 22,695,478, whose upper half gives 346. Masking off the top bit keeps the answer
// from going negative.
int16_t Rand() {
    Machine& m = Enter(ServiceKind::RunTime);
    uint32_t& s = m.RandState();
    s = s * 22'695'477u + 1u;  // modulo 2^32 by unsigned wrap
    return static_cast<int16_t>((s >> 16) & 0x7FFF);
}

void ReportMessageBox(const char* title, const char* text) {
    Machine& machine = CurrentMachine();
    if (machine.host() != nullptr) {
        machine.host()->MessageBox(title, text);
    }
}

namespace {

// Uses CurrentMachine rather than Enter, so a report is not announced as a service call.
void Tell(const ReportEvent& event) {
    Machine& machine = CurrentMachine();
    if (machine.host() != nullptr) {
        machine.host()->Report(machine, event);
    }
}

}  // namespace

void ReportText(const char* key, const char* text) {
    Tell({.kind = ReportKind::Text, .name = key, .text = text});
}

void ReportValue(const char* key, int64_t value) {
    Tell({.kind = ReportKind::Value, .name = key, .value = value});
}

void ReportPassBegins(const char* pass, uint32_t first, uint32_t last, uint32_t step,
                      uint16_t count, uint16_t steps) {
    Tell({.kind = ReportKind::PassBegins,
          .name = pass,
          .first = first,
          .last = last,
          .step = step,
          .count = count,
          .steps = steps});
}

void ReportStepBegins() {
    Tell({.kind = ReportKind::StepBegins});
}

void ReportStepDone(uint32_t sector, uint16_t count, uint16_t timeCs, int16_t result) {
    Tell({.kind = ReportKind::StepDone,
          .first = sector,
          .count = count,
          .timeCs = timeCs,
          .result = result});
}

// The initialisers must follow the member order of ReportEvent, so seconds stands before result.
void ReportPassEnds(uint16_t result, uint16_t seconds) {
    Tell({.kind = ReportKind::PassEnds, .seconds = seconds, .result = result});
}

void ReportPassState(const char* pass, const char* state) {
    Tell({.kind = ReportKind::PassState, .name = pass, .text = state});
}

// The length travels in count, which passes and steps also use, so a host must look at kind before
// reading it.
void ReportZone(const char* kind, uint32_t first, uint16_t length) {
    Tell({.kind = ReportKind::Zone, .name = kind, .first = first, .count = length});
}

void ReportVerdict(const char* first, const char* second, const char* log) {
    Tell({.kind = ReportKind::Verdict, .text = first, .text2 = second, .log = log});
}

void ReportLogLine(const char* logName, const char* line) {
    Tell({.kind = ReportKind::LogLine, .name = logName, .text = line});
}

int16_t FileOpen(const char* name, FileMode mode) {
    return Enter(ServiceKind::Interrupt).dos().FileOpen(name, mode);
}

int32_t FileRead(int16_t handle, void* buffer, uint16_t bytes) {
    return Enter(ServiceKind::Interrupt).dos().FileRead(handle, buffer, bytes);
}

int32_t FileWrite(int16_t handle, const void* buffer, uint16_t bytes) {
    return Enter(ServiceKind::Interrupt).dos().FileWrite(handle, buffer, bytes);
}

int32_t FileSeek(int16_t handle, int32_t offset, SeekOrigin origin) {
    return Enter(ServiceKind::Interrupt).dos().FileSeek(handle, offset, static_cast<int>(origin));
}

int16_t FileClose(int16_t handle) {
    return Enter(ServiceKind::Interrupt).dos().FileClose(handle);
}

int16_t FileDelete(const char* name) {
    return Enter(ServiceKind::Interrupt).dos().FileDelete(name);
}

// Setting the handler is bookkeeping of the run-time, not a call the machine spends time on.
void SetBreakHandler(void (*handler)()) {
    CurrentMachine().SetBreakHandler(handler);
}

// Leaves by exception, so the program's frames unwind up to whoever catches pc::Exit; a catch-all
// handler on the way would stop the exit.
void ExitProgram(int code) {
    Enter(ServiceKind::Interrupt);
    throw pc::Exit{code, {}};
}

}  // namespace pc
