#include "pc/cd/cue_source.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <sys/stat.h>

#include <mutex>

namespace pc {

namespace {

// libcdio reports a bad sheet on standard error by default; the source says what failed in
// its own message instead.
void QuietLog(cdio_log_level_t, const char*) {}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    if (text.size() < t.size()) {
        return false;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = text[text.size() - t.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != t[i]) {
            return false;
        }
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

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
    static std::once_flag quiet;
    std::call_once(quiet, [] { cdio_log_set_handler(QuietLog); });
    if (!IsRegularFile(path)) {
        error = "cannot open '" + path + "': not a regular file, so not a cue sheet";
        return nullptr;
    }
    CdIo_t* cdio = cdio_open_cue(path.c_str());
    if (cdio == nullptr) {
        error =
            "cannot open '" + path + "': not a cue sheet whose tracks and image file can be read";
        return nullptr;
    }
    std::vector<Track> tracks;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t last = cdio_get_last_track_num(cdio);
    const lsn_t end = cdio_get_disc_last_lsn(cdio);
    bool good = first != CDIO_INVALID_TRACK && last != CDIO_INVALID_TRACK && end > 0 &&
                end != CDIO_INVALID_LSN;
    for (track_t t = first; good && t <= last; ++t) {
        const lsn_t start = cdio_get_track_lsn(cdio, t);
        const lsn_t next = t == last ? end : cdio_get_track_lsn(cdio, static_cast<track_t>(t + 1));
        if (start == CDIO_INVALID_LSN || next == CDIO_INVALID_LSN || start < 0 || next < start) {
            good = false;
            break;
        }
        Track track;
        track.first = static_cast<uint32_t>(start);
        track.end = static_cast<uint32_t>(next);
        switch (cdio_get_track_format(cdio, t)) {
            case TRACK_FORMAT_DATA:
                track.kind = TrackKind::Mode1;
                break;
            case TRACK_FORMAT_XA:
            case TRACK_FORMAT_CDI:
                track.kind = TrackKind::Mode2;
                break;
            default:
                track.kind = TrackKind::Audio;
                break;
        }
        tracks.push_back(track);
    }
    if (!good || tracks.empty()) {
        cdio_destroy(cdio);
        error = "cannot open '" + path + "': the cue sheet's tracks make no disc";
        return nullptr;
    }
    return std::unique_ptr<CueSource>(
        new CueSource(cdio, path, std::move(tracks), static_cast<uint32_t>(end)));
}

CueSource::CueSource(CdIo_t* cdio, std::string path, std::vector<Track> tracks,
                     uint32_t sizeSectors)
    : cdio_(cdio), path_(std::move(path)), tracks_(std::move(tracks)), sizeSectors_(sizeSectors) {}

CueSource::~CueSource() {
    if (cdio_ != nullptr) {
        cdio_destroy(cdio_);
    }
}

const CueSource::Track* CueSource::TrackOf(uint32_t lba) const {
    for (const Track& track : tracks_) {
        if (lba >= track.first && lba < track.end) {
            return &track;
        }
    }
    return nullptr;
}

uint8_t CueSource::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock&) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t sector = static_cast<uint64_t>(lba) + i;
        const Track* track =
            sector < sizeSectors_ ? TrackOf(static_cast<uint32_t>(sector)) : nullptr;
        if (track == nullptr || track->kind == TrackKind::Audio) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
        uint8_t* out = buffer + static_cast<size_t>(i) * kSectorBytes;
        const auto lsn = static_cast<lsn_t>(sector);
        // Form 1 reads: 2,048 bytes of user data per sector (of a Form 2 sector, its first
        // 2,048 bytes).
        const driver_return_code_t rc = track->kind == TrackKind::Mode1
                                            ? cdio_read_mode1_sector(cdio_, out, lsn, false)
                                            : cdio_read_mode2_sector(cdio_, out, lsn, false);
        if (rc != DRIVER_OP_SUCCESS) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
    }
    return static_cast<uint8_t>(CdError::None);
}

}  // namespace pc
