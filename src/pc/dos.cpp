/*
 * Serves a program's DOS calls with host files, host memory and the machine's clocks. Int21 picks
 * a service from AH, turns registers into arguments for the file and console methods that can also
 * be called directly, and turns a negative result into carry plus an error code. Open streams sit
 * in files_ under their handle and heap blocks in blocks_ with their charge, so Reset and the
 * destructor can release both. The profile's free bytes and lock time limit what reaches the disk.
 * The exit service leaves by an exception instead of returning.
 */
#include "pc/dos.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pc/exit.h"
#include "pc/host_link.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/video.h"

namespace pc {

namespace {

constexpr uint32_t kParagraph = 16;
// The first handles belong to the standard devices (input, output, error, aux, printer).
constexpr int16_t kFirstFileHandle = 5;
constexpr size_t kMaxOpenFiles = 15;

// Adding 15 before the division rounds up: 20 bytes become 2 paragraphs, 32 bytes, and the header
// brings the charge to 48.
uint32_t ChargedBytes(uint32_t bytes) {
    // Whole paragraphs plus one paragraph of arena header.
    return (bytes + kParagraph - 1) / kParagraph * kParagraph + kParagraph;
}

// A DOS file name is a plain name here: no directory part of the host's can be reached
// through it.
bool IsPlainName(const char* name) {
    // The null test has to come first, because strchr and strcmp below need a real string.
    if (name == nullptr || *name == '\0') {
        return false;
    }
    // Both DOS separators and the host's slash are refused, and so is the colon of a drive or
    // device, so the name stays one component when it is appended to a directory.
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
        std::strchr(name, ':') != nullptr) {
        return false;
    }
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The date the machine is switched on with: the profile's, or the host's local date.
int32_t BootDays(const Profile& profile) {
    std::chrono::year_month_day date{};
    // A boot year of 0 selects the host's date; the profile's month and day are then not looked
    // at.
    if (profile.bootYear != 0) {
        date = std::chrono::year_month_day{std::chrono::year{profile.bootYear},
                                           std::chrono::month{profile.bootMonth},
                                           std::chrono::day{profile.bootDay}};
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The C library counts years from 1900 and months from 0, hence the two corrections.
        date =
            std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    }
    // A plain day count makes later midnights a simple addition: 1 January 1995 gives 9131.
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

// The machine is still being built when this runs, and its profile is read here, so Machine has to
// initialise its profile before its Dos.
Dos::Dos(Machine& machine, std::filesystem::path directory)
    : machine_(machine), directory_(std::move(directory)), bootDays_(BootDays(machine.profile())) {}

Dos::~Dos() {
    for (auto& [handle, file] : files_) {
        std::fclose(file);
    }
    for (auto& [block, bytes] : blocks_) {
        std::free(block);
    }
}

// Closes and frees what the program left behind, which makes handles and far pointers from before
// the reset invalid. The directory and the read fallbacks stay. The boot date is taken again,
// since the host's date may have changed meanwhile.
void Dos::Reset() {
    for (auto& [handle, file] : files_) {
        std::fclose(file);
    }
    files_.clear();
    for (auto& [block, bytes] : blocks_) {
        std::free(block);
    }
    blocks_.clear();
    heapUsed_ = 0;
    diskResets_ = 0;
    diskWritten_ = 0;
    consoleLog_.clear();
    bootDays_ = BootDays(machine_.profile());
}

// Charges the emulated heap for the rounded size but asks the host for just the requested bytes;
// the header paragraph exists in the accounting alone. Returns null for 0 bytes, for a charge
// above what is left, and when the host has no memory. Nothing is recorded until the host's
// allocation has succeeded.
void* Dos::FarMalloc(uint32_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    const uint32_t charged = ChargedBytes(bytes);
    if (charged > FarCoreLeft()) {
        return nullptr;
    }
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    blocks_[block] = charged;
    heapUsed_ += charged;
    return block;
}

void Dos::FarFree(void* block) {
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        return;  // null or not ours: the run-time ignores it
    }
    // The charge comes from the map, so exactly what FarMalloc added is given back; it must be
    // read before the entry is erased.
    heapUsed_ -= it->second;
    std::free(block);
    blocks_.erase(it);
}

uint32_t Dos::FarCoreLeft() const {
    const uint32_t heap = machine_.profile().heapBytes;
    // The comparison keeps the unsigned subtraction from wrapping to a huge amount when nothing is
    // left.
    return heapUsed_ >= heap ? 0 : heap - heapUsed_;
}

void Dos::ConsoleWrite(std::string_view text) {
    consoleLog_.append(text);
    machine_.video().TextWrite(text);
    // A machine can run without a host; the log and the text screen still get the text.
    if (machine_.host() != nullptr) {
        machine_.host()->ConsoleWrite(text);
    }
}

// Returns a handle, or -1 for a refused name, a full table, a directory, a locked disk in a
// writing mode or a failed open. The lock is tested before fopen, because the writing modes may
// create the file.
int16_t Dos::FileOpen(const char* name, FileMode mode) {
    if (!IsPlainName(name) || files_.size() >= kMaxOpenFiles) {
        return -1;
    }
    const std::filesystem::path path = directory_ / name;
    std::error_code ec;
    // On Linux, fopen can open a directory for reading, so directories are turned away beforehand.
    if (std::filesystem::is_directory(path, ec)) {
        return -1;
    }
    if (mode != FileMode::Read && DiskLocked()) {
        return -1;
    }
    std::FILE* file = nullptr;
    switch (mode) {
        case FileMode::Read:
            file = std::fopen(path.c_str(), "rb");
            // Fallbacks are tried just when the file is missing; one that exists but can't be
            // opened fails here instead of being replaced by another of the same name.
            if (file == nullptr && errno == ENOENT) {
                file = OpenFallback(name);
            }
            break;
        case FileMode::ReadWrite:
            // "r+b" keeps the contents of an existing file but can't create one; "w+b" creates it.
            file = std::fopen(path.c_str(), "r+b");
            if (file == nullptr) {
                file = std::fopen(path.c_str(), "w+b");
            }
            break;
        case FileMode::Append:
            file = std::fopen(path.c_str(), "ab");
            break;
    }
    if (file == nullptr) {
        return -1;
    }
    // What the program writes reaches the host's file at once, and a failed write is not
    // kept in a buffer to reach it later.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // The lowest free number is given out: with 5 and 7 open, the next handle is 6. The limit of
    // 15 open files keeps handles within 5 to 19.
    int16_t handle = kFirstFileHandle;
    while (files_.count(handle) != 0) {
        ++handle;
    }
    files_[handle] = file;
    return handle;
}

std::FILE* Dos::OpenFallback(const char* name) const {
    for (const std::filesystem::path& directory : readFallbacks_) {
        const std::filesystem::path path = directory / name;
        std::error_code ec;
        // The first folder holding a regular file of this name decides; if that file can't be
        // opened, later folders are not tried.
        if (std::filesystem::is_regular_file(path, ec)) {
            return std::fopen(path.c_str(), "rb");
        }
    }
    return nullptr;
}

int32_t Dos::FileRead(int16_t handle, void* buffer, uint16_t bytes) {
    const auto it = files_.find(handle);
    if (it == files_.end()) {
        return -1;
    }
    // A short count, down to 0, means the end of the file or a read error; -1 is kept for an
    // unknown handle. The 16-bit request fits the signed result.
    return static_cast<int32_t>(std::fread(buffer, 1, bytes, it->second));
}

bool Dos::DiskLocked() const {
    const uint64_t lockedAtMs = machine_.profile().diskLockedAtMs;
    // UINT64_MAX stands for a disk that doesn't lock. Machine time is cut to whole milliseconds
    // before the comparison, so the lock starts exactly on its millisecond.
    return lockedAtMs != UINT64_MAX && machine_.clock().NowNs() / kNsPerMs >= lockedAtMs;
}

int32_t Dos::FileWrite(int16_t handle, const void* buffer, uint16_t bytes) {
    const auto it = files_.find(handle);
    if (it == files_.end()) {
        return -1;
    }
    if (bytes == 0) {
        // As on DOS, a write of nothing cuts the file at the current position.
        const long at = std::ftell(it->second);
        // Truncating through the descriptor goes around the stream, which works because the stream
        // holds no unwritten bytes.
        return at >= 0 && ::ftruncate(::fileno(it->second), at) == 0 ? 0 : -1;
    }
    if (DiskLocked()) {
        return -1;
    }
    // A full disk takes what fits of the write and fails it.
    const uint64_t freeBytes = machine_.profile().diskFreeBytes;
    // With 100 bytes free, 90 already written and a request for 20, the room is 10: ten bytes
    // reach the file, diskWritten_ becomes 100 and the call returns -1. The test before the
    // subtraction prevents an unsigned wrap.
    const uint64_t room = freeBytes > diskWritten_ ? freeBytes - diskWritten_ : 0;
    const auto fits = static_cast<size_t>(room < bytes ? room : bytes);
    // Files are unbuffered: what the program writes reaches the host's file at once, so
    // nothing is lost when the run ends abruptly; the DOS disk reset has nothing left to
    // write out.
    const size_t written = fits == 0 ? 0 : std::fwrite(buffer, 1, fits, it->second);
    diskWritten_ += written;
    return written == bytes ? static_cast<int32_t>(written) : -1;
}

// FileSeek hands the DOS origin number straight to fseek, which is right only while these values
// agree.
static_assert(static_cast<int>(SeekOrigin::Start) == SEEK_SET &&
              static_cast<int>(SeekOrigin::Current) == SEEK_CUR &&
              static_cast<int>(SeekOrigin::End) == SEEK_END);

int32_t Dos::FileSeek(int16_t handle, int32_t offset, int origin) {
    const auto it = files_.find(handle);
    if (it == files_.end() || std::fseek(it->second, offset, origin) != 0) {
        return -1;
    }
    // The result is the new position from the start of the file, whichever origin was used.
    return static_cast<int32_t>(std::ftell(it->second));
}

int16_t Dos::FileClose(int16_t handle) {
    const auto it = files_.find(handle);
    if (it == files_.end()) {
        return -1;
    }
    const int result = std::fclose(it->second);
    // The entry goes even when fclose reports an error, since the stream can't be used after
    // fclose in either case.
    files_.erase(it);
    return result == 0 ? 0 : -1;
}

int16_t Dos::FileDelete(const char* name) {
    if (!IsPlainName(name) || DiskLocked()) {
        return -1;
    }
    const std::filesystem::path path = directory_ / name;
    std::error_code ec;
    // Missing names and directories end here, so unlink is tried on regular files only.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return -1;
    }
    return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

void Dos::Int21(Regs& r) {
    // Success is assumed; fail sets the carry and overwrites AX, so a service must not put a
    // result there after calling it.
    r.carry = false;
    const auto fail = [&r](DosError error) {
        r.carry = true;
        r.ax = static_cast<uint16_t>(error);
    };
    switch (static_cast<DosFunction>(r.ah())) {
        case DosFunction::ConsoleOutput: {
            const char ch = static_cast<char>(r.dl());
            ConsoleWrite(std::string_view(&ch, 1));
            break;
        }
        case DosFunction::DiskReset:
            for (auto& [handle, file] : files_) {
                std::fflush(file);
            }
            ++diskResets_;
            break;
        case DosFunction::Date: {
            // The date moves on with every midnight that the BIOS day clock passes.
            const std::chrono::sys_days today{std::chrono::days{
                bootDays_ + static_cast<int32_t>(machine_.pit().MidnightsPassed())}};
            const std::chrono::year_month_day date{today};
            r.cx = static_cast<uint16_t>(static_cast<int>(date.year()));
            r.SetDh(static_cast<uint8_t>(static_cast<unsigned>(date.month())));
            r.SetDl(static_cast<uint8_t>(static_cast<unsigned>(date.day())));
            r.SetAl(static_cast<uint8_t>(std::chrono::weekday{today}.c_encoding()));
            break;
        }
        case DosFunction::TimeOfDay: {
            // DOS turns the BIOS tick count into a time of day at the normal rate of
            // 1,193,182 / 65,536 ticks a second, whatever rate the timer really runs at.
            const uint64_t ticks = machine_.pit().BiosTicksOfDay();
            // Multiplying first keeps the fraction, and 64 bits hold the product: 1000 ticks give
            // 5492 hundredths, which the lines below split into 0 h, 0 min, 54 s and 92
            // hundredths.
            const uint64_t hundredths = ticks * 65536 * 100 / kPitHz;
            r.SetCh(static_cast<uint8_t>(hundredths / 360000));
            r.SetCl(static_cast<uint8_t>(hundredths / 6000 % 60));
            r.SetDh(static_cast<uint8_t>(hundredths / 100 % 60));
            r.SetDl(static_cast<uint8_t>(hundredths % 100));
            break;
        }
        case DosFunction::Version:
            r.SetAl(machine_.profile().dosMajor);
            r.SetAh(machine_.profile().dosMinor);
            r.SetBh(machine_.profile().dosOem);
            r.SetBl(0);
            r.cx = 0;
            break;
        case DosFunction::Create:
        case DosFunction::Open: {
            FileMode mode = FileMode::Read;
            if (static_cast<DosFunction>(r.ah()) == DosFunction::Create) {
                // Create truncates: open for writing from scratch.
                const char* name = static_cast<const char*>(r.ptr);
                if (!IsPlainName(name)) {
                    fail(DosError::PathNotFound);
                    break;
                }
                std::FILE* f = std::fopen((directory_ / name).c_str(), "wb");
                if (f == nullptr) {
                    fail(DosError::AccessDenied);
                    break;
                }
                // This stream only creates or empties the file. FileOpen then opens it again, so
                // Create gets its handle and the open-file limit by the same path as Open.
                std::fclose(f);
                mode = FileMode::ReadWrite;
            } else if ((r.al() & 3) != 0) {
                mode = FileMode::ReadWrite;
            }
            const int16_t handle = FileOpen(static_cast<const char*>(r.ptr), mode);
            if (handle < 0) {
                fail(DosError::FileNotFound);
            } else {
                r.ax = static_cast<uint16_t>(handle);
            }
            break;
        }
        case DosFunction::Close:
            if (FileClose(static_cast<int16_t>(r.bx)) < 0) {
                fail(DosError::InvalidHandle);
            }
            break;
        case DosFunction::Read: {
            const int32_t n = FileRead(static_cast<int16_t>(r.bx), r.ptr, r.cx);
            if (n < 0) {
                fail(DosError::InvalidHandle);
            } else {
                r.ax = static_cast<uint16_t>(n);
            }
            break;
        }
        case DosFunction::Write: {
            const int32_t n = FileWrite(static_cast<int16_t>(r.bx), r.ptr, r.cx);
            if (n < 0) {
                fail(DosError::AccessDenied);
            } else {
                r.ax = static_cast<uint16_t>(n);
            }
            break;
        }
        case DosFunction::Seek: {
            // CX is the high half and DX the low half of a signed offset: FFFFh and FFF6h make
            // -10, ten bytes before the end with AL 2. Widening to unsigned first avoids shifting
            // into the sign bit.
            const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
            const int32_t at = FileSeek(static_cast<int16_t>(r.bx), offset, r.al());
            if (at < 0) {
                fail(DosError::InvalidHandle);
            } else {
                // The position returns split the same way: 70000 is 11170h, so DX is 1 and AX is
                // 1170h.
                r.dx = static_cast<uint16_t>(static_cast<uint32_t>(at) >> 16);
                r.ax = static_cast<uint16_t>(at & 0xFFFF);
            }
            break;
        }
        case DosFunction::Exit:
            // Unwinds through Int21 and its callers with AL as the exit code; the empty message
            // marks an end chosen by the program.
            throw pc::Exit{r.al(), {}};
        default:
            fail(DosError::InvalidFunction);
            break;
    }
}

}  // namespace pc
