#include "host/iso_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/cd_open.h"
#include "support/iso_tools.h"
#include "support/json_schema.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using host::FilesInZone;
using host::IsoEntry;
using host::IsoEntryKind;
using host::IsoListing;
using host::ListIsoFiles;
using testing_support::Capture;
using testing_support::Quote;
using testing_support::TempDir;

// A tree whose names differ between ISO 9660 and the extensions: long, mixed-case names and
// a subfolder two deep.
std::filesystem::path MakeTree(const TempDir& dir) {
    const auto root = dir / "tree";
    std::filesystem::create_directories(root / "sub" / "deep");
    std::ofstream(root / "Big_File_Long_Name.bin", std::ios::binary) << std::string(300000, 'b');
    std::ofstream(root / "sub" / "small.txt") << "hi\n";
    std::ofstream(root / "sub" / "deep" / "MixedCase.dat", std::ios::binary)
        << std::string(10000, 'm');
    std::ofstream(root / "empty.txt");
    return root;
}

std::filesystem::path MakeIso(const TempDir& dir, const std::filesystem::path& tree,
                              const std::string& flags, const std::string& name) {
    const auto iso = dir / name;
    EXPECT_TRUE(testing_support::Run("genisoimage -quiet " + flags + " -o " + Quote(iso) + " " +
                                     Quote(tree)))
        << flags;
    return iso;
}

// What isoinfo says of the primary tree: every entry's ISO path (directories with '/') and
// its first sector and size in bytes.
std::map<std::string, std::pair<uint32_t, uint32_t>> IsoinfoListing(
    const std::filesystem::path& iso) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> entries;
    std::istringstream in(Capture("isoinfo -l -i " + Quote(iso)));
    std::string line;
    std::string dir;
    while (std::getline(in, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            dir = line.substr(21);
            continue;
        }
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        if (line.size() < 10 || open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::string name = line.substr(close + 3);
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        if (name == "..") {
            continue;
        }
        const bool isDir = line[0] == 'd';
        if (name == ".") {
            name.clear();  // the directory's own record
        }
        if (const size_t semicolon = name.find(';'); semicolon != std::string::npos) {
            name.resize(semicolon);
        }
        if (name.size() > 1 && name.back() == '.') {
            name.pop_back();
        }
        unsigned lsn = 0;
        unsigned size = 0;
        std::sscanf(line.c_str() + open + 1, "%u", &lsn);
        std::istringstream fields(line.substr(0, open));
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        size = static_cast<unsigned>(std::stoul(field));
        entries[dir + name + (isDir && !name.empty() ? "/" : "")] = {lsn, size};
    }
    return entries;
}

const IsoEntry* Find(const IsoListing& listing, const std::string& path) {
    for (const IsoEntry& entry : listing.entries) {
        if (entry.path == path) {
            return &entry;
        }
    }
    return nullptr;
}

