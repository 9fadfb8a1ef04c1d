#pragma once
// The files of a disc's ISO 9660 file system and the sectors they lie on, read from an image
// file, a drive's block device or the data track of a cue sheet, so that a zone of bad or
// slow sectors can name the files and directories it hits. The walk reads each directory's
// records once, builds each path from its directory's, and is bounded (IsoLimits): a disc
// beyond the bounds is listed as far as they reach and called damaged.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/options.h"

namespace pc {
class CdSource;
}

namespace host {

// Sectors of 2048 bytes, numbered from the start of the data track (the disc's LBA).
struct IsoExtent {
    uint32_t first = 0;
    uint32_t count = 0;
};

enum class IsoEntryKind : uint8_t { File, Directory };

struct IsoEntry {
    // The full path in the best names the disc has: Rock Ridge, else Joliet, else the ISO
    // name without its ";1" version. Directories end with '/', the root is "/".
    std::string path;
    IsoEntryKind kind = IsoEntryKind::File;
    // Where its data (a directory: its records) lies; empty for an empty file.
    std::vector<IsoExtent> extents;
};

struct IsoListing {
    // Empty when no ISO 9660 file system could be read; error then says why.
    std::vector<IsoEntry> entries;
    std::string error;
    bool rockRidge = false;
    bool joliet = false;
    // The volume descriptor set holds a boot record (a bootable disc).
    bool bootRecord = false;
    // Some directories could not be read, pointed back at one already walked, or lay off the
    // volume; the listing has everything else.
    bool damaged = false;
};

// Bounds of a listing, which a damaged or hostile disc could otherwise make endless or huge.
// Past one, the listing ends there and is called damaged.
struct IsoLimits {
    // Files and directories listed.
    size_t entries = 1'000'000;
    // The bytes of all their paths together.
    uint64_t pathBytes = 32ull * 1024 * 1024;
    // The bytes of directory records read, all directories together.
    uint64_t directoryBytes = 256ull * 1024 * 1024;
    // Asked before each directory: true ends the listing there (a run being broken off).
    std::function<bool()> stop;
};
// A directory larger than this is not read (a damaged one).
constexpr uint32_t kMaxIsoDirectoryBytes = 16 * 1024 * 1024;
// Directories deeper than this are not read.
constexpr size_t kMaxIsoDepth = 255;

// Reads the 2,048-byte sector lba into sector; false when it cannot be read.
using IsoSectorReader = std::function<bool(uint32_t lba, uint8_t* sector)>;

// Walks the whole file system of the disc that read gives; name names it in the error. Never
// follows a directory twice, so a damaged disc whose directories point back at each other
// ends.
IsoListing ListIsoFiles(const IsoSectorReader& read, const std::string& name,
                        const IsoLimits& limits = {});
// The same for the image file or block device at path, or the data track of a cue sheet (a
// .cue, or the .bin beside one).
IsoListing ListIsoFiles(const std::string& path, const IsoLimits& limits = {});

// The paths of the entries whose extents overlap the sectors first to first + length - 1,
// in the listing's order (directories before what they hold).
std::vector<std::string> FilesInZone(std::span<const IsoEntry> entries, uint32_t first,
                                     uint32_t length);

// The files of a zone for the run's report: the disc's file system is read once, at the
// first question, from the path the run's CD source reads (an image or a drive). An empty
// path (a synthetic disc, no CD) or a disc without a readable file system names no files.
// On a real drive the first question reads the disc: ask once the test is over.
class ZoneFiles {
  public:
    explicit ZoneFiles(std::string sourcePath, IsoLimits limits = {})
        : sourcePath_(std::move(sourcePath)), limits_(std::move(limits)) {}
    // Over a listing read before.
    explicit ZoneFiles(IsoListing listing)
        : listing_(std::make_unique<IsoListing>(std::move(listing))) {}

    std::vector<std::string> Files(uint32_t first, uint32_t length);
    // The listing, read now if it was not yet.
    const IsoListing& Listing();

  private:
    std::string sourcePath_;
    IsoLimits limits_;
    std::unique_ptr<IsoListing> listing_;
};

}  // namespace host
