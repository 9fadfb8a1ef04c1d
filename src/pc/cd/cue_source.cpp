#include "pc/cd/cue_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace pc {

namespace {

constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint8_t kMaxTrackNumber = 99;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    if (text.size() < t.size()) {
        return false;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (Lower(text[text.size() - t.size() + i]) != t[i]) {
            return false;
        }
    }
    return true;
}

bool SameWord(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The sheet's text: a regular file of at most kMaxCueSheetBytes, opened without blocking so
// that a FIFO is refused rather than waited on.
std::string ReadSheetText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    std::string error;
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file, so not a cue sheet";
    } else if (static_cast<uint64_t>(info.st_size) > kMaxCueSheetBytes) {
        error = "a cue sheet of more than " + std::to_string(kMaxCueSheetBytes) +
                " bytes is no cue sheet";
    } else {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = n < 0 ? std::strerror(errno) : "the sheet ended while read";
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return error;
}

// The words of a line: blank-separated, a word in double quotes kept whole.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string word;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// mm:ss:ff in frames (sectors), or nothing for a malformed time.
std::optional<uint32_t> Msf(const std::string& text) {
    unsigned m = 0;
    unsigned s = 0;
    unsigned f = 0;
    char tail = 0;
    if (text.size() > 10 || std::sscanf(text.c_str(), "%3u:%2u:%2u%c", &m, &s, &f, &tail) != 3 ||
        s >= kSecondsPerMinute || f >= kFramesPerSecond) {
        return std::nullopt;
    }
    return (m * kSecondsPerMinute + s) * kFramesPerSecond + f;
}

struct TrackMode {
    const char* name;
    CueTrackKind kind;
    uint32_t sectorBytes;
    uint32_t dataOffset;
};

// Mode 1 user data follows the 12 sync bytes and the 4-byte header; Mode 2 Form 1 data the
// header and the 8-byte subheader as well; a 2,336-byte sector is a Mode 2 sector without
// sync and header.
constexpr TrackMode kModes[] = {
    {"MODE1/2048", CueTrackKind::Mode1, 2048, 0},  {"MODE1/2352", CueTrackKind::Mode1, 2352, 16},
    {"MODE2/2048", CueTrackKind::Mode2, 2048, 0},  {"MODE2/2336", CueTrackKind::Mode2, 2336, 8},
    {"MODE2/2352", CueTrackKind::Mode2, 2352, 24}, {"CDI/2336", CueTrackKind::Mode2, 2336, 8},
    {"CDI/2352", CueTrackKind::Mode2, 2352, 24},   {"AUDIO", CueTrackKind::Audio, 2352, 0},
};

struct SheetTrack {
    CueTrack track;
    std::optional<uint32_t> index0;
    std::optional<uint32_t> index1;
    uint32_t pregap = 0;
    uint32_t postgap = 0;
};

std::string FilePath(const std::string& sheet, const std::string& name) {
    const std::filesystem::path named(name);
    if (named.is_absolute()) {
        return name;
    }
    return (std::filesystem::path(sheet).parent_path() / named).string();
}

