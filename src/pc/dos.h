#pragma once
// The emulated DOS (interrupt 21h) and the parts of the C run-time that sit on it: version
// and OEM id, time of day from the BIOS tick count, files in the machine's directory, the far
// heap, console output, disk reset and program exit.
//
//   AH=02h  console output of DL           AH=0Dh  disk reset (writes out what was written)
//   AH=2Ah  date: CX year, DH month,        AH=2Ch  time of day: CH h, CL min, DH s,
//           DL day, AL day of week (0 Sun)          DL hundredths
//   AH=30h  version: AL major, AH minor,    AH=3Ch  create (CX attributes, ptr = name)
//           BH OEM id
//   AH=3Dh  open (AL mode 0 read, 1 write,  AH=3Eh  close BX
//           2 read/write; ptr = name)      AH=3Fh  read BX, CX bytes into ptr
//   AH=40h  write BX, CX bytes from ptr    AH=42h  seek BX, AL origin, CX:DX offset
//           (CX=0 truncates the file at
//           its current position)
//   AH=4Ch  exit with code AL (throws pc::Exit)
// Failures set the carry and leave the DOS error code in AX.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/regs.h"

namespace pc {

class Machine;

enum class DosFunction : uint8_t {
    ConsoleOutput = 0x02,
    DiskReset = 0x0D,
    Date = 0x2A,
    TimeOfDay = 0x2C,
    Version = 0x30,
    Create = 0x3C,
    Open = 0x3D,
    Close = 0x3E,
    Read = 0x3F,
    Write = 0x40,
    Seek = 0x42,
    Exit = 0x4C,
};

enum class DosError : uint16_t {
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
};

// Origins of a seek, numbered as DOS numbers them (and as C's SEEK_SET, SEEK_CUR, SEEK_END).
enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// Open modes of the run-time's file calls, all in byte mode (no text translation).
enum class FileMode : uint8_t {
    Read,       // existing file, read only
    ReadWrite,  // existing file or a new one, read and write, from the start
    Append,     // existing file or a new one, every write at the end
};

class Dos {
  public:
    Dos(Machine& machine, std::filesystem::path directory);
    ~Dos();
    void Reset();

    void Int21(Regs& r);

    // Far heap. Blocks are taken in 16-byte paragraphs plus one paragraph of header, as a
    // DOS arena would; allocation fails when the profile's heap is used up.
    void* FarMalloc(uint32_t bytes);
    void FarFree(void* block);
    uint32_t FarCoreLeft() const;

    // Console output through DOS: to the host's standard output and the text screen.
    void ConsoleWrite(std::string_view text);
    // Everything written to the console so far (for tests and the host).
    const std::string& ConsoleLog() const { return consoleLog_; }

    // The run-time's file calls. Names are plain file names in the machine's directory.
    int16_t FileOpen(const char* name, FileMode mode);
    int32_t FileRead(int16_t handle, void* buffer, uint16_t bytes);
    int32_t FileWrite(int16_t handle, const void* buffer, uint16_t bytes);
    int32_t FileSeek(int16_t handle, int32_t offset, int origin);
    int16_t FileClose(int16_t handle);
    int16_t FileDelete(const char* name);
    uint32_t DiskResets() const { return diskResets_; }
    // Files the program has open now (for tests that check every path closes its files).
    size_t OpenFileCount() const { return files_.size(); }

    const std::filesystem::path& Directory() const { return directory_; }

    // Folders of the host's whose files the program can read, but not write, when they are
    // not in the machine's directory (an installed program's data files); the first that
    // has the file gives it. Empty: none.
    void SetReadFallbacks(std::vector<std::filesystem::path> directories) {
        readFallbacks_ = std::move(directories);
    }
    const std::vector<std::filesystem::path>& ReadFallbacks() const { return readFallbacks_; }

  private:
    // The file of the read fallback for a name missing from the machine's directory.
    std::FILE* OpenFallback(const char* name) const;

    Machine& machine_;
    std::filesystem::path directory_;
    std::vector<std::filesystem::path> readFallbacks_;
    std::map<int16_t, std::FILE*> files_;
    std::map<void*, uint32_t> blocks_;  // block -> bytes charged to the heap
    uint32_t heapUsed_ = 0;
    uint32_t diskResets_ = 0;
    uint64_t diskWritten_ = 0;  // bytes written since power-on, against the disk's free bytes
    std::string consoleLog_;
    int32_t bootDays_ = 0;  // the date at power-on, in days since 1 January 1970

    // The profile's disk that takes no writes from its time on.
    bool DiskLocked() const;
};

}  // namespace pc
