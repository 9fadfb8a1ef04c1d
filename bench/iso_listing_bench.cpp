// The listing of a disc's file system that names the files of a zone: 100,000 files in 10,000
// directories (100 folders of 100 folders of 10 files each), an image laid out here in memory
// with plain ISO 9660 records. Goal: well under a second, and under 100 MB. The counters give
// the entries listed, the heap the listing holds when it is done (mallinfo2) and the process's
// peak resident size, image included.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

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

struct Folder {
    std::vector<Record> records;
    uint32_t sector = 0;
    uint32_t sectors = 0;
};

std::vector<uint8_t> MakeImage() {
    char name[32];
    // The tree: the root, its folders, their folders; each with "." and ".." first.
    std::vector<Folder> folders(1 + kTopFolders + kTopFolders * kSubFolders);
    const auto top = [](int t) { return 1 + t; };
    const auto sub = [](int t, int s) { return 1 + kTopFolders + t * kSubFolders + s; };
    for (Folder& f : folders) {
        f.records = {{std::string(1, '\0'), 0, 0, true}, {std::string(1, '\1'), 0, 0, true}};
    }
    for (int t = 0; t < kTopFolders; ++t) {
        std::snprintf(name, sizeof name, "D%03d", t);
        folders[0].records.push_back({name, 0, 0, true});
        for (int s = 0; s < kSubFolders; ++s) {
            std::snprintf(name, sizeof name, "S%03d", s);
            folders[top(t)].records.push_back({name, 0, 0, true});
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::snprintf(name, sizeof name, "FILE%02d.DAT;1", f);
                folders[sub(t, s)].records.push_back({name, kDataSector, kSector, false});
            }
        }
    }
    uint32_t next = kFirstDirectorySector;
    for (Folder& f : folders) {
        f.sectors = DirectorySectors(f.records);
        f.sector = next;
        next += f.sectors;
    }
    const auto place = [&folders](Record& r, int folder) {
        r.extent = folders[folder].sector;
        r.size = folders[folder].sectors * kSector;
    };
    const auto selfAndParent = [&](int folder, int parent) {
        place(folders[folder].records[0], folder);
        place(folders[folder].records[1], parent);
    };
    selfAndParent(0, 0);
    for (int t = 0; t < kTopFolders; ++t) {
        place(folders[0].records[2 + t], top(t));
        selfAndParent(top(t), 0);
        for (int s = 0; s < kSubFolders; ++s) {
            place(folders[top(t)].records[2 + s], sub(t, s));
            selfAndParent(sub(t, s), top(t));
        }
    }

    std::vector<uint8_t> image(size_t{next} * kSector, 0);
    uint8_t* pvd = image.data() + 16 * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    Both32(pvd + 80, next);
    pvd[128] = kSector & 0xFF;  // logical block size, both-endian 16 bits
    pvd[129] = kSector >> 8;
    pvd[130] = kSector >> 8;
    pvd[131] = kSector & 0xFF;
    uint8_t* root = pvd + 156;
    root[0] = 34;
    Both32(root + 2, folders[0].sector);
    Both32(root + 10, folders[0].sectors * kSector);
    root[25] = 0x02;
    root[32] = 1;
    uint8_t* end = image.data() + 17 * kSector;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    for (const Folder& f : folders) {
        WriteDirectory(image, f.sector, f.records);
    }
    return image;
}

void BM_ListingOf100000FilesIn10000Folders(benchmark::State& state) {
    const std::vector<uint8_t> image = MakeImage();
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
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["damaged"] = damaged ? 1 : 0;
    state.counters["held_MB"] = static_cast<double>(heldBytes) / (1024.0 * 1024.0);
    state.counters["image_MB"] = static_cast<double>(image.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ListingOf100000FilesIn10000Folders)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
