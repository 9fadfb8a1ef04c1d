#pragma once
// A raw disc image: a .cue sheet and the image files it names, with data tracks of 2,048-byte
// (MODE1/2048), 2,336-byte (MODE2/2336) or 2,352-byte sectors (MODE1/2352, MODE2/2352). The
// sheet's FILE lines name the files (a relative name from the sheet's folder), each a regular
// file; the tracks of a file follow its INDEX 01 lines, and the files follow one another on
// the disc, with the PREGAP lines between as sectors no file holds. Every sector is delivered
// as its 2,048 bytes of user data (Mode 1 and Mode 2 Form 1 user data, the first 2,048 of a
// Form 2 sector's 2,324 bytes, as a drive's READ CD gives them). Sectors of an audio track, of
// a pregap and beyond the last track cannot be read as data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/cd_source.h"

namespace pc {

// The largest cue sheet read: a sheet is a few lines per track, and 99 tracks at most.
constexpr uint64_t kMaxCueSheetBytes = 64 * 1024;

enum class CueTrackKind : uint8_t { Mode1, Mode2, Audio };

struct CueTrack {
    uint8_t number = 0;
    CueTrackKind kind = CueTrackKind::Audio;
    size_t file = 0;           // index into CueSheet::files
    uint32_t first = 0;        // the disc sector of its INDEX 01
    uint32_t end = 0;          // one past its last sector on the disc
    uint32_t readFirst = 0;    // the first of its sectors in its file (INDEX 00 when given)
    uint64_t fileOffset = 0;   // the byte in the file of the sector readFirst
    uint32_t sectorBytes = 0;  // 2048, 2336 or 2352
    uint32_t dataOffset = 0;   // where the 2,048 bytes of user data begin in a sector
};

struct CueSheet {
    // The files the sheet names, as paths from the current directory, in the sheet's order.
    std::vector<std::string> files;
    std::vector<CueTrack> tracks;
    uint32_t sizeSectors = 0;
};

// Reads the sheet at path and lays out its tracks on the files it names, which must be
// regular files (none is opened but to look at it, so a FIFO never blocks). Returns an empty
// string, or why the sheet makes no disc (without the path).
std::string ReadCueSheet(const std::string& path, CueSheet& sheet);

// The files a sheet names, as paths from the current directory, even when the sheet makes no
// disc; empty for a file that is no sheet.
std::vector<std::string> CueSheetFiles(const std::string& path);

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
    uint32_t SizeSectors() const { return sheet_.sizeSectors; }
    // Classed by the sheet's size in sectors.
    Medium DiscMedium() const override { return MediumOfImage(sheet_.sizeSectors); }
    const CueSheet& Sheet() const { return sheet_; }

    // The cue sheet beside an image file: "disc.cue" for "disc.bin" (or "disc.BIN"), when
    // one exists; else an empty string. Names that end in ".cue" are returned as they are.
    static std::string SheetFor(const std::string& path);

  private:
    CueSource(std::string path, CueSheet sheet, std::vector<int> fds);
    const CueTrack* TrackOf(uint32_t lba) const;

    std::string path_;
    CueSheet sheet_;
    std::vector<int> fds_;  // one per file of the sheet
};

}  // namespace pc
