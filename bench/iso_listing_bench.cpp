// The listing of a disc's file system that names the files of a zone, over images laid out
// here in memory with plain ISO 9660 records: 100,000 files in 10,000 directories (100 folders
// of 100 folders of 10 files each; goal: well under a second, and under 100 MB), and two
// hostile discs that the listing's bounds hold. The counters give the entries listed, the heap
// the listing holds when it is done (mallinfo2) and the peak resident size of a process that
// lists the disc once, its image included.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/iso_files.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr int kTopFolders = 100;
constexpr int kSubFolders = 100;
constexpr int kFilesPerFolder = 10;
// Every file's one sector of data, shared.
constexpr uint32_t kDataSector = 18;
constexpr uint32_t kFirstDirectorySector = 19;

void Both32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
        at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

struct Record {
    std::string name;  // "\0" and "\1" for "." and ".."
    uint32_t extent = 0;
    uint32_t size = 0;
    bool directory = false;
};

size_t RecordBytes(const Record& r) {
    return 33 + r.name.size() + (r.name.size() % 2 == 0 ? 1 : 0);
}

// The sectors a directory of these records takes: records never cross a sector.
uint32_t DirectorySectors(const std::vector<Record>& records) {
    uint32_t sectors = 1;
    size_t used = 0;
    for (const Record& r : records) {
        if (used + RecordBytes(r) > kSector) {
            ++sectors;
            used = 0;
        }
        used += RecordBytes(r);
    }
    return sectors;
}

void WriteDirectory(std::vector<uint8_t>& image, uint32_t sector,
                    const std::vector<Record>& records) {
    size_t at = size_t{sector} * kSector;
    size_t used = 0;
    for (const Record& r : records) {
        const size_t length = RecordBytes(r);
        if (used + length > kSector) {
            at += kSector - used;
            used = 0;
        }
        uint8_t* p = image.data() + at;
        p[0] = static_cast<uint8_t>(length);
        Both32(p + 2, r.extent);
        Both32(p + 10, r.size);
        p[25] = r.directory ? 0x02 : 0x00;
        p[28] = 1;  // volume sequence number, both-endian 16 bits
        p[31] = 1;
        p[32] = static_cast<uint8_t>(r.name.size());
        std::memcpy(p + 33, r.name.data(), r.name.size());
        at += length;
        used += length;
    }
}

// A folder of the image: its records ("." and ".." first) and, for each record of a folder
// in it, that folder's index.
struct Folder {
    std::vector<Record> records;
    std::vector<int> child;  // per record: the folder it is, or -1 for a file
    int parent = 0;
    uint32_t sector = 0;
    uint32_t sectors = 0;
};

struct Tree {
    std::vector<Folder> folders;
    int Add(int parent) {
        Folder f;
        f.parent = parent;
        f.records = {{std::string(1, '\0'), 0, 0, true}, {std::string(1, '\1'), 0, 0, true}};
        f.child = {-1, -1};
        folders.push_back(std::move(f));
        const int index = static_cast<int>(folders.size()) - 1;
        if (index != 0) {
            folders[parent].records.push_back({{}, 0, 0, true});
            folders[parent].child.push_back(index);
        }
        return index;
    }
    void Name(int folder, const std::string& name) {
        Folder& parent = folders[folders[folder].parent];
        for (size_t i = 0; i < parent.child.size(); ++i) {
            if (parent.child[i] == folder) {
                parent.records[i].name = name;
            }
        }
    }
    void File(int folder, const std::string& name, uint32_t extent) {
        folders[folder].records.push_back({name, extent, kSector, false});
        folders[folder].child.push_back(-1);
    }
};

// The image of the tree: the descriptors, the files' one data sector, the folders; the volume
// is at least volumeSectors long.
std::vector<uint8_t> MakeImage(Tree& tree, uint32_t volumeSectors = 0) {
    uint32_t next = kFirstDirectorySector;
    for (Folder& f : tree.folders) {
        f.sectors = DirectorySectors(f.records);
        f.sector = next;
        next += f.sectors;
    }
    for (size_t i = 0; i < tree.folders.size(); ++i) {
        Folder& f = tree.folders[i];
        const Folder& parent = tree.folders[f.parent];
        f.records[0].extent = f.sector;
        f.records[0].size = f.sectors * kSector;
        f.records[1].extent = parent.sector;
        f.records[1].size = parent.sectors * kSector;
        for (size_t r = 2; r < f.records.size(); ++r) {
            if (f.child[r] >= 0) {
                f.records[r].extent = tree.folders[f.child[r]].sector;
                f.records[r].size = tree.folders[f.child[r]].sectors * kSector;
            }
        }
    }
    const uint32_t volume = next > volumeSectors ? next : volumeSectors;
    std::vector<uint8_t> image(size_t{next} * kSector, 0);
    uint8_t* pvd = image.data() + 16 * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    Both32(pvd + 80, volume);
    pvd[128] = kSector & 0xFF;  // logical block size, both-endian 16 bits
    pvd[129] = kSector >> 8;
    pvd[130] = kSector >> 8;
    pvd[131] = kSector & 0xFF;
    uint8_t* root = pvd + 156;
    root[0] = 34;
    Both32(root + 2, tree.folders[0].sector);
    Both32(root + 10, tree.folders[0].sectors * kSector);
    root[25] = 0x02;
    root[32] = 1;
    uint8_t* end = image.data() + 17 * kSector;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    for (const Folder& f : tree.folders) {
        WriteDirectory(image, f.sector, f.records);
    }
    return image;
}

