#pragma once
// A raw disc image: a .cue sheet and the .bin file it names, with data tracks of 2,352-byte
// sectors (MODE1/2352, MODE2/2352). The sheet is parsed and the sectors are read by libcdio;
// every sector is delivered as its 2,048 bytes of user data (Mode 1 and Mode 2 Form 1 user
// data, the first 2,048 of a Form 2 sector's 2,324 bytes, as a drive's READ CD gives them).
// Sectors of an audio track cannot be read as data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/cd_source.h"

typedef struct _CdIo CdIo_t;

namespace pc {

class CueSource final : public CdSource {
  public:
    // Opens the cue sheet at path; on failure returns null and sets error to a message that
    // names the path.
    static std::unique_ptr<CueSource> Open(const std::string& path, std::string& error);
    ~CueSource() override;
    CueSource(const CueSource&) = delete;
    CueSource& operator=(const CueSource&) = delete;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) override;
    std::string Name() const override { return path_; }
    uint32_t SizeSectors() const { return sizeSectors_; }

    // The cue sheet beside an image file: "disc.cue" for "disc.bin" (or "disc.BIN"), when
    // one exists; else an empty string. Names that end in ".cue" are returned as they are.
    static std::string SheetFor(const std::string& path);

  private:
    enum class TrackKind : uint8_t { Mode1, Mode2, Audio };
    struct Track {
        uint32_t first = 0;  // the track's first sector
        uint32_t end = 0;    // one past its last
        TrackKind kind = TrackKind::Audio;
    };
    CueSource(CdIo_t* cdio, std::string path, std::vector<Track> tracks, uint32_t sizeSectors);
    const Track* TrackOf(uint32_t lba) const;

    CdIo_t* cdio_ = nullptr;
    std::string path_;
    std::vector<Track> tracks_;
    uint32_t sizeSectors_ = 0;
};

}  // namespace pc
