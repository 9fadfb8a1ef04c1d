#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;

// The permissions a new file of this process gets.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return kNewFileMode & ~mask;
}

// The folder part of path, "." when it has none.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when info is the file behind the process's standard output or standard error (a
// name such as /dev/stdout on a redirected stream): that file is written, never replaced.
bool IsStandardStream(const struct stat& info) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == info.st_dev &&
            stream.st_ino == info.st_ino) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> file(new OutputFile());
    file->finalPath_ = path;

    struct stat info {};
    bool beside = false;
    mode_t mode = 0;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "it is a directory";
            return nullptr;
        }
        if (S_ISREG(info.st_mode) && !IsStandardStream(info)) {
            // Through a symbolic link, the file it names is the one replaced.
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved) == nullptr) {
                error = std::strerror(errno);
                return nullptr;
            }
            file->finalPath_ = resolved;
            beside = true;
            mode = info.st_mode & kPermissionBits;
        }
    } else if (errno == ENOENT) {
        // A new name is written beside itself; a dangling link is written through, in place.
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            beside = true;
            mode = NewFileMode();
        }
    } else {
        error = std::strerror(errno);
        return nullptr;
    }

    if (beside) {
        std::string pattern =
            Folder(file->finalPath_) + "/." + BaseName(file->finalPath_) + ".XXXXXX";
        file->fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (file->fd_ < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        file->temporaryPath_ = pattern;
        if (::fchmod(file->fd_, mode) != 0) {
            error = std::strerror(errno);
            return nullptr;
        }
    } else {
        // Without blocking, so that a FIFO nobody reads is refused rather than waited on; the
        // writes then block as on any pipe.
        file->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK,
                           kNewFileMode);
        if (file->fd_ < 0) {
            error = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
            return nullptr;
        }
        const int flags = ::fcntl(file->fd_, F_GETFL);
        if (flags < 0 || ::fcntl(file->fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            error = std::strerror(errno);
            return nullptr;
        }
    }

    const cookie_io_functions_t functions{nullptr, CookieWrite, nullptr, CookieClose};
    file->stream_ = ::fopencookie(file.get(), "w", functions);
    if (file->stream_ == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    return file;
}

std::string OutputFile::CheckPlace(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "it is a directory";
        }
        // A regular file is replaced by one written beside it, in its folder.
        if (S_ISREG(info.st_mode) && !IsStandardStream(info) &&
            ::access(Folder(path).c_str(), W_OK) != 0) {
            return std::strerror(errno);
        }
        return {};
    }
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0) {
        return {};  // a dangling link, written through
    }
    struct stat folder {};
    if (::stat(Folder(path).c_str(), &folder) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(folder.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    return ::access(Folder(path).c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
    }
}

ssize_t OutputFile::CookieWrite(void* cookie, const char* buffer, size_t size) {
    auto* self = static_cast<OutputFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (self->writeError_ == 0) {
                self->writeError_ = n < 0 ? errno : ENOSPC;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int OutputFile::CookieClose(void* cookie) {
    auto* self = static_cast<OutputFile*>(cookie);
    const int result = ::close(self->fd_);
    if (result != 0 && self->writeError_ == 0) {
        self->writeError_ = errno;
    }
    self->fd_ = -1;
    return result;
}

std::string OutputFile::WriteError() const {
    return writeError_ != 0 ? std::strerror(writeError_) : std::string();
}

std::string OutputFile::Commit() {
    if (stream_ == nullptr) {
        return "the file was already closed";
    }
    std::fflush(stream_);
    // A renamed file must hold its bytes before it takes the name. File systems that cannot
    // sync have nothing to write out.
    if (!temporaryPath_.empty() && writeError_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL &&
        errno != ENOTSUP) {
        writeError_ = errno;
    }
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (writeError_ != 0 || closed != 0) {
        return std::strerror(writeError_ != 0 ? writeError_ : EIO);
    }
    if (!temporaryPath_.empty()) {
        if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
            return std::strerror(errno);
        }
        temporaryPath_.clear();
    }
    return {};
}

std::string WriteResultFile(OutputFile* file, const std::string& path, const std::string& what,
                            const std::string& text) {
    std::string error;
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file->Stream());
        error = file->Commit();
    } else {
        errno = 0;
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                             std::fflush(stdout) == 0;
        if (!written) {
            error = errno != 0 ? std::strerror(errno) : "write error";
        }
    }
    return error.empty() ? std::string() : "cannot write the " + what + " '" + path + "': " + error;
}

}  // namespace host