TEST(IsoFiles, EveryEntryWithItsSectorsAndBestName) {
    TempDir dir;
    const auto tree = MakeTree(dir);
    // The ISO path of each entry of the tree, and its best name on each kind of disc.
    const std::vector<std::pair<std::string, std::string>> isoToExtended = {
        {"/", "/"},
        {"/BIG_FILE.BIN", "/Big_File_Long_Name.bin"},
        {"/EMPTY.TXT", "/empty.txt"},
        {"/SUB/", "/sub/"},
        {"/SUB/SMALL.TXT", "/sub/small.txt"},
        {"/SUB/DEEP/", "/sub/deep/"},
        {"/SUB/DEEP/MIXEDCAS.DAT", "/sub/deep/MixedCase.dat"},
    };
    struct Case {
        const char* flags;
        bool rockRidge;
        bool joliet;
    };
    for (const Case c : {Case{"", false, false}, Case{"-J", false, true}, Case{"-R", true, false},
                         Case{"-R -J", true, true}}) {
        SCOPED_TRACE(c.flags);
        const auto iso = MakeIso(dir, tree, c.flags, "disc.iso");
        const IsoListing listing = ListIsoFiles(iso.string());
        ASSERT_TRUE(listing.error.empty()) << listing.error;
        EXPECT_FALSE(listing.damaged);
        EXPECT_EQ(listing.rockRidge, c.rockRidge);
        EXPECT_EQ(listing.joliet, c.joliet);
        const bool extended = c.rockRidge || c.joliet;

        auto truth = IsoinfoListing(iso);
        ASSERT_EQ(truth.size(), isoToExtended.size());
        std::set<std::string> expected;
        for (const auto& [isoPath, best] : isoToExtended) {
            const std::string path = extended ? best : isoPath;
            expected.insert(path);
            const IsoEntry* entry = Find(listing, path);
            ASSERT_NE(entry, nullptr) << path;
            EXPECT_EQ(entry->kind,
                      path.back() == '/' ? IsoEntryKind::Directory : IsoEntryKind::File);
            ASSERT_EQ(truth.count(isoPath), 1u) << isoPath;
            const auto [lsn, size] = truth[isoPath];
            if (size == 0) {
                EXPECT_TRUE(entry->extents.empty()) << path;
                continue;
            }
            // The primary tree's extent; a Joliet disc's directory has its Joliet records too.
            const uint32_t count = (size + 2047) / 2048;
            const bool found = std::any_of(
                entry->extents.begin(), entry->extents.end(),
                [&](const host::IsoExtent& e) { return e.first == lsn && e.count == count; });
            EXPECT_TRUE(found) << path << " at " << lsn << " +" << count;
            EXPECT_EQ(entry->extents.size(),
                      entry->kind == IsoEntryKind::Directory && c.joliet && !c.rockRidge ? 2u : 1u)
                << path;
        }
        std::set<std::string> listed;
        for (const IsoEntry& entry : listing.entries) {
            listed.insert(entry.path);
        }
        EXPECT_EQ(listed, expected);
    }
}

TEST(IsoFiles, ZoneNamesWhatItOverlaps) {
    const std::vector<IsoEntry> entries = {
        {"/", IsoEntryKind::Directory, {{20, 1}}},
        {"/a.bin", IsoEntryKind::File, {{30, 10}}},
        {"/b.bin", IsoEntryKind::File, {{40, 5}}},
        {"/split.bin", IsoEntryKind::File, {{100, 2}, {200, 2}}},
        {"/empty", IsoEntryKind::File, {}},
        {"/end.bin", IsoEntryKind::File, {{0xFFFFFFF0u, 0x10}}},
    };
    struct Case {
        uint32_t first;
        uint32_t length;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {29, 1, {}},                    // just in front of a file
        {29, 2, {"/a.bin"}},            // its first sector
        {39, 1, {"/a.bin"}},            // its last sector
        {39, 2, {"/a.bin", "/b.bin"}},  // across the seam of two files
        {45, 50, {}},                   // the gap behind b.bin
        {150, 51, {"/split.bin"}},      // the second section of a file in two
        {20, 0, {}},                    // an empty zone hits nothing
        {0, 0xFFFFFFFFu, {"/", "/a.bin", "/b.bin", "/split.bin", "/end.bin"}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, {"/end.bin"}},  // no wrap at the end of the numbers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilesInZone(entries, c.first, c.length), c.files) << c.first << " +" << c.length;
    }
}

// The sector of a directory record with this name in the primary tree's directory at lsn,
// and the record's offset in the image.
size_t RecordOffset(const std::string& image, uint32_t lsn, const std::string& name) {
    const size_t at = image.find(name, static_cast<size_t>(lsn) * 2048);
    EXPECT_LT(at, static_cast<size_t>(lsn + 1) * 2048) << name;
    return at - 33;
}