// 100 folders of 100 folders of 10 files.
std::vector<uint8_t> WideImage() {
    Tree tree;
    char name[32];
    tree.Add(0);
    for (int t = 0; t < kTopFolders; ++t) {
        const int top = tree.Add(0);
        std::snprintf(name, sizeof name, "D%03d", t);
        tree.Name(top, name);
        for (int s = 0; s < kSubFolders; ++s) {
            const int sub = tree.Add(top);
            std::snprintf(name, sizeof name, "S%03d", s);
            tree.Name(sub, name);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::snprintf(name, sizeof name, "FILE%02d.DAT;1", f);
                tree.File(sub, name, kDataSector);
            }
        }
    }
    return MakeImage(tree);
}

// A hostile disc: 80,000 records of one name in one folder, each on sectors of its own.
std::vector<uint8_t> SameNameImage() {
    constexpr uint32_t kRecords = 80'000;
    Tree tree;
    tree.Add(0);
    for (uint32_t i = 0; i < kRecords; ++i) {
        tree.File(0, "SAME.DAT;1", kDataSector + i);
    }
    return MakeImage(tree, kDataSector + kRecords);
}

// A hostile disc: a chain of 255 folders of 200-character names, each holding 40 files of
// 200-character names, whose paths run to 51 KB each: the listing's path bound ends it.
std::vector<uint8_t> DeepLongNamesImage() {
    Tree tree;
    int folder = tree.Add(0);
    for (int depth = 0; depth < 255; ++depth) {
        for (int f = 0; f < 40; ++f) {
            std::string name(200, static_cast<char>('A' + f % 26));
            name[0] = static_cast<char>('0' + f / 26);
            tree.File(folder, name, kDataSector);
        }
        const int next = tree.Add(folder);
        tree.Name(next, std::string(200, 'D'));
        folder = next;
    }
    return MakeImage(tree);
}

// Lists the image as the benchmark's work; the figures as counters, with the peak resident
// size of a child process that does one listing (its image included).
void ListImage(benchmark::State& state, const std::vector<uint8_t>& image) {
    const host::IsoSectorReader read = [&image](uint32_t lba, uint8_t* sector) {
        if (uint64_t{lba + 1} * kSector > image.size()) {
            return false;
        }
        std::memcpy(sector, image.data() + size_t{lba} * kSector, kSector);
        return true;
    };
    size_t entries = 0;
    size_t heldBytes = 0;
    bool damaged = true;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        const host::IsoListing listing = host::ListIsoFiles(read, "bench");
        heldBytes = mallinfo2().uordblks - before;
        entries = listing.entries.size();
        damaged = listing.damaged || !listing.error.empty();
        benchmark::DoNotOptimize(listing.entries.data());
    }
    double peakMb = 0;
    if (const pid_t child = fork(); child == 0) {
        const host::IsoListing listing = host::ListIsoFiles(read, "bench");
        _exit(listing.entries.empty() ? 1 : 0);
    } else if (child > 0) {
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) == child) {
            peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["damaged"] = damaged ? 1 : 0;
    state.counters["held_MB"] = static_cast<double>(heldBytes) / (1024.0 * 1024.0);
    state.counters["image_MB"] = static_cast<double>(image.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakMb;
}

void BM_ListingOf100000FilesIn10000Folders(benchmark::State& state) {
    ListImage(state, WideImage());
}
BENCHMARK(BM_ListingOf100000FilesIn10000Folders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListingOf80000RecordsOfOneName(benchmark::State& state) {
    ListImage(state, SameNameImage());
}
BENCHMARK(BM_ListingOf80000RecordsOfOneName)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListingOfDeepLongNamesToThePathBound(benchmark::State& state) {
    ListImage(state, DeepLongNamesImage());
}
BENCHMARK(BM_ListingOfDeepLongNamesToThePathBound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
