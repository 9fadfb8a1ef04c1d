// Batch runs of the real binary on images of a DVD's and of a long CD's size: sparse files
// with a real descriptor set at sector 16, so that a 4.7 GB disc costs no disc space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "pc/cd/cue_source.h"
#include "pc/cd/image_source.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::CopyTitlePicture;
using testing_support::LogLines;
using testing_support::ReadFile;
using testing_support::RunTrevik;
using testing_support::TempDir;

constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kDvdSectors = 2'295'104;      // a full single-layer DVD
constexpr uint32_t kCd99Sectors = 99 * 60 * 75;  // a full 99-minute CD-R

void PutLittleBig32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
        at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A sparse image of sectors sectors: a primary volume descriptor declaring them at sector 16
// and the set terminator at 17, zeros everywhere else.
std::filesystem::path SparseImage(const TempDir& dir, const std::string& name, uint32_t sectors) {
    const auto path = dir / name;
    { std::ofstream create(path, std::ios::binary); }
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(uint64_t{sectors} * kSectorBytes)), 0);
    uint8_t set[2 * kSectorBytes] = {};
    uint8_t* primary = set;
    uint8_t* terminator = set + kSectorBytes;
    primary[0] = 1;
    terminator[0] = 255;
    for (uint8_t* d : {primary, terminator}) {
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
    }
    std::memcpy(primary + 40, "MEDIA TEST", 10);
    PutLittleBig32(primary + 80, sectors);
    primary[128] = kSectorBytes & 0xFF;
    primary[129] = kSectorBytes >> 8;
    primary[130] = kSectorBytes >> 8;
    primary[131] = kSectorBytes & 0xFF;
    std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(16 * kSectorBytes);
    image.write(reinterpret_cast<const char*>(set), sizeof set);
    return path;
}

bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Media, SmartOnADvdImageGivesItsKilobytesInFullAndTheRoomOfADvd) {
    TempDir dir;
    CopyTitlePicture(dir.path());
    SparseImage(dir, "dvd.iso", kDvdSectors);
    const auto run = RunTrevik(
        dir.path(), {"--batch", "smart", "--cd", "dvd.iso", "--quiet", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto log = LogLines(dir / "trevik.log");
    // 2,295,104 sectors of 2 KB, a whole DVD's capacity.
    EXPECT_TRUE(Logged(log, "CD SIZE : 2295104 sec (4590208 Kb) - 100% room used"));
    const json report = json::parse(ReadFile(dir / "r.json"));
    EXPECT_EQ(report["disc"]["kb"], 4'590'208);
    EXPECT_EQ(report["disc"]["roomUsed"], 100);
    // An image says nothing of layers or track path; its size makes it a single-layer DVD.
    EXPECT_EQ(report["medium"], json({{"kind", "dvd"},
                                      {"layers", 1},
                                      {"trackPath", "none"},
                                      {"capacitySectors", 2'295'104},
                                      {"rate1xBytesPerSecond", 1'385'000},
                                      {"eccBlockSectors", 16}}));
}

// An image says what it holds by its size alone: an ISO file by its 2,048-byte sectors, a cue
// sheet (and the data track of the .bin beside it) by the 2,352-byte sectors of its file.
TEST(Media, AnImageAndACueSheetAreClassedByTheirSize) {
    TempDir dir;
    struct Case {
        uint32_t sectors;
        pc::MediumKind kind;
    };
    const Case cases[] = {
        {kCd99Sectors, pc::MediumKind::Cd},
        {kCd99Sectors + 1, pc::MediumKind::DvdSingle},
        {kDvdSectors + 1, pc::MediumKind::DvdDual},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto iso = pc::ImageSource::Open(SparseImage(dir, "disc.iso", c.sectors), error);
        ASSERT_NE(iso, nullptr) << error;
        EXPECT_EQ(iso->DiscMedium().kind, c.kind) << c.sectors;
        EXPECT_EQ(iso->DiscMedium().sectors, c.sectors);

        const auto bin = dir / "disc.bin";
        { std::ofstream create(bin, std::ios::binary); }
        ASSERT_EQ(::truncate(bin.c_str(), static_cast<off_t>(uint64_t{c.sectors} * 2352)), 0);
        std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                        << "  TRACK 01 MODE1/2352\n"
                                        << "    INDEX 01 00:00:00\n";
        const auto cue = pc::CueSource::Open((dir / "disc.cue").string(), error);
        ASSERT_NE(cue, nullptr) << error;
        EXPECT_EQ(cue->DiscMedium().kind, c.kind) << c.sectors;
        const auto track = pc::ImageSource::OpenDataTrack(bin.string(), error);
        ASSERT_NE(track, nullptr) << error;
        EXPECT_EQ(track->DiscMedium().kind, c.kind) << c.sectors;
    }
}

struct ExploreCase {
    const char* image;
    uint32_t sectors;
    const char* sizeLine;  // the measured size: the last readable sector
};

void PrintTo(const ExploreCase& c, std::ostream* os) {
    *os << c.image;
}

class ExploreOnMedia : public testing::TestWithParam<ExploreCase> {};

// The search's probes go well beyond sector 375,000 on these discs, and the data they find
// there is real: the measured end is the image's last sector.
TEST_P(ExploreOnMedia, MeasuresTheWholeDiscWithoutTheFatalBox) {
    const ExploreCase& c = GetParam();
    TempDir dir;
    CopyTitlePicture(dir.path());
    SparseImage(dir, c.image, c.sectors);
    const auto run = RunTrevik(dir.path(), {"--batch", "explore", "--cd", c.image, "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Unstable CD driver"), std::string::npos) << run.err;
    const auto log = LogLines(dir / "trevik.log");
    EXPECT_TRUE(Logged(log, c.sizeLine)) << c.image;
    EXPECT_TRUE(Logged(log, "Z-RECORD: NONE FOUND")) << c.image;
}

INSTANTIATE_TEST_SUITE_P(
    Host, ExploreOnMedia,
    testing::Values(
        // Against a CD's 675,000 KB, as every CD is measured.
        ExploreCase{"cd99.iso", kCd99Sectors, "SIZE (E): 445499 sec (890998 Kb) - 131% room used"},
        ExploreCase{"dvd.iso", kDvdSectors, "SIZE (E): 2295103 sec (4590206 Kb) - 99% room used"}),
    [](const testing::TestParamInfo<ExploreCase>& info) {
        return std::string(info.param.image).substr(0, std::strlen(info.param.image) - 4);
    });

}  // namespace