void PutBoth733(std::string& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>(value >> (8 * i));
        image[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

TEST(IsoFiles, DamagedDiscsEndWithoutACrash) {
    TempDir dir;
    const auto tree = MakeTree(dir);
    const auto iso = MakeIso(dir, tree, "", "plain.iso");
    const auto truth = IsoinfoListing(iso);
    const std::string image = testing_support::ReadFile(iso);
    const uint32_t subLsn = truth.at("/SUB/").first;

    // DEEP points back at SUB: the walk reads SUB once and ends.
    std::string loop = image;
    PutBoth733(loop, RecordOffset(loop, subLsn, "DEEP") + 2, subLsn);
    // SUB claims a directory of 3 GB.
    std::string huge = image;
    PutBoth733(huge, RecordOffset(huge, truth.at("/").first, "SUB") + 10, 3000000000u);
    // SUB lies far off the volume.
    std::string off = image;
    PutBoth733(off, RecordOffset(off, truth.at("/").first, "SUB") + 2, 4000000000u);
    struct Case {
        const char* what;
        std::string bytes;
        bool listsBig;  // the root's own file is still listed
    };
    const Case cases[] = {
        {"loop", loop, true},
        {"huge directory", huge, true},
        {"directory off the volume", off, true},
        {"cut after the descriptors", image.substr(0, 17 * 2048), false},
        {"no file system", std::string(64 * 2048, '\x55'), false},
        {"empty file", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "damaged.iso";
        std::ofstream(path, std::ios::binary) << c.bytes;
        const IsoListing listing = ListIsoFiles(path.string());
        EXPECT_EQ(Find(listing, "/BIG_FILE.BIN") != nullptr, c.listsBig);
        if (c.listsBig) {
            EXPECT_TRUE(listing.damaged);
            EXPECT_TRUE(listing.error.empty()) << listing.error;
        } else {
            EXPECT_FALSE(listing.error.empty());
        }
    }
    // The loop's listing holds SUB's files once, and DEEP as an entry of its own.
    std::ofstream(dir / "loop.iso", std::ios::binary) << loop;
    const IsoListing listing = ListIsoFiles((dir / "loop.iso").string());
    EXPECT_NE(Find(listing, "/SUB/SMALL.TXT"), nullptr);
    EXPECT_NE(Find(listing, "/SUB/DEEP/"), nullptr);
    EXPECT_EQ(Find(listing, "/SUB/DEEP/SMALL.TXT"), nullptr);
    EXPECT_FALSE(ListIsoFiles((dir / "missing.iso").string()).error.empty());
}

TEST(IsoFiles, ZoneFilesReadsTheDiscOnceAndNothingWithoutOne) {
    TempDir dir;
    const auto iso = MakeIso(dir, MakeTree(dir), "-R", "disc.iso");
    host::ZoneFiles files(iso.string());
    const IsoEntry* big = Find(files.Listing(), "/Big_File_Long_Name.bin");
    ASSERT_NE(big, nullptr);
    const uint32_t first = big->extents.at(0).first;
    std::filesystem::remove(iso);  // the listing was read before
    EXPECT_EQ(files.Files(first + 10, 1), std::vector<std::string>{"/Big_File_Long_Name.bin"});
    host::ZoneFiles none("");
    EXPECT_TRUE(none.Files(0, 1000000).empty());

    // The image behind a simulated drive is the disc; the simulated drive's own disc has none.
    host::Options options;
    options.simProfile = "demo";
    EXPECT_EQ(host::FileSystemSource(host::OpenCd(options, host::DecideCd(options))), "");
    options.cd = host::CdChoice::Path;
    options.cdPath = iso.string();
    EXPECT_EQ(host::FileSystemSource(host::OpenCd(options, host::DecideCd(options))), iso.string());
}

// An El Torito disc has a boot record in its descriptor set; a plain one has none.
TEST(IsoFiles, BootRecordOfABootableDisc) {
    TempDir dir;
    const auto root = dir / "boot";
    std::filesystem::create_directories(root);
    std::ofstream(root / "boot.img", std::ios::binary) << std::string(2048, '\x90');
    std::ofstream(root / "readme.txt") << "a bootable disc\n";
    const IsoListing bootable =
        ListIsoFiles(MakeIso(dir, root, "-J -b boot.img -no-emul-boot", "boot.iso").string());
    ASSERT_TRUE(bootable.error.empty()) << bootable.error;
    EXPECT_TRUE(bootable.bootRecord);
    EXPECT_TRUE(bootable.joliet);
    const IsoListing plain = ListIsoFiles(MakeIso(dir, root, "-J", "plain.iso").string());
    ASSERT_TRUE(plain.error.empty()) << plain.error;
    EXPECT_FALSE(plain.bootRecord);
}

// A run of the surface test on a simulated drive in front of a genisoimage disc whose one
// large file has bad sectors: the zone the log lists names that file and no other.
TEST(IsoFiles, SimulatedErrorZoneNamesTheFileItHits) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto root = dir / "content";
    std::filesystem::create_directories(root / "Video Files");
    std::ofstream(root / "a_readme.txt") << "before\n";
    std::ofstream(root / "Video Files" / "Interview Part 1.mpg", std::ios::binary)
        << std::string(8 * 1024 * 1024, 'v');
    std::ofstream(root / "z_after.bin", std::ios::binary) << std::string(1024 * 1024, 'z');
    const auto iso = MakeIso(dir, root, "-R -J", "disc.iso");
    const IsoListing listing = ListIsoFiles(iso.string());
    const std::string target = "/Video Files/Interview Part 1.mpg";
    const IsoEntry* file = Find(listing, target);
    ASSERT_NE(file, nullptr);
    const uint32_t bad = file->extents.at(0).first + 2000;
    std::ofstream(dir / "drive.json") << R"({"preset": "24x", "errorZones": [{"first": )" << bad
                                      << R"(, "count": 4, "retryMs": 100}]})";

    const auto run = testing_support::RunTrevik(
        dir.path(), {"--sim", "drive.json", "--cd", iso.string(), "--headless", "--keys",
                     "enter,enter,enter,wait:600s,esc,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = testing_support::ReadFile(dir / "trevik.log");
    std::vector<std::pair<unsigned long, long>> zones;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned long sector = 0;
        long length = 0;
        if (std::sscanf(line.c_str(), "ERRORS: sect %lu (zone +%ld sectors)", &sector, &length) ==
            2) {
            zones.emplace_back(sector, length);
        }
    }
    ASSERT_EQ(zones.size(), 1u) << log;
    const auto [sector, length] = zones[0];
    EXPECT_TRUE(sector <= bad + 3 && bad < sector + length) << sector << " +" << length;
    EXPECT_EQ(
        FilesInZone(listing.entries, static_cast<uint32_t>(sector), static_cast<uint32_t>(length)),
        std::vector<std::string>{target});

    // The same disc in a batch run: its report and its closing summary name that file for
    // the zone, and nothing else on the disc.
    const auto batch = testing_support::RunTrevik(
        dir.path(),
        {"--sim", "drive.json", "--cd", iso.string(), "--batch", "fast", "--report", "r.json"});
    const nlohmann::json report = nlohmann::json::parse(testing_support::ReadFile(dir / "r.json"));
    ASSERT_EQ(report.at("zones").size(), 1u) << batch.err;
    const auto& zone = report.at("zones").at(0);
    EXPECT_EQ(zone.at("kind"), "error");
    EXPECT_EQ(zone.at("files"), nlohmann::json::array({target}));
    EXPECT_EQ(
        report.at("disc").at("fileSystem"),
        (nlohmann::json{
            {"joliet", true}, {"rockRidge", true}, {"bootRecord", false}, {"damaged", false}}));
    const auto schema = nlohmann::json::parse(testing_support::ReadFile(
        std::filesystem::path(TREVIK_SOURCE_DIR) / "docs/report.schema.json"));
    EXPECT_EQ(testing_support::CheckSchema(report, schema), "");
    EXPECT_NE(batch.err.find("  in " + target + "\n"), std::string::npos) << batch.err;
    for (const char* other : {"/a_readme.txt", "/z_after.bin", "/Video Files/\n"}) {
        EXPECT_EQ(batch.err.find(std::string("  in ") + other), std::string::npos) << batch.err;
    }
}

// Texts from outside that are not UTF-8 reach the report as UTF-8: an image whose name holds
// a byte that is no UTF-8, and a Rock Ridge name in Latin-1 in an error zone. Each run gives
// its report, its summary and its verdict's status; the bytes that are no UTF-8 are read as
// Latin-1.
TEST(IsoFiles, NamesThatAreNoUtf8ReachTheReportAsLatin1) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto root = dir / "content";
    std::filesystem::create_directories(root);
    std::ofstream(root / "caf\xe9.bin", std::ios::binary) << std::string(8 * 1024 * 1024, 'c');
    const auto iso = MakeIso(dir, root, "-R", "bad\xff.iso");
    const IsoListing listing = ListIsoFiles(iso.string());
    const IsoEntry* file = Find(listing, "/caf\xe9.bin");
    ASSERT_NE(file, nullptr);
    std::ofstream(dir / "drive.json")
        << R"({"preset": "24x", "errorZones": [{"first": )" << file->extents.at(0).first + 2000
        << R"(, "count": 4, "retryMs": 100}]})";
    const auto run = testing_support::RunTrevik(
        dir.path(),
        {"--sim", "drive.json", "--cd", "bad\xff.iso", "--batch", "fast", "--report", "r.json"});
    EXPECT_EQ(run.exitCode, 81) << run.err;
    const nlohmann::json report = nlohmann::json::parse(testing_support::ReadFile(dir / "r.json"));
    EXPECT_EQ(report.at("exitCode"), 81);
    EXPECT_EQ(report.at("source").at("path"), "bad\u00ff.iso");
    ASSERT_EQ(report.at("zones").size(), 1u);
    EXPECT_EQ(report.at("zones").at(0).at("files"), nlohmann::json::array({"/caf\u00e9.bin"}));
    EXPECT_NE(run.err.find("exit status: 81\n"), std::string::npos) << run.err;
}

// The listing's bounds end it as damaged, with what it read so far in the walk's order
// (directories breadth first), rather than ending the run; without them the disc is whole.
TEST(IsoFiles, TheListingsBoundsEndItAsDamaged) {
    TempDir dir;
    const auto iso = MakeIso(dir, MakeTree(dir), "-R", "disc.iso");
    const IsoListing whole = ListIsoFiles(iso.string());
    ASSERT_EQ(whole.entries.size(), 7u);
    ASSERT_FALSE(whole.damaged);
    uint64_t pathBytes = 0;
    for (const IsoEntry& entry : whole.entries) {
        pathBytes += entry.path.size();
    }
    struct Case {
        const char* what;
        host::IsoLimits limits;
        size_t listed;
    };
    const Case cases[] = {
        {"entries", {4, UINT64_MAX, UINT64_MAX, {}}, 4},
        {"path bytes", {SIZE_MAX, pathBytes - 1, UINT64_MAX, {}}, 6},
        {"directory bytes", {SIZE_MAX, UINT64_MAX, 2048 * 2, {}}, 6},
        {"all of it", {7, pathBytes, 2048 * 3, {}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IsoListing listing = ListIsoFiles(iso.string(), c.limits);
        EXPECT_TRUE(listing.error.empty()) << listing.error;
        EXPECT_EQ(listing.damaged, c.listed < whole.entries.size());
        ASSERT_EQ(listing.entries.size(), c.listed);
        for (size_t i = 0; i < c.listed; ++i) {
            EXPECT_EQ(listing.entries[i].path, whole.entries[i].path);
        }
    }
}

// A Rock Ridge name that would drive a terminal (set its title, clear its screen) reaches the
// batch summary with its control characters escaped, and the report as it is.
TEST(IsoFiles, ControlCharactersOfANameAreShownEscaped) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto root = dir / "content";
    std::filesystem::create_directories(root);
    const std::string hostile = "x\x1b]0;owned\a\x1b[2J\\.bin";
    std::ofstream(root / hostile, std::ios::binary) << std::string(8 * 1024 * 1024, 'e');
    const auto iso = MakeIso(dir, root, "-R", "disc.iso");
    const IsoListing listing = ListIsoFiles(iso.string());
    const IsoEntry* file = Find(listing, "/" + hostile);
    ASSERT_NE(file, nullptr);
    std::ofstream(dir / "drive.json")
        << R"({"preset": "24x", "errorZones": [{"first": )" << file->extents.at(0).first + 2000
        << R"(, "count": 4, "retryMs": 100}]})";
    const auto run = testing_support::RunTrevik(
        dir.path(),
        {"--sim", "drive.json", "--cd", "disc.iso", "--batch", "fast", "--report", "r.json"});
    EXPECT_EQ(run.exitCode, 81) << run.err;
    EXPECT_NE(run.err.find("  in /x\\x1b]0;owned\\x07\\x1b[2J\\\\.bin\n"), std::string::npos)
        << run.err;
    for (const char control : {'\x1b', '\a'}) {
        EXPECT_EQ(run.err.find(control), std::string::npos) << run.err;
    }
    const nlohmann::json report = nlohmann::json::parse(testing_support::ReadFile(dir / "r.json"));
    EXPECT_EQ(report.at("zones").at(0).at("files"), nlohmann::json::array({"/" + hostile}));
}

// A disc changed in the middle of the test (another disc put in): the zones found are not on
// the first disc, so they name none of its files, and the report has no file system to tell.
TEST(IsoFiles, ZonesAfterADiscChangeNameNoFilesOfTheFirstDisc) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto root = dir / "content";
    std::filesystem::create_directories(root);
    std::ofstream(root / "big.bin", std::ios::binary) << std::string(8 * 1024 * 1024, 'b');
    const auto iso = MakeIso(dir, root, "-R", "disc.iso");
    const IsoListing listing = ListIsoFiles(iso.string());
    const IsoEntry* file = Find(listing, "/big.bin");
    ASSERT_NE(file, nullptr);
    const uint32_t bad = file->extents.at(0).first + 2000;
    const auto sectors = std::filesystem::file_size(iso) / 2048;
    std::ofstream(dir / "drive.json")
        << R"({"preset": "24x", "errorZones": [{"first": )" << bad
        << R"(, "count": 4, "retryMs": 100}], "events": [{"atRequest": 100, "event": "eject"},)"
        << R"( {"atRequest": 110, "event": "insert", "sectors": )" << sectors
        << R"(, "title": "ANOTHER_DISC"}]})";
    const auto run = testing_support::RunTrevik(
        dir.path(),
        {"--sim", "drive.json", "--cd", "disc.iso", "--batch", "fast", "--report", "r.json"});
    const nlohmann::json report = nlohmann::json::parse(testing_support::ReadFile(dir / "r.json"));
    // Zones there are (the error zone, the reads while no disc was in), within the first
    // disc's file.
    EXPECT_FALSE(report.at("zones").empty()) << run.err;
    for (const nlohmann::json& zone : report.at("zones")) {
        EXPECT_EQ(zone.at("files"), nlohmann::json::array()) << zone;
    }
    EXPECT_EQ(report.at("disc").at("fileSystem"), nullptr);
    EXPECT_EQ(run.err.find("  in /big.bin"), std::string::npos) << run.err;
}

}  // namespace
