#pragma once
// A file the host writes: a screenshot or the CD trace. A regular file (or a new path) is
// written beside its final name and renamed into place by Commit, so a failed write never
// leaves a half-written file under that name and an older file of the name survives it. Any
// other target (a device, a FIFO, standard output) is written in place and never replaced
// or removed. The first write error is kept, so that a stream written by others (the CD
// trace) still tells at the end what went wrong.

#include <cstdio>
#include <memory>
#include <string>

namespace host {

class OutputFile {
  public:
    // Opens path for writing; on failure returns null and sets error to the reason (the
    // caller names the file).
    static std::unique_ptr<OutputFile> Open(const std::string& path, std::string& error);
    // Why Open of path would fail, found without creating or opening anything (a missing
    // folder, a directory, a folder that cannot be written); empty when it looks writable.
    static std::string CheckPlace(const std::string& path);
    // Without a successful Commit, removes the file beside the target, and nothing else.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return stream_; }
    // Writes out and closes the stream and, for a regular target, renames the written file
    // into place. Returns an empty string, or the reason of the first failure.
    std::string Commit();
    // The reason of the first failed write so far, or an empty string.
    std::string WriteError() const;
    // True when the target is written in place (no file of our own beside it).
    bool InPlace() const { return temporaryPath_.empty(); }

  private:
    OutputFile() = default;
    static ssize_t CookieWrite(void* cookie, const char* buffer, size_t size);
    static int CookieClose(void* cookie);

    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::string finalPath_;
    std::string temporaryPath_;
    // errno of the first failed write, or 0.
    int writeError_ = 0;
};

// Writes text to the opened result file, or to standard output for "-" (file null); returns
// an empty string or the message that names what and path.
std::string WriteResultFile(OutputFile* file, const std::string& path, const std::string& what,
                            const std::string& text);

}  // namespace host
