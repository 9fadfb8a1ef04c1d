#pragma once
// The files of a disc's ISO 9660 file system and the sectors they lie on, read with
// libiso9660 from an image file or a drive's block device, so that a zone of bad or slow
// sectors can name the files and directories it hits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/options.h"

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

// Walks the whole file system of the image file or block device at path. Never follows a
// directory twice, so a damaged disc whose directories point back at each other ends.
IsoListing ListIsoFiles(const std::string& path);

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
    explicit ZoneFiles(std::string sourcePath) : sourcePath_(std::move(sourcePath)) {}

    std::vector<std::string> Files(uint32_t first, uint32_t length);
    // The listing, read now if it was not yet.
    const IsoListing& Listing();

  private:
    std::string sourcePath_;
    std::unique_ptr<IsoListing> listing_;
};

// The path whose file system the run's disc has: the --cd image or drive (behind a simulated
// drive too), else the host's own drive when the run uses it; empty for a synthetic disc or
// no CD.
std::string FileSystemSource(const Options& options);

}  // namespace host
