#pragma once
// A file of the DOS file services held for the length of one library operation: it is closed
// on every way out, the fatal box's included, and moves any number of bytes in the transfers
// one DOS call can make.

#include <cstdint>

#include "pc/services.h"

namespace gfxfile {

// The largest transfer one DOS call makes.
constexpr uint32_t kMaxTransferBytes = 65535;

class OpenFile {
  public:
    OpenFile(const char* path, pc::FileMode mode) : handle_(pc::FileOpen(path, mode)) {}
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool IsOpen() const { return handle_ >= 0; }
    int16_t Handle() const { return handle_; }
    void Close() {
        if (handle_ >= 0) {
            pc::FileClose(handle_);
            handle_ = -1;
        }
    }

    // Reads count bytes in transfers the DOS can make; answers the bytes read.
    uint32_t Read(void* destination, uint32_t count) {
        auto* at = static_cast<uint8_t*>(destination);
        uint32_t done = 0;
        while (done < count) {
            const uint32_t part =
                count - done < kMaxTransferBytes ? count - done : kMaxTransferBytes;
            const int32_t got = pc::FileRead(handle_, at + done, static_cast<uint16_t>(part));
            if (got <= 0) {
                break;
            }
            done += static_cast<uint32_t>(got);
            if (static_cast<uint32_t>(got) < part) {
                break;
            }
        }
        return done;
    }
    // Writes count bytes in transfers the DOS can make. A failed or short transfer (a full
    // disk) ends the writing: this and every later write answer false, and so does Failed.
    bool Write(const void* source, uint32_t count) {
        const auto* at = static_cast<const uint8_t*>(source);
        for (uint32_t done = 0; done < count && !failed_;) {
            const uint32_t part =
                count - done < kMaxTransferBytes ? count - done : kMaxTransferBytes;
            const int32_t put = pc::FileWrite(handle_, at + done, static_cast<uint16_t>(part));
            failed_ = put < 0 || static_cast<uint32_t>(put) != part;
            done += part;
        }
        return !failed_;
    }
    // Cuts the file after what was written (a write of nothing).
    bool EndHere() {
        failed_ = failed_ || pc::FileWrite(handle_, nullptr, 0) != 0;
        return !failed_;
    }
    // True when a write or the cut failed: the file does not hold what was written.
    bool Failed() const { return failed_; }

    // The file's length; the position is left at from.
    int32_t Length(int32_t from) {
        const int32_t length = pc::FileSeek(handle_, 0, pc::SeekOrigin::End);
        pc::FileSeek(handle_, from, pc::SeekOrigin::Start);
        return length;
    }
    void Seek(uint32_t at) {
        pc::FileSeek(handle_, static_cast<int32_t>(at), pc::SeekOrigin::Start);
    }

  private:
    int16_t handle_;
    bool failed_ = false;
};

}  // namespace gfxfile
