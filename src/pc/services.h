#pragma once
// The services of the emulated PC as the program calls them: port input and output, the
// software interrupts of the BIOS, DOS, MSCDEX and mouse driver, the video window at
// segment A000h, and the C run-time calls that sit on the DOS (far heap, console output,
// keyboard, delay, sound, random numbers, files, exit). Every call acts on the current
// machine (pc/machine.h). This is the only door from the program to the world.

#include <cstdarg>
#include <cstdint>

#include "pc/cd/medium.h"
#include "pc/dos.h"
#include "pc/regs.h"

namespace pc {

// What the disc in CD-ROM drive letter drive is (a CD, a DVD or a BD, its layers and size), as
// its source says: a question beside the MSCDEX requests that spends no machine time, so that
// a run times the same with it. A CD of unknown size when there is no such drive.
Medium CdDiscMedium(uint16_t drive);

// Ports.
uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);

// Software interrupts.
void Int10(Regs& r);  // video BIOS and VESA
void Int21(Regs& r);  // DOS
void Int2F(Regs& r);  // multiplex: MSCDEX
void Int33(Regs& r);  // mouse driver

// Segment A000h: the 64 KB video window for writing, and for reading. The pointers change
// with every window call; fetch them after mapping a bank.
uint8_t* VideoWriteWindow();
const uint8_t* VideoReadWindow();

// The run-time's far heap.
void* FarMalloc(uint32_t bytes);
void FarFree(void* block);
uint32_t FarCoreLeft();

// Formatted console output (standard output), with C's printf rules.
int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int VPrintf(const char* format, va_list args);

// Formats into buffer of size bytes (always terminated), with C's printf rules; returns the
// length the whole text would have.
int FormatText(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int VFormatText(char* buffer, uint32_t size, const char* format, va_list args);

// Console keyboard: is a key waiting; read one without echo (waits for it). An extended key
// reads as 0, then its scan code.
bool KbHit();
uint8_t GetCh();

// The run-time's millisecond delay. It counts periods of the system timer as periods of the
// normal rate, so while the timer runs fast each unit lasts correspondingly less.
void Delay(uint16_t units);

// The speaker.
void Sound(uint16_t hz);
void NoSound();

// The run-time's pseudo-random generator: 0 to 32,767. The state starts at 1 when the
// machine is switched on and is never reseeded.
int16_t Rand();

// Files in the current directory, in byte mode. FileOpen answers -1 when the file cannot be
// opened; the others answer -1 on failure. FileWrite answers the bytes written, -1 for a
// failed or short write; a write of 0 bytes cuts the file at the current position, as on
// DOS. FileSeek answers the new position. FileDelete removes a file that is not open.
int16_t FileOpen(const char* name, FileMode mode);
int32_t FileRead(int16_t handle, void* buffer, uint16_t bytes);
int32_t FileWrite(int16_t handle, const void* buffer, uint16_t bytes);
int32_t FileSeek(int16_t handle, int32_t offset, SeekOrigin origin);
int16_t FileClose(int16_t handle);
int16_t FileDelete(const char* name);

// A message box with this title and text is on the screen: the host may tell its user too.
void ReportMessageBox(const char* title, const char* text);

// The report service: the program tells the host what its test does, where it logs it. The
// host may record it as data; nothing comes back, and the program runs the same without a
// host. Texts are the program's own, as shown or logged.
void ReportText(const char* key, const char* text);
void ReportValue(const char* key, int64_t value);
void ReportPassBegins(const char* pass, uint32_t first, uint32_t last, uint32_t step,
                      uint16_t count, uint16_t steps);
void ReportStepBegins();
void ReportStepDone(uint32_t sector, uint16_t count, uint16_t timeCs, int16_t result);
void ReportPassEnds(uint16_t result, uint16_t seconds);
void ReportPassState(const char* pass, const char* state);
void ReportZone(const char* kind, uint32_t first, uint16_t length);
// The two screen lines of a verdict, and its log line (null when it logs none).
void ReportVerdict(const char* first, const char* second, const char* log);
void ReportLogLine(const char* logName, const char* line);

// The program's Ctrl-C handler (DOS interrupt 23h): when the run is broken (Ctrl-C, or the
// host ends it), the next service call runs handler and then ends the program. Null for none.
void SetBreakHandler(void (*handler)());

// Ends the program with exit code (DOS function 4Ch).
[[noreturn]] void ExitProgram(int code);

}  // namespace pc
