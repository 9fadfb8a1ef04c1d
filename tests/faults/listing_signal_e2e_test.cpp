// SIGTERM while the host lists the disc's file system after the test: the run ends in order
// all the same, with its summary, its report (the listing cut short, so damaged) and 128 + 15.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/iso_tools.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

constexpr uint32_t kSector = 2048;

void Both32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
        at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Writes a record at p; returns its length.
size_t PutRecord(uint8_t* p, const char* name, size_t nameLength, uint32_t extent, uint32_t size,
                 bool directory) {
    const size_t length = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    p[0] = static_cast<uint8_t>(length);
    Both32(p + 2, extent);
    Both32(p + 10, size);
    p[25] = directory ? 0x02 : 0x00;
    p[32] = static_cast<uint8_t>(nameLength);
    std::memcpy(p + 33, name, nameLength);
    return length;
}

// A plain ISO 9660 image of folders folders of files empty files each, laid out by hand: the
// listing of a million entries takes its time, which is when the signal comes.
std::vector<uint8_t> ManyFiles(uint32_t folders, uint32_t files) {
    constexpr size_t kRecord = 40;  // a 6-letter name and its pad byte
    const uint32_t perSector = kSector / kRecord;
    const uint32_t folderSectors = (files + 2 + perSector - 1) / perSector;
    const uint32_t rootSectors = (folders + 2 + perSector - 1) / perSector;
    const uint32_t root = 18;
    const uint32_t first = root + rootSectors;
    const uint32_t total = first + folders * folderSectors;
    std::vector<uint8_t> image(size_t{total} * kSector, 0);
    uint8_t* pvd = image.data() + 16 * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "TREVIK_MANY                     ", 32);
    Both32(pvd + 80, total);
    PutRecord(pvd + 156, "\0", 1, root, rootSectors * kSector, true);
    uint8_t* end = image.data() + 17 * kSector;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    const auto directory = [&](uint32_t at, uint32_t sectors, uint32_t parent,
                               uint32_t parentSectors, uint32_t count, auto&& entry) {
        size_t offset = 0;
        uint32_t sector = 0;
        const auto put = [&](const char* name, size_t n, uint32_t extent, uint32_t size, bool dir) {
            if (offset + kRecord > kSector) {
                ++sector;
                offset = 0;
            }
            offset += PutRecord(image.data() + size_t{at + sector} * kSector + offset, name, n,
                                extent, size, dir);
        };
        put("\0", 1, at, sectors * kSector, true);
        put("\1", 1, parent, parentSectors * kSector, true);
        char name[8];
        for (uint32_t i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "%c%05u", entry.letter, i % 100000);
            put(name, 6, entry.extent(i), entry.size(i), entry.dir);
        }
    };
    struct RootEntries {
        char letter = 'D';
        bool dir = true;
        uint32_t first, sectors;
        uint32_t extent(uint32_t i) const { return first + i * sectors; }
        uint32_t size(uint32_t) const { return sectors * kSector; }
    };
    struct FileEntries {
        char letter = 'F';
        bool dir = false;
        uint32_t extent(uint32_t) const { return 0; }
        uint32_t size(uint32_t) const { return 0; }
    };
    directory(root, rootSectors, root, rootSectors, folders,
              RootEntries{'D', true, first, folderSectors});
    for (uint32_t f = 0; f < folders; ++f) {
        directory(first + f * folderSectors, folderSectors, root, rootSectors, files,
                  FileEntries{});
    }
    return image;
}

// Runs the FAST test of the image in the background, waits for the program's farewell text
// (its last words before it ends), then sends SIGTERM while the host lists the disc. On a
// loaded machine the driver may wake only after the listing is done (the run then ends with
// 0): that attempt proves nothing either way, so it is run again, up to five times.
constexpr const char* kDriver = R"(#!/bin/bash
bin=$1
for attempt in 1 2 3 4 5; do
    rm -f run.out run.err r.json
    "$bin" --batch fast --cd many.iso --report r.json > run.out 2> run.err &
    pid=$!
    for i in $(seq 1 4000); do grep -q "Read the manual" run.err 2>/dev/null && break; sleep 0.005; done
    kill -TERM $pid
    for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
    kill -0 $pid 2>/dev/null && { kill -KILL $pid; echo 91 > run.rc; exit 0; }
    wait $pid
    rc=$?
    echo $rc > run.rc
    [ $rc -ne 0 ] && exit 0
done
)";

TEST(ListingSignal, SigtermWhileTheDiscIsListedEndsInOrder) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const std::vector<uint8_t> image = ManyFiles(1000, 1000);
    std::ofstream(dir / "many.iso", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    std::ofstream(dir / "driver.sh") << kDriver;
    ASSERT_TRUE(testing_support::Run("cd " + testing_support::Quote(dir.path()) +
                                     " && bash driver.sh " + testing_support::TrevikBinary()));
    const std::string err = ReadFile(dir / "run.err");
    ASSERT_NE(err.find("WALKER 100%"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir / "run.rc"), "143\n") << err;
    EXPECT_NE(err.find("exit status: 143\n"), std::string::npos) << err;
    const nlohmann::json report = nlohmann::json::parse(ReadFile(dir / "r.json"));
    EXPECT_EQ(report.at("exitCode"), 143);
    EXPECT_EQ(report.at("disc").at("fileSystem").at("damaged"), true);
}

}  // namespace