// Parses the sheet's lines into files and tracks, without looking at the files.
std::string ParseSheet(const std::string& path, const std::string& text,
                       std::vector<std::string>& files, std::vector<SheetTrack>& tracks) {
    const std::vector<std::string> lines = Lines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1) + ": ";
        const std::vector<std::string> words = Words(lines[n]);
        if (words.empty()) {
            continue;
        }
        const std::string& keyword = words[0];
        if (SameWord(keyword, "FILE")) {
            if (words.size() < 3 || words[1].empty()) {
                return where + "FILE wants a name and a type";
            }
            if (!SameWord(words[2], "BINARY") && !SameWord(words[2], "MOTOROLA")) {
                return where + "a FILE of type " + words[2] + " is not a raw image";
            }
            files.push_back(FilePath(path, words[1]));
        } else if (SameWord(keyword, "TRACK")) {
            if (files.empty()) {
                return where + "a TRACK before any FILE";
            }
            unsigned number = 0;
            char tail = 0;
            if (words.size() < 3 || words[1].size() > 2 ||
                std::sscanf(words[1].c_str(), "%u%c", &number, &tail) != 1 || number == 0 ||
                number > kMaxTrackNumber ||
                (!tracks.empty() && number <= tracks.back().track.number)) {
                return where + "TRACK wants a number from 1 to 99, rising, and a mode";
            }
            const TrackMode* mode = nullptr;
            for (const TrackMode& m : kModes) {
                mode = mode != nullptr ? mode : (SameWord(words[2], m.name) ? &m : nullptr);
            }
            if (mode == nullptr) {
                return where + "a track of mode " + words[2] + " cannot be read";
            }
            SheetTrack track;
            track.track.number = static_cast<uint8_t>(number);
            track.track.kind = mode->kind;
            track.track.file = files.size() - 1;
            track.track.sectorBytes = mode->sectorBytes;
            track.track.dataOffset = mode->dataOffset;
            tracks.push_back(track);
        } else if (SameWord(keyword, "INDEX") || SameWord(keyword, "PREGAP") ||
                   SameWord(keyword, "POSTGAP")) {
            if (tracks.empty()) {
                return where + keyword + " before any TRACK";
            }
            const bool index = SameWord(keyword, "INDEX");
            const std::optional<uint32_t> frames =
                words.size() > (index ? 2u : 1u) ? Msf(words[index ? 2 : 1]) : std::nullopt;
            if (!frames) {
                return where + keyword + " wants a time mm:ss:ff";
            }
            SheetTrack& track = tracks.back();
            if (!index) {
                (SameWord(keyword, "PREGAP") ? track.pregap : track.postgap) = *frames;
            } else if (words[1] == "00" || words[1] == "0") {
                track.index0 = frames;
            } else if ((words[1] == "01" || words[1] == "1") && !track.index1) {
                track.index1 = frames;
            }
        }
        // Other lines (REM, TITLE, PERFORMER, CATALOG, FLAGS, ISRC, ...) say nothing about
        // where the sectors are.
    }
    if (tracks.empty()) {
        return "no FILE with a TRACK, so not a cue sheet";
    }
    return {};
}

}  // namespace

