/*
 * Lists the files and directories of an ISO 9660 image with the sectors each one occupies, and
 * tells which of them touch a given range of sectors. The path overload of ListIsoFiles makes a
 * sector reader, over a cue sheet or over the image itself, and hands it to the overload that
 * parses. That one reads the volume descriptors, walks the primary tree and, if there is a Joliet
 * tree and no Rock Ridge was seen, walks that too and merges its names in. Bad records and
 * exceeded limits mark the listing damaged but keep what was read. ZoneFiles makes its listing on
 * first use and keeps it.
 */
#include "host/iso_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "pc/cd/cue_source.h"
#include "pc/clock.h"

namespace host {

namespace {

constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kFirstDescriptor = 16;
// Bounds the scan to sectors 16 to 47, so a set without a terminator still ends.
constexpr uint32_t kMostDescriptors = 32;
constexpr uint8_t kBootRecord = 0;
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr uint8_t kSupplementaryDescriptor = 2;
constexpr uint8_t kTerminator = 255;
// Offsets in a volume descriptor.
constexpr size_t kVolumeSpaceAt = 80;
// The three bytes here tell a Joliet descriptor (%/@, %/C or %/E) from other supplementary ones.
constexpr size_t kEscapesAt = 88;
// The root's directory record is embedded in the descriptor, in the same layout as the records of
// a directory.
constexpr size_t kRootRecordAt = 156;
// A directory record: its length, extent, size, flags and name.
constexpr size_t kRecordExtentAt = 2;
constexpr size_t kRecordSizeAt = 10;
constexpr size_t kRecordFlagsAt = 25;
constexpr size_t kRecordNameLengthAt = 32;
constexpr size_t kRecordNameAt = 33;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMoreExtents = 0x80;
// Continuation areas of one record's Rock Ridge entries that are followed.
constexpr int kMaxContinuations = 8;

// ISO 9660 stores these numbers twice, little-endian half first, so reading four bytes at the
// field's offset is enough. Going byte by byte needs no alignment.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The ISO name without its version (";1") and without the dot of a name that has no
// extension ("README.;1").
std::string PlainIsoName(std::string name) {
    if (const size_t semicolon = name.rfind(';'); semicolon != std::string::npos) {
        // Starts false for a bare trailing semicolon, so "FILE;" and "A;B" stay whole while
        // "A.TXT;1" becomes "A.TXT".
        bool digits = semicolon + 1 < name.size();
        for (size_t i = semicolon + 1; i < name.size(); ++i) {
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        }
        if (digits) {
            name.resize(semicolon);
        }
    }
    // The size test keeps a lone "." from becoming an empty name; ReadDirectory then rejects it as
    // a damaged one.
    if (name.size() > 1 && name.back() == '.') {
        name.pop_back();
    }
    return name;
}

// The directory that holds path, with its trailing slash: "/A/B.TXT" and "/A/B/" both give "/A/",
// and "/A/" gives "/". The root is its own parent, so loops that climb must test for "/". The path
// must not be empty.
std::string ParentOf(const std::string& path) {
    if (path == "/") {
        return path;
    }
    const size_t end = path.back() == '/' ? path.size() - 1 : path.size();
    const size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

// What one tree's walk yields. When damaged is set the entries may be incomplete, but those
// present are still used.
struct Walk {
    std::vector<IsoEntry> entries;
    bool rockRidge = false;
    bool damaged = false;
};

// Adds an entry, or one more extent to the entry of the same path (a file recorded in
// several sections, a directory of both trees). known holds every (entry, extent) added, so
// that many records of one name cost no more than as many names.
void AddEntry(std::vector<IsoEntry>& entries, std::map<std::string, size_t>& byPath,
              std::set<std::tuple<size_t, uint32_t, uint32_t>>& known, IsoEntry entry) {
    // The map holds indexes into entries, which stay right because entries are only appended,
    // never removed or reordered. The kind of the first entry with a path is the one kept.
    const auto [it, added] = byPath.try_emplace(entry.path, entries.size());
    if (added) {
        for (const IsoExtent& extent : entry.extents) {
            known.emplace(it->second, extent.first, extent.count);
        }
        entries.push_back(std::move(entry));
        return;
    }
    IsoEntry& have = entries[it->second];
    for (const IsoExtent& extent : entry.extents) {
        // The key includes the entry's index, so two paths may share the same sectors while one
        // path never lists an extent twice.
        if (known.emplace(it->second, extent.first, extent.count).second) {
            have.extents.push_back(extent);
        }
    }
}

// The sectors a recorded size takes up: 2048 bytes give 1, 2049 give 2. Adding the remainder
// separately avoids the 32-bit overflow that rounding up by addition could cause near the top of
// the range. Size 0 gives no extent, which is how empty files are recognised later.
std::vector<IsoExtent> ExtentOf(uint32_t lsn, uint32_t size) {
    if (size == 0) {
        return {};
    }
    const uint32_t count = size / kSectorBytes + (size % kSectorBytes != 0 ? 1 : 0);
    return {IsoExtent{lsn, count}};
}

// A Joliet name (UCS-2, big-endian; UTF-16 pairs kept together) as UTF-8.
std::string FromUcs2(const uint8_t* bytes, size_t length) {
    std::string out;
    // An odd last byte is left out, as it cannot form a unit.
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint32_t c = static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < length) {
            const uint32_t low = static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00, for example, gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half
                // is then skipped by the extra step of i.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // half a pair
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One directory record, as the walk needs it.
struct Record {
    uint32_t extent = 0;
    uint32_t size = 0;
    uint8_t flags = 0;
    bool self = false;    // "."
    bool parent = false;  // ".."
    std::string name;     // the ISO (or Joliet) name as recorded
    bool rock = false;    // it carries Rock Ridge entries
    bool hasRockName = false;
    std::string rockName;
    uint8_t suspSkip = 0;  // of the root's "." record: where the others' entries begin
};

// Walks one directory tree. It keeps a reference to the reader, which must outlive it, and Run
// moves the result out, so each walker serves for one run.
class TreeWalker {
  public:
    TreeWalker(const IsoSectorReader& read, uint32_t volumeSectors, bool joliet,
               const IsoLimits& limits)
        : read_(read), volumeSectors_(volumeSectors), joliet_(joliet), limits_(limits) {}

    Walk Run(const uint8_t* rootRecord);

  private:
    // Sectors beyond the volume size count as unreadable, so no recorded address makes the reader
    // go past it.
    bool ReadSector(uint32_t lba, std::array<uint8_t, kSectorBytes>& sector) {
        return lba < volumeSectors_ && read_(lba, sector.data());
    }
    // Parses the record at bytes (length bytes[0], within the sector); false when malformed.
    bool ParseRecord(const uint8_t* bytes, size_t room, Record& record);
    // The Rock Ridge entries of the system use area from..to, and the continuation areas
    // they point at.
    void ParseSystemUse(const uint8_t* from, const uint8_t* to, Record& record);
    // Adds the records of one directory to the walk and queues its subdirectories instead of
    // descending, so nesting on the disc costs no stack.
    void ReadDirectory(const std::string& path, uint32_t extent, uint32_t size, size_t depth);
    // True, and the walk stopped as damaged, when one more entry with a path of pathBytes
    // would pass a bound.
    bool Full(size_t pathBytes);

    const IsoSectorReader& read_;
    uint32_t volumeSectors_;
    bool joliet_;
    IsoLimits limits_;
    Walk walk_;
    // Path to index in walk_.entries, for AddEntry.
    std::map<std::string, size_t> byPath_;
    std::set<std::tuple<size_t, uint32_t, uint32_t>> known_;
    // First sectors of the directories already queued; this is what stops a directory that points
    // back at an ancestor from being walked forever.
    std::unordered_set<uint32_t> walked_;
    struct Pending {
        std::string path;
        uint32_t extent;
        uint32_t size;
        size_t depth;
    };
    // Grows while Run steps through it by index; nothing is taken out.
    std::vector<Pending> queue_;
    uint64_t pathBytes_ = 0;
    // Sum of the recorded sizes of the directories taken up so far, held against
    // limits_.directoryBytes.
    uint64_t directoryBytes_ = 0;
    // Set from the root's "." record, which must therefore be parsed before the records it applies
    // to.
    uint8_t suspSkip_ = 0;
    // Once set, the loops of Run and ReadDirectory end and the entries gathered so far are the
    // result.
    bool stopped_ = false;
};

bool TreeWalker::Full(size_t pathBytes) {
    if (walk_.entries.size() >= limits_.entries || pathBytes_ + pathBytes > limits_.pathBytes) {
        walk_.damaged = true;
        stopped_ = true;
    }
    return stopped_;
}

bool TreeWalker::ParseRecord(const uint8_t* bytes, size_t room, Record& record) {
    const size_t length = bytes[0];
    // Passing this test puts the fixed fields, offsets 0 to 32, inside the sector, so they can be
    // read below.
    if (length < kRecordNameAt || length > room) {
        return false;
    }
    const size_t nameLength = bytes[kRecordNameLengthAt];
    if (kRecordNameAt + nameLength > length) {
        return false;
    }
    record.extent = Le32(bytes + kRecordExtentAt);
    record.size = Le32(bytes + kRecordSizeAt);
    record.flags = bytes[kRecordFlagsAt];
    const uint8_t* name = bytes + kRecordNameAt;
    // A single byte 0 or 1 stands for "." or ".." in the Joliet tree as well, so this is settled
    // before any name is decoded as UCS-2.
    record.self = nameLength == 1 && name[0] == 0;
    record.parent = nameLength == 1 && name[0] == 1;
    record.name = joliet_ && !record.self && !record.parent
                      ? FromUcs2(name, nameLength)
                      : std::string(reinterpret_cast<const char*>(name), nameLength);
    if (!joliet_) {
        // The system use area follows the name and its pad byte.
        const size_t use = kRecordNameAt + nameLength + (nameLength % 2 == 0 ? 1 : 0);
        // An 8-byte name is padded, so its area begins at 33 + 8 + 1 = 42; a 9-byte name needs no
        // pad and also gives 42. The "." record is read without a skip because it is the one that
        // carries the skip value.
        const size_t skip = record.self ? 0 : suspSkip_;
        if (use + skip < length) {
            ParseSystemUse(bytes + use + skip, bytes + length, record);
        }
    }
    return true;
}

void TreeWalker::ParseSystemUse(const uint8_t* from, const uint8_t* to, Record& record) {
    std::array<uint8_t, kSectorBytes> continuation{};
    // The record's own area and then at most kMaxContinuations more, so continuation entries that
    // point at each other cannot loop forever.
    for (int areas = 0; areas <= kMaxContinuations; ++areas) {
        uint32_t nextBlock = 0;
        uint32_t nextOffset = 0;
        uint32_t nextLength = 0;
        const uint8_t* p = from;
        // Each entry is two signature letters, a length that counts the whole entry, a version
        // byte and its data. A length under 4 would not get past its own header, so it ends the
        // area.
        while (to - p >= 4) {
            const size_t length = p[2];
            if (length < 4 || static_cast<size_t>(to - p) < length) {
                break;
            }
            const char a = static_cast<char>(p[0]);
            const char b = static_cast<char>(p[1]);
            if (a == 'S' && b == 'T') {
                // Ends this area only: a continuation noted earlier in it is still followed.
                break;
            }
            if (a == 'S' && b == 'P' && length >= 7 && p[4] == 0xBE && p[5] == 0xEF) {
                record.suspSkip = p[6];
            } else if (a == 'C' && b == 'E' && length >= 28) {
                // Only noted here and followed once the whole area is parsed; if an area has
                // several, the last one counts.
                nextBlock = Le32(p + 4);
                nextOffset = Le32(p + 12);
                nextLength = Le32(p + 20);
            } else if (a == 'N' && b == 'M' && length >= 5) {
                // Flags: 1 the name goes on in the next NM, 2 and 4 the current and parent
                // directory.
                if ((p[4] & 0x06) == 0) {
                    // A long name comes in pieces, possibly across continuation areas, and is
                    // joined in the order they are met.
                    record.rockName.append(reinterpret_cast<const char*>(p + 5), length - 5);
                    record.hasRockName = true;
                }
                record.rock = true;
            } else if ((a == 'R' && b == 'R') || (a == 'P' && (b == 'X' || b == 'N' || b == 'L')) ||
                       (a == 'S' && (b == 'L' || b == 'F')) || (a == 'T' && b == 'F') ||
                       (a == 'C' && b == 'L') || (a == 'R' && b == 'E')) {
                record.rock = true;
            }
            p += length;
        }
        // The next address was copied out first, because this read overwrites the buffer the
        // current area may lie in. A continuation that cannot be read ends the parsing but keeps
        // the entries already found.
        if (nextLength == 0 || nextOffset >= kSectorBytes || !ReadSector(nextBlock, continuation)) {
            return;
        }
        from = continuation.data() + nextOffset;
        // Cut at the sector's end; the sum is 64-bit so that a huge recorded length cannot wrap
        // round to a small one.
        to = continuation.data() +
             std::min<uint64_t>(kSectorBytes, uint64_t{nextOffset} + nextLength);
    }
}

void TreeWalker::ReadDirectory(const std::string& path, uint32_t extent, uint32_t size,
                               size_t depth) {
    // Charged by the recorded size before anything is read, so a directory that passes the bound
    // costs no reads.
    directoryBytes_ += size;
    if (directoryBytes_ > limits_.directoryBytes) {
        walk_.damaged = true;
        stopped_ = true;
        return;
    }
    std::array<uint8_t, kSectorBytes> sector{};
    const uint32_t sectors = size / kSectorBytes + (size % kSectorBytes != 0 ? 1 : 0);
    // The entry of the record before, while it says more extents of it follow.
    std::optional<size_t> continued;
    for (uint32_t s = 0; s < sectors && !stopped_; ++s) {
        // An unreadable sector gives up the rest of this directory; Run still goes on with the
        // others in the queue.
        if (!ReadSector(extent + s, sector)) {
            walk_.damaged = true;
            return;
        }
        // This comes after the first sector was read, so an unreadable root leaves the list empty,
        // which ListIsoFiles reports as an error.
        if (depth == 0 && s == 0 && !Full(path.size())) {
            // The root, as its descriptor records it, whatever its own records say.
            pathBytes_ += path.size();
            AddEntry(walk_.entries, byPath_, known_,
                     {path, IsoEntryKind::Directory, ExtentOf(extent, size)});
        }
        size_t at = 0;
        // Records do not cross sectors: a zero length byte means the rest of this one is padding,
        // and the next sector starts with a new record.
        while (at < kSectorBytes && sector[at] != 0 && !stopped_) {
            Record record;
            if (!ParseRecord(sector.data() + at, kSectorBytes - at, record)) {
                // Without a valid length the next record cannot be located, so the rest of the
                // sector is dropped and reading resumes at the next one.
                walk_.damaged = true;
                break;
            }
            // Moves on before any of the continues below, which would otherwise parse the same
            // record again without end.
            at += sector[at];
            if (record.self) {
                if (depth == 0 && s == 0) {
                    suspSkip_ = record.suspSkip;
                    walk_.rockRidge = walk_.rockRidge || record.rock;
                }
                continue;
            }
            if (record.parent) {
                continue;
            }
            walk_.rockRidge = walk_.rockRidge || record.rock;
            // A Rock Ridge name is taken as it stands; only recorded names lose their version and
            // final dot.
            std::string name = record.hasRockName ? record.rockName : PlainIsoName(record.name);
            if (name.empty()) {
                continue;
            }
            // A name is one part of a path: a '/' in it (no tool writes one) would make it
            // several, and "." and ".." name other directories.
            if (name == "." || name == "..") {
                walk_.damaged = true;
                continue;
            }
            for (char& c : name) {
                if (c == '/') {
                    c = '?';
                    walk_.damaged = true;
                }
            }
            const std::vector<IsoExtent> extents = ExtentOf(record.extent, record.size);
            for (const IsoExtent& e : extents) {
                // An extent that runs past the volume marks damage, but its entry is still listed.
                // The 64-bit sum keeps a high start sector from wrapping.
                if (static_cast<uint64_t>(e.first) + e.count > volumeSectors_) {
                    walk_.damaged = true;
                }
            }
            const bool more = (record.flags & kFlagMoreExtents) != 0;
            // A file in several sections has one record for each, and all but the last carry the
            // more-extents flag. The record after a flagged one is taken as its next section
            // without comparing names; continued lives outside the sector loop, so the sections
            // may span two sectors.
            if (continued) {
                // The next section of the same file.
                IsoEntry& entry = walk_.entries[*continued];
                for (const IsoExtent& e : extents) {
                    if (known_.emplace(*continued, e.first, e.count).second) {
                        entry.extents.push_back(e);
                    }
                }
                continued = more ? continued : std::nullopt;
                continue;
            }
            const bool directory = (record.flags & kFlagDirectory) != 0;
            // Asked before the entry is built, with the final path length including a directory's
            // slash.
            if (Full(path.size() + name.size() + (directory ? 1 : 0))) {
                break;
            }
            // The path from its directory's, at its own length: paths are most of a listing.
            IsoEntry entry{{}, IsoEntryKind::File, extents};
            entry.path.reserve(path.size() + name.size() + (directory ? 1 : 0));
            entry.path.append(path).append(name);
            if (directory) {
                entry.kind = IsoEntryKind::Directory;
                entry.path += '/';
                const bool readable = record.size <= kMaxIsoDirectoryBytes &&
                                      record.extent < volumeSectors_ && depth + 1 <= kMaxIsoDepth;
                // The order matters: a directory that is not readable does not claim its sector in
                // walked_. One that is refused here is still listed, only its contents are not.
                if (!readable || !walked_.insert(record.extent).second) {
                    walk_.damaged = true;
                } else {
                    queue_.push_back({entry.path, record.extent, record.size, depth + 1});
                }
            }
            // Counted even if AddEntry merges the record into an existing path, so endless repeats
            // of one name still reach the bound.
            pathBytes_ += entry.path.size();
            const size_t index = walk_.entries.size();
            AddEntry(walk_.entries, byPath_, known_, std::move(entry));
            // If the list did not grow, the record was merged into an older entry and index names
            // nothing. Its later sections then come through as ordinary records and are merged by
            // path too.
            if (more && walk_.entries.size() > index) {
                continued = index;
            }
        }
    }
}

// Walks the tree of the root record (the primary one, or Joliet's), directories breadth
// first, each directory at most once.
Walk TreeWalker::Run(const uint8_t* rootRecord) {
    const uint32_t extent = Le32(rootRecord + kRecordExtentAt);
    const uint32_t size = Le32(rootRecord + kRecordSizeAt);
    // Returns no entries at all, which the caller turns into an error.
    if (extent >= volumeSectors_ || size > kMaxIsoDirectoryBytes) {
        walk_.damaged = true;
        return walk_;
    }
    // Keeps a subdirectory that points at the root from being walked as a new one.
    walked_.insert(extent);
    queue_.push_back({"/", extent, size, 0});
    for (size_t next = 0; next < queue_.size() && !stopped_; ++next) {
        // Asked between directories, so a stop takes effect once the current directory is done;
        // the partial result counts as damaged.
        if (limits_.stop && limits_.stop()) {
            walk_.damaged = true;
            break;
        }
        // A copy, because ReadDirectory appends to queue_ and may move its elements.
        const Pending dir = queue_[next];
        ReadDirectory(dir.path, dir.extent, dir.size, dir.depth);
    }
    return std::move(walk_);
}

// Gives the primary tree's files and directories their Joliet names: a file by the Joliet
// file on the same sectors, a directory by the Joliet directory of a file it holds (at any
// depth). The Joliet tree's own directory records are sectors of their directories too.
void TakeJolietNames(std::vector<IsoEntry>& entries, const std::vector<IsoEntry>& joliet) {
    // Keyed by first sector and count of the first extent; of several Joliet files on the same
    // sectors the first is kept. The pointers go into joliet, which must stay unchanged here.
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
        // Taken before entry.path is replaced, since the climb below needs the ISO directory.
        std::string isoDir = ParentOf(entry.path);
        std::string jolietDir = ParentOf(it->second->path);
        entry.path = it->second->path;
        // Climbs both trees in step: if "/DOCS/A.TXT" matches "/Documents/a.txt", "/DOCS/" is
        // mapped to "/Documents/". It stops at a root or at a directory already mapped, whose
        // first mapping stands.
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
    std::set<std::tuple<size_t, uint32_t, uint32_t>> known;
    for (IsoEntry& entry : entries) {
        if (entry.kind == IsoEntryKind::File && entry.extents.empty()) {
            continue;
        }
        if (entry.kind == IsoEntryKind::Directory) {
            // A directory with no matched file below it has no mapping and keeps its ISO name; its
            // Joliet counterpart is then added separately.
            if (const auto it = dirNames.find(entry.path); it != dirNames.end()) {
                entry.path = it->second;
            }
        }
        AddEntry(renamed, byPath, known, std::move(entry));
    }
    for (const IsoEntry& entry : joliet) {
        // Joliet directories go in even when renamed ones exist, so that AddEntry joins the
        // sectors of both trees under one path. Files are added only if unmatched, which includes
        // the empty ones.
        if (entry.kind == IsoEntryKind::Directory || matched.count(&entry) == 0) {
            AddEntry(renamed, byPath, known, entry);
        }
    }
    entries = std::move(renamed);
}

// The volume descriptor set from sector 16 to its terminator: the primary descriptor, a
// Joliet one, a boot record.
struct Descriptors {
    std::optional<std::array<uint8_t, kSectorBytes>> primary;
    std::optional<std::array<uint8_t, kSectorBytes>> joliet;
    bool bootRecord = false;
};

// Takes the first primary and the first Joliet descriptor. An unreadable sector or one without the
// "CD001" mark ends the scan like a terminator does, and what was found before it is still used.
Descriptors ReadDescriptors(const IsoSectorReader& read) {
    Descriptors found;
    std::array<uint8_t, kSectorBytes> sector{};
    for (uint32_t lba = kFirstDescriptor; lba < kFirstDescriptor + kMostDescriptors; ++lba) {
        if (!read(lba, sector.data()) || std::memcmp(sector.data() + 1, "CD001", 5) != 0 ||
            sector[0] == kTerminator) {
            break;
        }
        if (sector[0] == kBootRecord) {
            found.bootRecord = true;
        } else if (sector[0] == kPrimaryDescriptor && !found.primary) {
            found.primary = sector;
        } else if (sector[0] == kSupplementaryDescriptor && !found.joliet &&
                   sector[kEscapesAt] == '%' && sector[kEscapesAt + 1] == '/' &&
                   (sector[kEscapesAt + 2] == '@' || sector[kEscapesAt + 2] == 'C' ||
                    sector[kEscapesAt + 2] == 'E')) {
            found.joliet = sector;
        }
    }
    return found;
}

}  // namespace

IsoListing ListIsoFiles(const IsoSectorReader& read, const std::string& name,
                        const IsoLimits& limits) {
    IsoListing listing;
    const Descriptors descriptors = ReadDescriptors(read);
    if (!descriptors.primary) {
        listing.error = "no ISO 9660 file system could be read from '" + name + "'";
        return listing;
    }
    // The primary descriptor's volume size bounds both walks.
    const uint32_t volumeSectors = Le32(descriptors.primary->data() + kVolumeSpaceAt);
    listing.bootRecord = descriptors.bootRecord;
    Walk walk = TreeWalker(read, volumeSectors, false, limits)
                    .Run(descriptors.primary->data() + kRootRecordAt);
    listing.rockRidge = walk.rockRidge;
    listing.damaged = walk.damaged;
    listing.entries = std::move(walk.entries);
    if (descriptors.joliet) {
        listing.joliet = true;
        // Rock Ridge names take precedence: the Joliet tree is then reported as present but not
        // walked.
        if (!listing.rockRidge) {
            // A new walker, so the limits on entries and bytes apply to each tree separately.
            Walk jolietWalk = TreeWalker(read, volumeSectors, true, limits)
                                  .Run(descriptors.joliet->data() + kRootRecordAt);
            listing.damaged = listing.damaged || jolietWalk.damaged;
            TakeJolietNames(listing.entries, jolietWalk.entries);
        }
    }
    if (listing.entries.empty()) {
        listing.error = "the file system of '" + name + "' has no readable root directory";
    }
    return listing;
}

// Opens the image at path and lists it; failures come back in the listing's error. The reader
// lambdas borrow the open source, which is why it is released only after the listing is complete.
IsoListing ListIsoFiles(const std::string& path, const IsoLimits& limits) {
    // A raw image is read through its sheet: the sectors of its data track.
    if (const std::string sheet = pc::CueSource::SheetFor(path); !sheet.empty()) {
        std::string error;
        std::unique_ptr<pc::CueSource> cue = pc::CueSource::Open(sheet, error);
        if (cue == nullptr) {
            IsoListing listing;
            listing.error = error;
            return listing;
        }
        // Serves only the reads of this listing and ends with the call.
        pc::VirtualClock clock;
        return ListIsoFiles(
            [&cue, &clock](uint32_t lba, uint8_t* sector) {
                return cue->Read(lba, 1, sector, clock) == 0;
            },
            path, limits);
    }
    // Without blocking, so that a FIFO is not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // Only regular files and block devices are accepted. The descriptor may be open when this
    // fails, hence the separate test before closing it.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        if (fd >= 0) {
            ::close(fd);
        }
        IsoListing listing;
        listing.error = "no ISO 9660 file system could be read from '" + path + "'";
        return listing;
    }
    IsoListing listing = ListIsoFiles(
        [fd](uint32_t lba, uint8_t* sector) {
            // Widened before multiplying: sector 2097152 lies at exactly 4 GiB, which would wrap
            // to 0 in 32 bits.
            const auto at = static_cast<off_t>(static_cast<uint64_t>(lba) * kSectorBytes);
            // A short read, as at the end of a truncated image, counts as a failure, so no partly
            // filled sector is parsed.
            return ::pread(fd, sector, kSectorBytes, at) == static_cast<ssize_t>(kSectorBytes);
        },
        path, limits);
    ::close(fd);
    return listing;
}

// Paths of the entries, directories included, with an extent that overlaps the zone, in listing
// order.
std::vector<std::string> FilesInZone(std::span<const IsoEntry> entries, uint32_t first,
                                     uint32_t length) {
    std::vector<std::string> paths;
    const uint64_t end = static_cast<uint64_t>(first) + length;
    for (const IsoEntry& entry : entries) {
        for (const IsoExtent& extent : entry.extents) {
            // Both ranges exclude their end: a zone of 10 sectors from 100 meets an extent at 109
            // but not one at 110. The 64-bit ends keep zones near the top of the sector range from
            // wrapping.
            if (extent.first < end && first < static_cast<uint64_t>(extent.first) + extent.count) {
                paths.push_back(entry.path);
                // One overlapping extent is enough; going on could list the same path twice.
                break;
            }
        }
    }
    return paths;
}

const IsoListing& ZoneFiles::Listing() {
    if (listing_ == nullptr) {
        // Set before the reading, so a failed attempt is kept as well and is not repeated on each
        // call.
        listing_ = std::make_unique<IsoListing>();
        if (sourcePath_.empty()) {
            listing_->error = "the run's disc has no file system of its own to read";
        } else {
            *listing_ = ListIsoFiles(sourcePath_, limits_);
        }
    }
    return *listing_;
}

// A listing that failed with no entries gives an empty result, the same as a zone no file touches;
// the error in Listing() tells them apart.
std::vector<std::string> ZoneFiles::Files(uint32_t first, uint32_t length) {
    return FilesInZone(Listing().entries, first, length);
}

}  // namespace host
