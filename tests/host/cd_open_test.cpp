#include "host/cd_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/cd/image_source.h"
#include "support/temp_dir.h"

namespace host {
namespace {

TEST(OpenCdPath, RegularFileIsAnImage) {
    testing_support::TempDir dir;
    const std::string path = (dir / "disc.iso").string();
    std::ofstream(path, std::ios::binary) << std::string(2 * 2048, '\0');
    std::string error;
    const auto source = OpenCdPath(path, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Name(), path);
}

TEST(OpenCdPath, WhatCannotBeOpenedIsNamed) {
    testing_support::TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "missing.iso").string(), "': No such file or directory"},
        {dir.path().string(), "': it is a directory, not a disc image"},
        {fifo, "': neither a disc image nor an optical drive"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenCdPath(c.path, error), nullptr) << c.path;
        EXPECT_EQ(error, "cannot open '" + c.path + c.message);
    }
}

TEST(ImageSource, SectorNumbersMustReachTheWholeImage) {
    // Sparse files: 2^32 sectors would wrap to a disc of 0 sectors.
    testing_support::TempDir dir;
    struct Case {
        uint64_t sectors;
        uint64_t extraBytes;
        bool opens;
    };
    const Case cases[] = {
        {0xFFFFFFFFull, 2047, true},
        {0x100000000ull, 0, false},
        {0x100000001ull, 0, false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "big.iso").string();
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, c.sectors * 2048 + c.extraBytes);
        std::string error;
        const auto image = pc::ImageSource::Open(path, error);
        EXPECT_EQ(image != nullptr, c.opens) << c.sectors << " " << error;
        if (image != nullptr) {
            EXPECT_EQ(image->SizeSectors(), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(error.rfind("cannot open '" + path + "': an image of " +
                                      std::to_string(c.sectors) + " sectors is larger",
                                  0),
                      0u)
                << error;
        }
    }
}

TEST(OpenCd, SimulatedDriveTakesOnlyRegularFilesOfSensibleSize) {
    testing_support::TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir / "big.json").string();
    std::ofstream(big) << "{}" << std::string(kMaxProfileBytes - 1, ' ');
    const std::string small = (dir / "small.json").string();
    std::ofstream(small) << "{}" << std::string(kMaxProfileBytes - 2, ' ');
    // A sparse image of a DVD's size: no CD drive holds it, a DVD drive does.
    const std::string dvd = (dir / "dvd.iso").string();
    { std::ofstream create(dvd); }
    ASSERT_EQ(::truncate(dvd.c_str(), off_t{2'295'104} * 2048), 0);
    struct Case {
        std::string sim;
        std::string cd;  // empty: the synthetic disc
        std::string error;
        std::string profileError;
    };
    const Case cases[] = {
        {"52x", "/dev/null", "cannot open '/dev/null': not a regular file, so not a disc image",
         ""},
        {"52x", fifo, "cannot open '" + fifo + "': not a regular file, so not a disc image", ""},
        {"/dev/zero", "", "", "the drive profile '/dev/zero' is not a regular file"},
        {dir.path().string(), "", "",
         "the drive profile '" + dir.path().string() + "' is not a regular file"},
        {big, "", "", "the drive profile '" + big + "' is larger than 1048576 bytes"},
        {small, "", "", ""},
        {"52x", dvd, "",
         "the simulated drive 52x holds a CD of at most 445500 sectors; '" + dvd +
             "' has 2295104 (the size of a DVD of one layer): use a drive whose disc holds it "
             "(dvd-4x, dvd-16x, dvd-16x-dl, bd-12x)"},
        {"dvd-16x", dvd, "", ""},
    };
    for (const Case& c : cases) {
        Options options;
        options.simProfile = c.sim;
        if (!c.cd.empty()) {
            options.cd = CdChoice::Path;
            options.cdPath = c.cd;
        }
        const CdOpenResult result = OpenCd(options, DecideCd(options));
        EXPECT_EQ(result.error, c.error) << c.sim << " " << c.cd;
        EXPECT_EQ(result.profileError, c.profileError) << c.sim << " " << c.cd;
        EXPECT_EQ(result.source != nullptr, c.error.empty() && c.profileError.empty());
    }
}

TEST(OpenCd, NoCdMeansNoDrive) {
    Options options;
    options.cd = CdChoice::None;
    const CdOpenResult result = OpenCd(options, DecideCd(options));
    EXPECT_EQ(result.source, nullptr);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.warning, "");
}

// The source is decided once and what was opened carries it: its kind, the path named, the
// cue sheet of a raw image, whether the profile is a file (an input of the output check),
// and the path whose file system the zones' files are read from.
TEST(OpenCd, CarriesTheDecisionAndWhatWasOpened) {
    testing_support::TempDir dir;
    const std::string iso = (dir / "disc.iso").string();
    std::ofstream(iso, std::ios::binary) << std::string(20 * 2048, '\0');
    const std::string bin = (dir / "raw.bin").string();
    std::ofstream(bin, std::ios::binary) << std::string(20 * 2352, '\0');
    const std::string cue = (dir / "raw.cue").string();
    std::ofstream(cue) << "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const std::string profile = (dir / "drive.json").string();
    std::ofstream(profile) << "{}";
    struct Case {
        const char* name;
        CdChoice cd;
        std::string path;
        std::string sim;
        std::string trace;
        SourceKind kind;
        std::string cueSheet;
        bool profileIsFile;
        std::string fileSystem;
    };
    const Case cases[] = {
        {"image", CdChoice::Path, iso, "", "", SourceKind::Image, "", false, iso},
        {"raw image", CdChoice::Path, bin, "", "", SourceKind::Image, cue, false, bin},
        {"cue sheet", CdChoice::Path, cue, "", "", SourceKind::Image, cue, false, cue},
        {"preset drive", CdChoice::Default, "", "52x", "", SourceKind::Simulated, "", false, ""},
        {"profile file before an image", CdChoice::Path, iso, profile, "", SourceKind::Simulated,
         "", true, iso},
        {"no drive", CdChoice::None, "", "", "", SourceKind::None, "", false, ""},
        {"an image traced", CdChoice::Path, iso, "", (dir / "trace.csv").string(), SourceKind::None,
         "", false, iso},
    };
    for (const Case& c : cases) {
        Options options;
        options.cd = c.cd;
        options.cdPath = c.path;
        options.simProfile = c.sim;
        options.traceCdPath = c.trace;
        const CdDecision decision = DecideCd(options);
        EXPECT_EQ(decision.path, c.path) << c.name;
        EXPECT_EQ(decision.named, c.cd == CdChoice::Path) << c.name;
        EXPECT_EQ(decision.cueSheet, c.cueSheet) << c.name;
        EXPECT_EQ(decision.profileIsFile, c.profileIsFile) << c.name;
        const CdOpenResult opened = OpenCd(options, decision);
        EXPECT_EQ(opened.error, "") << c.name;
        EXPECT_EQ(opened.kind, c.kind) << c.name;
        EXPECT_EQ(opened.source != nullptr, c.kind != SourceKind::None) << c.name;
        EXPECT_EQ(opened.simulated != nullptr, c.kind == SourceKind::Simulated) << c.name;
        EXPECT_FALSE(opened.identity.has_value()) << c.name;
        EXPECT_EQ(opened.profileError.empty(), c.trace.empty()) << c.name;
        EXPECT_EQ(FileSystemSource(opened), c.fileSystem) << c.name;
    }
}

}  // namespace
}  // namespace host