std::string ReadCueSheet(const std::string& path, CueSheet& sheet) {
    sheet = CueSheet{};
    std::string text;
    if (std::string error = ReadSheetText(path, text); !error.empty()) {
        return error;
    }
    std::vector<SheetTrack> tracks;
    if (std::string error = ParseSheet(path, text, sheet.files, tracks); !error.empty()) {
        return error;
    }
    // The files follow one another on the disc; within a file, a track's sectors run from
    // its INDEX 00 (or 01) to the next track's, the last to the end of the file.
    uint64_t fileBase = 0;
    for (size_t f = 0; f < sheet.files.size(); ++f) {
        struct stat info {};
        if (::stat(sheet.files[f].c_str(), &info) != 0) {
            return "its file '" + sheet.files[f] + "': " + std::strerror(errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return "its file '" + sheet.files[f] + "' is not a regular file";
        }
        const auto fileBytes = static_cast<uint64_t>(info.st_size);
        uint64_t gap = 0;
        uint64_t discEnd = fileBase;
        // The byte of a frame of the file, counted in the sector size of the track before it.
        uint64_t markFrame = 0;
        uint64_t markByte = 0;
        uint32_t markBytes = 0;
        for (size_t t = 0; t < tracks.size(); ++t) {
            SheetTrack& st = tracks[t];
            if (st.track.file != f) {
                continue;
            }
            const std::string which = "track " + std::to_string(st.track.number) + ": ";
            if (!st.index1) {
                return which + "no INDEX 01";
            }
            const uint32_t readStart = st.index0 ? *st.index0 : *st.index1;
            if (readStart > *st.index1 || readStart < markFrame) {
                return which + "its INDEX times go back";
            }
            if (markBytes == 0) {
                markBytes = st.track.sectorBytes;
            }
            const uint64_t startByte = markByte + (readStart - markFrame) * markBytes;
            if (startByte > fileBytes) {
                return which + "it begins beyond the end of '" + sheet.files[f] + "'";
            }
            // Where the next track of the same file begins, or the file's end.
            uint64_t readSectors = (fileBytes - startByte) / st.track.sectorBytes;
            for (size_t u = t + 1; u < tracks.size(); ++u) {
                if (tracks[u].track.file == f) {
                    const std::optional<uint32_t> next =
                        tracks[u].index0 ? tracks[u].index0 : tracks[u].index1;
                    if (next && *next >= readStart) {
                        readSectors = std::min<uint64_t>(readSectors, *next - readStart);
                    }
                    break;
                }
            }
            gap += st.pregap;
            const uint64_t readFirst = fileBase + gap + readStart;
            const uint64_t end = readFirst + readSectors;
            if (end > UINT32_MAX) {
                return which + "its sectors lie beyond a CD-ROM's sector numbers";
            }
            st.track.readFirst = static_cast<uint32_t>(readFirst);
            st.track.first = static_cast<uint32_t>(fileBase + gap + *st.index1);
            st.track.end = static_cast<uint32_t>(std::max(end, uint64_t{st.track.first}));
            st.track.fileOffset = startByte;
            gap += st.postgap;
            discEnd = std::max(discEnd, end + st.postgap);
            markFrame = readStart;
            markByte = startByte;
            markBytes = st.track.sectorBytes;
            sheet.tracks.push_back(st.track);
        }
        fileBase = discEnd;
    }
    if (fileBase == 0 || fileBase > UINT32_MAX) {
        return "the sheet's tracks make no disc";
    }
    sheet.sizeSectors = static_cast<uint32_t>(fileBase);
    return {};
}

std::vector<std::string> CueSheetFiles(const std::string& path) {
    std::string text;
    std::vector<std::string> files;
    std::vector<SheetTrack> tracks;
    if (ReadSheetText(path, text).empty()) {
        ParseSheet(path, text, files, tracks);
    }
    return files;
}

std::string CueSource::SheetFor(const std::string& path) {
    if (EndsWith(path, ".cue")) {
        return path;
    }
    if (!EndsWith(path, ".bin")) {
        return {};
    }
    const std::string stem = path.substr(0, path.size() - 4);
    for (const char* ext : {".cue", ".CUE"}) {
        if (IsRegularFile(stem + ext)) {
            return stem + ext;
        }
    }
    return {};
}

std::unique_ptr<CueSource> CueSource::Open(const std::string& path, std::string& error) {
    CueSheet sheet;
    if (const std::string why = ReadCueSheet(path, sheet); !why.empty()) {
        error = "cannot open '" + path + "': " + why;
        return nullptr;
    }
    std::vector<int> fds;
    for (const std::string& file : sheet.files) {
        // Without blocking, and checked again on what was opened: the name may have changed.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "cannot open '" + path + "': its file '" + file + "' " +
                    (fd < 0 ? std::string(std::strerror(errno)) : "is not a regular file");
            if (fd >= 0) {
                ::close(fd);
            }
            for (const int open : fds) {
                ::close(open);
            }
            return nullptr;
        }
        fds.push_back(fd);
    }
    return std::unique_ptr<CueSource>(new CueSource(path, std::move(sheet), std::move(fds)));
}

CueSource::CueSource(std::string path, CueSheet sheet, std::vector<int> fds)
    : path_(std::move(path)), sheet_(std::move(sheet)), fds_(std::move(fds)) {}

CueSource::~CueSource() {
    for (const int fd : fds_) {
        ::close(fd);
    }
}

const CueTrack* CueSource::TrackOf(uint32_t lba) const {
    for (const CueTrack& track : sheet_.tracks) {
        if (lba >= track.readFirst && lba < track.end) {
            return &track;
        }
    }
    return nullptr;
}

uint8_t CueSource::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock&) {
    uint8_t sector[2352];
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t number = static_cast<uint64_t>(lba) + i;
        const CueTrack* track =
            number < sheet_.sizeSectors ? TrackOf(static_cast<uint32_t>(number)) : nullptr;
        if (track == nullptr || track->kind == CueTrackKind::Audio) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
        const uint64_t at = track->fileOffset + (number - track->readFirst) * track->sectorBytes;
        const ssize_t n =
            ::pread(fds_[track->file], sector, track->sectorBytes, static_cast<off_t>(at));
        if (n != static_cast<ssize_t>(track->sectorBytes)) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
        std::memcpy(buffer + static_cast<size_t>(i) * kSectorBytes, sector + track->dataOffset,
                    kSectorBytes);
    }
    return static_cast<uint8_t>(CdError::None);
}

}  // namespace pc
