// The listing of a disc's file system that names the files of a zone: the input is the image
// from sector 16 on (the volume descriptors, then the path tables, directory records, Rock
// Ridge entries and Joliet tree a mastering tool put behind them), the sectors before it
// zero. Besides the sanitizers' findings, a listing that breaks its own rules is one: entries
// without a root, an error beside entries, bounds passed, paths that are not paths.

#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "host/iso_files.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kFirstSector = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const host::IsoSectorReader read = [data, size](uint32_t lba, uint8_t* sector) {
        if (lba < kFirstSector) {
            std::memset(sector, 0, kSector);
            return true;
        }
        const uint64_t at = uint64_t{lba - kFirstSector} * kSector;
        if (at + kSector > size) {
            return false;
        }
        std::memcpy(sector, data + at, kSector);
        return true;
    };
    // Small bounds, so that an input reaches them.
    host::IsoLimits limits;
    limits.entries = 5000;
    limits.pathBytes = 256 * 1024;
    limits.directoryBytes = 4 * 1024 * 1024;
    const host::IsoListing listing = host::ListIsoFiles(read, "fuzz", limits);

    if (listing.entries.empty() == listing.error.empty()) {
        fuzz::Finding("a listing has entries or an error, never both or neither");
    }
    if (listing.entries.empty()) {
        return 0;
    }
    if (listing.entries.front().path != "/") {
        fuzz::Finding("a listing begins with the root");
    }
    // The primary tree and the Joliet tree are each bounded.
    uint64_t pathBytes = 0;
    size_t withSectors = 0;
    for (const host::IsoEntry& entry : listing.entries) {
        pathBytes += entry.path.size();
        // The zone below ends before the last sector number.
        bool inZone = false;
        for (const host::IsoExtent& extent : entry.extents) {
            inZone = inZone || (extent.count != 0 && extent.first < UINT32_MAX);
        }
        withSectors += inZone ? 1 : 0;
        const bool directory = entry.kind == host::IsoEntryKind::Directory;
        if (entry.path.empty() || entry.path.front() != '/' ||
            (entry.path.back() == '/') != directory) {
            fuzz::Finding("a path is absolute, and ends with '/' exactly for a directory");
        }
    }
    if (listing.entries.size() > 2 * limits.entries || pathBytes > 2 * limits.pathBytes) {
        fuzz::Finding("a listing passed its bounds");
    }
    if (host::FilesInZone(listing.entries, 0, UINT32_MAX).size() != withSectors) {
        fuzz::Finding("a zone of every sector names every entry that has sectors");
    }
    return 0;
}
