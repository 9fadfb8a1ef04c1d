#include "host/iso_files.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "host/cd_open.h"

namespace host {

namespace {

constexpr uint32_t kSectorBytes = ISO_BLOCKSIZE;
// Bounds of a walk that a damaged disc could otherwise make endless or huge: the library
// reads a whole directory into memory, so a directory that claims more than this is not read.
constexpr uint32_t kMaxDirectoryBytes = 16 * 1024 * 1024;
constexpr size_t kMaxDepth = 255;
constexpr size_t kMaxEntries = 1000000;

// The library reports what it finds wrong on a damaged disc to stderr; the listing's damaged
// flag says it instead.
class QuietLibrary {
  public:
    QuietLibrary() : previous_(cdio_log_set_handler(Ignore)) {}
    ~QuietLibrary() { cdio_log_set_handler(previous_); }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

  private:
    static void Ignore(cdio_log_level_t, const char*) {}
    cdio_log_handler_t previous_;
};

struct IsoCloser {
    void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using IsoHandle = std::unique_ptr<iso9660_t, IsoCloser>;

// The ISO name without its version (";1") and without the dot of a name that has no
// extension ("README.;1").
std::string PlainIsoName(std::string name) {
    if (const size_t semicolon = name.rfind(';'); semicolon != std::string::npos) {
        bool digits = semicolon + 1 < name.size();
        for (size_t i = semicolon + 1; i < name.size(); ++i) {
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        }
        if (digits) {
            name.resize(semicolon);
        }
    }
    if (name.size() > 1 && name.back() == '.') {
        name.pop_back();
    }
    return name;
}

std::string ParentOf(const std::string& path) {
    if (path == "/") {
        return path;
    }
    const size_t end = path.back() == '/' ? path.size() - 1 : path.size();
    const size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

struct Walk {
    std::vector<IsoEntry> entries;
    bool rockRidge = false;
    bool damaged = false;
};

// Adds an entry, or one more extent to the entry of the same path (a file recorded in
// several sections).
void AddEntry(std::vector<IsoEntry>& entries, std::map<std::string, size_t>& byPath,
              IsoEntry entry) {
    const auto [it, added] = byPath.try_emplace(entry.path, entries.size());
    if (added) {
        entries.push_back(std::move(entry));
        return;
    }
    IsoEntry& known = entries[it->second];
    for (const IsoExtent& extent : entry.extents) {
        bool present = false;
        for (const IsoExtent& have : known.extents) {
            present = present || (have.first == extent.first && have.count == extent.count);
        }
        if (!present) {
            known.extents.push_back(extent);
        }
    }
}

std::vector<IsoExtent> ExtentOf(const iso9660_stat_t& stat) {
    if (stat.size == 0) {
        return {};
    }
    // The sectors the size needs; the library's secsize says the same for a sound record.
    const uint32_t count = stat.size / kSectorBytes + (stat.size % kSectorBytes != 0 ? 1 : 0);
    return {IsoExtent{static_cast<uint32_t>(stat.lsn), count}};
}

// Walks the tree the handle was opened on (the primary one, or Joliet's), directories
// breadth first, each directory at most once.
Walk WalkTree(iso9660_t* iso, uint32_t volumeSectors) {
    Walk walk;
    std::map<std::string, size_t> byPath;
    std::set<uint32_t> walked;
    struct Pending {
        std::string rawPath;  // as the library looks it up
        std::string path;     // as it is shown
        size_t depth;
    };
    std::vector<Pending> queue{{"/", "/", 0}};
    for (size_t next = 0; next < queue.size(); ++next) {
        const Pending dir = queue[next];
        CdioList_t* list = iso9660_ifs_readdir(iso, dir.rawPath.c_str());
        if (list == nullptr) {
            walk.damaged = true;
            continue;
        }
        CdioListNode_t* node = nullptr;
        _CDIO_LIST_FOREACH(node, list) {
            const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
            if (stat == nullptr) {
                continue;
            }
            const std::string raw = stat->filename;
            if (raw == ".") {
                if (dir.path == "/") {
                    walked.insert(static_cast<uint32_t>(stat->lsn));
                    AddEntry(walk.entries, byPath, {"/", IsoEntryKind::Directory, ExtentOf(*stat)});
                }
                continue;
            }
            if (raw == ".." || raw.empty()) {
                continue;
            }
            if (walk.entries.size() >= kMaxEntries) {
                walk.damaged = true;
                break;
            }
            const bool rock = stat->rr.b3_rock == yep;
            walk.rockRidge = walk.rockRidge || rock;
            const std::string name = rock ? raw : PlainIsoName(raw);
            IsoEntry entry{dir.path + name, IsoEntryKind::File, ExtentOf(*stat)};
            for (const IsoExtent& extent : entry.extents) {
                if (static_cast<uint64_t>(extent.first) + extent.count > volumeSectors) {
                    walk.damaged = true;
                }
            }
            if (stat->type == iso9660_stat_s::_STAT_DIR) {
                entry.kind = IsoEntryKind::Directory;
                entry.path += '/';
                const uint32_t lsn = static_cast<uint32_t>(stat->lsn);
                const bool readable = stat->size <= kMaxDirectoryBytes &&
                                      static_cast<uint64_t>(lsn) + 1 <= volumeSectors &&
                                      dir.depth + 1 <= kMaxDepth;
                if (!readable || !walked.insert(lsn).second) {
                    walk.damaged = true;
                } else {
                    queue.push_back({dir.rawPath + raw + "/", entry.path, dir.depth + 1});
                }
            }
            AddEntry(walk.entries, byPath, std::move(entry));
        }
        iso9660_filelist_free(list);
    }
    return walk;
}

uint32_t VolumeSectors(iso9660_t* iso) {
    iso9660_pvd_t pvd{};
    if (!iso9660_ifs_read_pvd(iso, &pvd)) {
        return 0;
    }
    const int sectors = iso9660_get_pvd_space_size(&pvd);
    return sectors > 0 ? static_cast<uint32_t>(sectors) : 0;
}

// Gives the primary tree's files and directories their Joliet names: a file by the Joliet
// file on the same sectors, a directory by the Joliet directory of a file it holds (at any
// depth). The Joliet tree's own directory records are sectors of their directories too.
void TakeJolietNames(std::vector<IsoEntry>& entries, const std::vector<IsoEntry>& joliet) {
    std::map<std::pair<uint32_t, uint32_t>, const IsoEntry*> jolietFiles;
    for (const IsoEntry& entry : joliet) {
        if (entry.kind == IsoEntryKind::File && !entry.extents.empty()) {
            jolietFiles.try_emplace({entry.extents[0].first, entry.extents[0].count}, &entry);
        }
    }
    std::map<std::string, std::string> dirNames{{"/", "/"}};
    std::set<const IsoEntry*> matched;
    for (IsoEntry& entry : entries) {
        if (entry.kind != IsoEntryKind::File || entry.extents.empty()) {
            continue;
        }
        const auto it = jolietFiles.find({entry.extents[0].first, entry.extents[0].count});
        if (it == jolietFiles.end()) {
            continue;
        }
        matched.insert(it->second);
        std::string isoDir = ParentOf(entry.path);
        std::string jolietDir = ParentOf(it->second->path);
        entry.path = it->second->path;
        while (isoDir != "/" && jolietDir != "/" &&
               dirNames.try_emplace(isoDir, jolietDir).second) {
            isoDir = ParentOf(isoDir);
            jolietDir = ParentOf(jolietDir);
        }
    }
    // An empty file has no sectors to find it by: the Joliet tree's empty files stand for the
    // primary tree's.
    std::vector<IsoEntry> renamed;
    std::map<std::string, size_t> byPath;
    for (IsoEntry& entry : entries) {
        if (entry.kind == IsoEntryKind::File && entry.extents.empty()) {
            continue;
        }
        if (entry.kind == IsoEntryKind::Directory) {
            if (const auto it = dirNames.find(entry.path); it != dirNames.end()) {
                entry.path = it->second;
            }
        }
        AddEntry(renamed, byPath, std::move(entry));
    }
    for (const IsoEntry& entry : joliet) {
        if (entry.kind == IsoEntryKind::Directory || matched.count(&entry) == 0) {
            AddEntry(renamed, byPath, entry);
        }
    }
    entries = std::move(renamed);
}

}  // namespace

namespace {

// Walks the volume descriptor set from sector 16 to its terminator for a boot record (type 0).
bool HasBootRecord(iso9660_t* iso) {
    constexpr lsn_t kFirstDescriptor = 16;
    constexpr lsn_t kMostDescriptors = 32;
    constexpr uint8_t kBootRecord = 0;
    constexpr uint8_t kTerminator = 255;
    std::array<uint8_t, ISO_BLOCKSIZE> sector{};
    for (lsn_t lsn = kFirstDescriptor; lsn < kFirstDescriptor + kMostDescriptors; ++lsn) {
        if (iso9660_iso_seek_read(iso, sector.data(), lsn, 1) != ISO_BLOCKSIZE ||
            std::memcmp(sector.data() + 1, "CD001", 5) != 0 || sector[0] == kTerminator) {
            return false;
        }
        if (sector[0] == kBootRecord) {
            return true;
        }
    }
    return false;
}

}  // namespace

IsoListing ListIsoFiles(const std::string& path) {
    IsoListing listing;
    const QuietLibrary quiet;
    IsoHandle primary(iso9660_open_ext(path.c_str(), ISO_EXTENSION_ROCK_RIDGE));
    if (primary == nullptr) {
        listing.error = "no ISO 9660 file system could be read from '" + path + "'";
        return listing;
    }
    const uint32_t volumeSectors = VolumeSectors(primary.get());
    listing.bootRecord = HasBootRecord(primary.get());
    Walk walk = WalkTree(primary.get(), volumeSectors);
    primary.reset();
    listing.rockRidge = walk.rockRidge;
    listing.damaged = walk.damaged;
    listing.entries = std::move(walk.entries);

    IsoHandle joliet(iso9660_open_ext(path.c_str(), ISO_EXTENSION_JOLIET));
    if (joliet != nullptr && iso9660_ifs_get_joliet_level(joliet.get()) > 0) {
        listing.joliet = true;
        if (!listing.rockRidge) {
            Walk jolietWalk = WalkTree(joliet.get(), volumeSectors);
            listing.damaged = listing.damaged || jolietWalk.damaged;
            TakeJolietNames(listing.entries, jolietWalk.entries);
        }
    }
    if (listing.entries.empty()) {
        listing.error = "the file system of '" + path + "' has no readable root directory";
    }
    return listing;
}

std::vector<std::string> FilesInZone(std::span<const IsoEntry> entries, uint32_t first,
                                     uint32_t length) {
    std::vector<std::string> paths;
    const uint64_t end = static_cast<uint64_t>(first) + length;
    for (const IsoEntry& entry : entries) {
        for (const IsoExtent& extent : entry.extents) {
            if (extent.first < end && first < static_cast<uint64_t>(extent.first) + extent.count) {
                paths.push_back(entry.path);
                break;
            }
        }
    }
    return paths;
}

const IsoListing& ZoneFiles::Listing() {
    if (listing_ == nullptr) {
        listing_ = std::make_unique<IsoListing>(sourcePath_.empty() ? IsoListing{}
                                                                    : ListIsoFiles(sourcePath_));
    }
    return *listing_;
}

std::string FileSystemSource(const Options& options) {
    switch (options.cd) {
        case CdChoice::Path:
            return options.cdPath;
        case CdChoice::None:
            return {};
        case CdChoice::Default:
            break;
    }
    if (!options.simProfile.empty()) {
        return {};  // the simulated drive's own synthetic disc
    }
    for (const char* drive : kDefaultDrives) {
        struct stat info {};
        if (::stat(drive, &info) == 0) {
            return drive;
        }
    }
    return {};
}

std::vector<std::string> ZoneFiles::Files(uint32_t first, uint32_t length) {
    return FilesInZone(Listing().entries, first, length);
}

}  // namespace host
