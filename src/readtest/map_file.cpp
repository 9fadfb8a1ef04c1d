#include "readtest/map_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

namespace readtest {

namespace {

// The status characters of the current phase that the map format knows.
constexpr std::string_view kPhaseStatuses = "?*/-FG+";

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

// A number of the map: hexadecimal after "0x", else decimal; nothing for anything else or
// for a number beyond 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view word) {
    uint64_t base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    if (word.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : word) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (value > (UINT64_MAX - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) {
            ++at;
        }
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

}  // namespace

std::string FormatMap(const SectorMap& map, const MapPosition& position, std::string_view comment) {
    std::string text = "# Mapfile. Created by trevik's read test\n";
    text += "# ";
    text += comment;
    text += "\n# current_pos  current_status  current_pass\n";
    text += Hex(position.currentPos) + "     " + position.status + "               " +
            std::to_string(position.pass) + "\n";
    text += "#      pos        size  status\n";
    for (const Area& area : map.Areas()) {
        text += Hex(area.first * kMapSectorBytes) + "  " + Hex(area.count * kMapSectorBytes) +
                "  " + static_cast<char>(area.state) + "\n";
    }
    return text;
}

MapRead ParseMap(std::string_view text, uint64_t sectors) {
    MapRead result{SectorMap(sectors), {}, {}};
    const uint64_t discBytes = sectors * kMapSectorBytes;
    // Sector numbers of the sources are 32-bit.
    constexpr uint64_t kMaxMapBytes = (uint64_t{1} << 32) * kMapSectorBytes;
    bool sawPosition = false;
    uint64_t next = 0;  // the byte where the next area must start
    uint64_t lineNumber = 0;
    auto fail = [&](const std::string& why) {
        result.map = SectorMap(sectors);
        result.error = "line " + std::to_string(lineNumber) + ": " + why;
        return result;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::vector<std::string_view> words = Words(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        if (!sawPosition) {
            if (words.size() < 2 || words.size() > 3) {
                return fail("expected the current position and status");
            }
            const std::optional<uint64_t> pos = ParseNumber(words[0]);
            if (!pos) {
                return fail("the current position is not a number");
            }
            if (words[1].size() != 1 ||
                kPhaseStatuses.find(words[1][0]) == std::string_view::npos) {
                return fail("the current status is not one of ?*/-FG+");
            }
            result.position.currentPos = *pos;
            result.position.status = words[1][0];
            if (words.size() == 3) {
                const std::optional<uint64_t> pass = ParseNumber(words[2]);
                if (!pass || *pass > UINT32_MAX) {
                    return fail("the current pass is not a number");
                }
                result.position.pass = static_cast<uint32_t>(*pass);  // checked just above
            }
            sawPosition = true;
            continue;
        }
        if (words.size() != 3) {
            return fail("expected an area: position, size and status");
        }
        const std::optional<uint64_t> pos = ParseNumber(words[0]);
        const std::optional<uint64_t> size = ParseNumber(words[1]);
        if (!pos || !size) {
            return fail("the position or the size is not a number");
        }
        const std::optional<SectorState> state =
            words[2].size() == 1 ? StateOfChar(words[2][0]) : std::nullopt;
        if (!state) {
            return fail("the status is not one of ?*/-+");
        }
        if (*pos != next) {
            return fail("the area does not start where the one before ends");
        }
        if (*size == 0) {
            return fail("the area is empty");
        }
        if (*pos % kMapSectorBytes != 0 || *size % kMapSectorBytes != 0) {
            return fail("the area is not of whole 2048-byte sectors");
        }
        if (*size > kMaxMapBytes - *pos) {
            return fail("the area ends beyond the largest disc a sector number reaches");
        }
        if (*pos + *size > discBytes) {
            // A map of more sectors than the source says it holds: the descriptor of an
            // earlier run said more.
            result.map.Grow((*pos + *size) / kMapSectorBytes);
        }
        result.map.Set(*pos / kMapSectorBytes, *size / kMapSectorBytes, *state);
        next = *pos + *size;
    }
    if (!sawPosition) {
        ++lineNumber;
        return fail("no current position and status");
    }
    return result;
}

std::string SaveMapFile(const std::string& path, std::string_view text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::strerror(error);
        }
        done += static_cast<size_t>(written);
    }
    // On disk before the rename, so that a pulled plug leaves the old map or the new one.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(temporary.c_str());
        return std::strerror(synced != 0 ? synced : closed);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    return {};
}

}  // namespace readtest
