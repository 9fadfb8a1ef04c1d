// Raw disc images (.cue and .bin) through the host's --cd: a Video CD written by vcdimager
// (Mode 2 tracks of 2,352-byte sectors, Form 1 and Form 2) checked sector by sector against
// what bchunk extracts from the same image, and Mode 1 images of an ISO made by genisoimage.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/cd_open.h"
#include "pc/cd/cue_source.h"
#include "pc/clock.h"
#include "support/iso_tools.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Quote;
using testing_support::TempDir;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of seeded pseudo-random bytes.
void WriteNoise(const std::filesystem::path& path, size_t bytes, uint32_t seed) {
    std::string data(bytes, '\0');
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    std::ofstream(path, std::ios::binary) << data;
}

// Every sector of source from first to first + count, compared with the 2,048-byte sectors of
// reference from its start.
void ExpectSectors(pc::CdSource& source, uint32_t first, const std::string& reference) {
    pc::VirtualClock clock;
    const auto count = static_cast<uint32_t>(reference.size() / pc::kSectorBytes);
    ASSERT_GT(count, 0u);
    std::vector<uint8_t> buffer(pc::kSectorBytes * 16);
    for (uint32_t i = 0; i < count; i += 16) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(16, count - i));
        ASSERT_EQ(source.Read(first + i, n, buffer.data(), clock), 0) << "sector " << first + i;
        const std::string want =
            reference.substr(size_t{i} * pc::kSectorBytes, size_t{n} * pc::kSectorBytes);
        ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + want.size()), want)
            << "sectors " << first + i << " + " << n;
    }
}

// The Video CD: a data track holding data.bin in its ISO 9660 file system, and an MPEG track
// of Form 2 sectors. Made once for the suite.
struct VideoCd : ::testing::Test {
    static inline TempDir* dir = nullptr;
    static void SetUpTestSuite() {
        dir = new TempDir;
        const auto& d = dir->path();
        // One second of a plain picture, as a YUV4MPEG stream, encoded to MPEG-1 for a VCD.
        std::ofstream y4m(d / "v.y4m", std::ios::binary);
        y4m << "YUV4MPEG2 W352 H288 F25:1 Ip A59:54 C420jpeg\n";
        for (int frame = 0; frame < 25; ++frame) {
            y4m << "FRAME\n"
                << std::string(352 * 288, static_cast<char>(16 + frame * 8))
                << std::string(352 * 288 / 2, '\x80');
        }
        y4m.close();
        WriteNoise(d / "data.bin", 3'000'000, 7);
        const std::string in = "cd " + Quote(d) + " && ";
        ASSERT_TRUE(testing_support::Run(in + "mpeg2enc -f 1 -o v.m1v < v.y4m >/dev/null 2>&1"));
        ASSERT_TRUE(testing_support::Run(in + "mplex -f 1 -o v.mpg v.m1v >/dev/null 2>&1"));
        ASSERT_TRUE(
            testing_support::Run(in +
                                 "vcdimager -q -t vcd2 -l TREVIK_VCD --add-file=data.bin,DATA.BIN "
                                 "-c vcd.cue -b vcd.bin v.mpg >/dev/null 2>&1"));
        // bchunk writes each track's user data: 2,048 bytes per sector, from byte 24.
        ASSERT_TRUE(testing_support::Run(in + "bchunk vcd.bin vcd.cue ref >/dev/null 2>&1"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

TEST_F(VideoCd, EverySectorIsTheUserDataOfItsTrack) {
    const std::string cue = ReadAll(dir->path() / "vcd.cue");
    ASSERT_NE(cue.find("MODE2/2352"), std::string::npos) << cue;
    // Opened by the sheet, or by the image beside it.
    for (const char* name : {"vcd.cue", "vcd.bin"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto source = host::OpenCdPath((dir->path() / name).string(), error);
        ASSERT_NE(source, nullptr) << error;
        auto* cueSource = dynamic_cast<pc::CueSource*>(source.get());
        ASSERT_NE(cueSource, nullptr);
        const uint64_t bytes = std::filesystem::file_size(dir->path() / "vcd.bin");
        EXPECT_EQ(cueSource->SizeSectors(), bytes / 2352);
        // Track 1 (Form 1) up to track 2's pregap; track 2 (Form 2: the first 2,048 of each
        // sector's 2,324 bytes) from its index 1 at 00:24:40, sector 1,840.
        const std::string track1 = ReadAll(dir->path() / "ref01.iso");
        const std::string track2 = ReadAll(dir->path() / "ref02.iso");
        ExpectSectors(*source, 0, track1);
        ExpectSectors(*source, 1840, track2);
        EXPECT_EQ(1840 + track2.size() / pc::kSectorBytes, cueSource->SizeSectors());

        // A read over the end delivers the sectors before it, then fails.
        pc::VirtualClock clock;
        const uint32_t last = cueSource->SizeSectors() - 1;
        std::vector<uint8_t> buffer(2 * pc::kSectorBytes, 0x55);
        EXPECT_EQ(source->Read(last, 2, buffer.data(), clock), 21);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + pc::kSectorBytes),
                  track2.substr(track2.size() - pc::kSectorBytes));
        EXPECT_EQ(source->Read(last + 1, 1, buffer.data(), clock), 21);
    }
}

TEST_F(VideoCd, DiscPanelIsThatOfTheDataTrackAsAnIso) {
    // The panel, its log lines and the console are those of bchunk's ISO of track 1.
    // Title, warning, FAST from the menu, a key at the panel, EXIT TEST, the closing screen.
    const std::string keys =
        "enter,enter,enter,wait:300ms,shot:panel.png,enter,right,right,right,right,right,enter,"
        "enter";
    std::string results[2][3];
    const char* images[] = {"vcd.cue", "ref01.iso"};
    for (int i = 0; i < 2; ++i) {
        TempDir run;
        testing_support::CopyTitlePicture(run.path());
        const auto result = testing_support::RunTrevik(
            run.path(), {"--headless", "--cd", (dir->path() / images[i]).string(), "--keys", keys});
        results[i][0] = std::to_string(result.exitCode) + result.out + result.err;
        results[i][1] = ReadAll(run / "trevik.log");
        results[i][2] = ReadAll(run / "panel.png");
        ASSERT_FALSE(results[i][2].empty()) << images[i] << ": " << result.err;
    }
    EXPECT_EQ(results[0][0], results[1][0]);
    EXPECT_EQ(results[0][1], results[1][1]);
    EXPECT_NE(results[0][1].find("CD TITLE: TREVIK_VCD"), std::string::npos) << results[0][1];
    EXPECT_EQ(results[0][2], results[1][2]);
}

// A Mode 1 track as 2,352-byte sectors: sync, header (minute, second, frame in BCD, mode 1),
// the 2,048 user bytes, and EDC/ECC left zero (the source does not check them).
// No tool packaged for these machines writes Mode 1 raw sectors from an ISO.
std::string RawMode1(const std::string& iso) {
    std::string raw;
    const size_t sectors = iso.size() / pc::kSectorBytes;
    for (size_t s = 0; s < sectors; ++s) {
        std::string sector(2352, '\0');
        sector.replace(0, 12, "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
        const size_t address = s + 150;
        const auto bcd = [](size_t v) { return static_cast<char>((v / 10) << 4 | (v % 10)); };
        sector[12] = bcd(address / 75 / 60);
        sector[13] = bcd(address / 75 % 60);
        sector[14] = bcd(address % 75);
        sector[15] = 1;
        sector.replace(16, pc::kSectorBytes, iso, s * pc::kSectorBytes, pc::kSectorBytes);
        raw += sector;
    }
    return raw;
}

TEST(CueImage, Mode1TracksReadAsTheIso) {
    TempDir dir;
    const auto content = testing_support::MakeContent(dir);
    WriteNoise(content / "data.bin", 1'000'000, 9);
    ASSERT_TRUE(testing_support::Run("genisoimage -quiet -V TREVIK_RAW -o " +
                                     Quote(dir / "disc.iso") + " " + Quote(content)));
    const std::string iso = ReadAll(dir / "disc.iso");
    std::ofstream(dir / "raw.bin", std::ios::binary) << RawMode1(iso);
    std::ofstream(dir / "raw.cue") << "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                      "    INDEX 01 00:00:00\n";
    for (const char* sheet : {"raw.cue", "raw.bin"}) {
        SCOPED_TRACE(sheet);
        std::string error;
        auto source = host::OpenCdPath((dir / sheet).string(), error);
        ASSERT_NE(source, nullptr) << error;
        ExpectSectors(*source, 0, iso);
    }
}

TEST(CueImage, AudioSectorsAndBadSheetsAreRefused) {
    TempDir dir;
    std::ofstream(dir / "audio.bin", std::ios::binary) << std::string(2352 * 20, '\x11');
    std::ofstream(dir / "audio.cue") << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\n";
    std::string error;
    auto audio = host::OpenCdPath((dir / "audio.cue").string(), error);
    ASSERT_NE(audio, nullptr) << error;
    pc::VirtualClock clock;
    std::vector<uint8_t> buffer(pc::kSectorBytes);
    EXPECT_EQ(audio->Read(0, 1, buffer.data(), clock), 21);

    // A sheet whose image is missing, and one that is no sheet: messages that name the path,
    // and --cd ends with 66.
    std::ofstream(dir / "lost.cue") << "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                       "    INDEX 01 00:00:00\n";
    std::ofstream(dir / "junk.cue") << "this is no cue sheet\n";
    for (const char* sheet : {"lost.cue", "junk.cue"}) {
        SCOPED_TRACE(sheet);
        error.clear();
        const std::string path = (dir / sheet).string();
        EXPECT_EQ(host::OpenCdPath(path, error), nullptr);
        EXPECT_NE(error.find("cannot open '" + path + "'"), std::string::npos) << error;
        const auto run = testing_support::RunTrevik(dir.path(), {"--headless", "--cd", path});
        EXPECT_EQ(run.exitCode, 66) << run.err;
    }
}

// A Mode 1 raw image of a small genisoimage disc, and the ISO it was made from.
struct RawDisc {
    std::string iso;
    std::string raw;
};
RawDisc MakeRawDisc(const TempDir& dir, uint32_t seed) {
    const auto content = testing_support::MakeContent(dir);
    WriteNoise(content / "data.bin", 200'000, seed);
    const auto iso = dir / ("disc" + std::to_string(seed) + ".iso");
    EXPECT_TRUE(testing_support::Run("genisoimage -quiet -V TREVIK_RAW" + std::to_string(seed) +
                                     " -o " + Quote(iso) + " " + Quote(content)));
    std::filesystem::remove_all(content);
    RawDisc disc{ReadAll(iso), {}};
    disc.raw = RawMode1(disc.iso);
    return disc;
}

// The sheet names the image files: a sheet whose .bin has another name, with a decoy of the
// sheet's own name beside it; names relative to the sheet's folder, run from elsewhere; and a
// sheet of two FILE lines (a data track, then an audio track in a file of its own).
TEST(CueImage, TheFilesReadAreTheOnesTheSheetNames) {
    TempDir dir;
    const RawDisc disc = MakeRawDisc(dir, 11);
    const RawDisc decoy = MakeRawDisc(dir, 12);
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "real.bin", std::ios::binary) << disc.raw;
    std::ofstream(dir / "sub" / "a.bin", std::ios::binary) << decoy.raw;
    std::ofstream(dir / "sub" / "a.cue") << "FILE \"real.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                            "    INDEX 01 00:00:00\n";
    const size_t audioSectors = 300;
    std::ofstream(dir / "sub" / "music.raw", std::ios::binary)
        << std::string(2352 * audioSectors, '\x5a');
    std::ofstream(dir / "sub" / "two.cue")
        << "REM two files\r\nFILE real.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n"
           "    INDEX 01 00:00:00\r\nFILE \"music.raw\" BINARY\r\n  TRACK 02 AUDIO\r\n"
           "    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n";
    const uint32_t dataSectors = static_cast<uint32_t>(disc.iso.size() / pc::kSectorBytes);

    for (const char* sheet : {"sub/a.cue", "sub/a.bin", "sub/two.cue"}) {
        SCOPED_TRACE(sheet);
        std::string error;
        auto source = host::OpenCdPath((dir / sheet).string(), error);
        ASSERT_NE(source, nullptr) << error;
        ExpectSectors(*source, 0, disc.iso);
        auto* cue = dynamic_cast<pc::CueSource*>(source.get());
        ASSERT_NE(cue, nullptr);
        if (std::string(sheet) == "sub/two.cue") {
            EXPECT_EQ(cue->SizeSectors(), dataSectors + audioSectors);
            ASSERT_EQ(cue->Sheet().tracks.size(), 2u);
            // Track 2's INDEX 01 is 150 sectors into its file, which begins after track 1's.
            EXPECT_EQ(cue->Sheet().tracks[1].first, dataSectors + 150);
            pc::VirtualClock clock;
            std::vector<uint8_t> buffer(pc::kSectorBytes);
            EXPECT_EQ(source->Read(dataSectors, 1, buffer.data(), clock), 21);
            EXPECT_EQ(source->Read(dataSectors + audioSectors, 1, buffer.data(), clock), 21);
        } else {
            EXPECT_EQ(cue->SizeSectors(), dataSectors);
        }
    }

    // The whole run tests the disc the sheet names, from another folder.
    testing_support::CopyTitlePicture(dir.path());
    const auto run =
        testing_support::RunTrevik(dir.path(), {"--batch", "fast", "--cd", "sub/a.cue"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string log = ReadAll(dir / "trevik.log");
    EXPECT_NE(log.find("CD TITLE: TREVIK_RAW11"), std::string::npos) << log;
    EXPECT_EQ(log.find("TREVIK_RAW12"), std::string::npos) << log;
}

// Opening the sheet in a child that must end within a few seconds: a FIFO that blocks the
// open would hang the test.
int OpenWithin(const std::string& path, std::string& error) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string message;
        const bool opened = host::OpenCdPath(path, message) != nullptr;
        const ssize_t n = ::write(pipeFds[1], message.data(), message.size());
        static_cast<void>(n);
        ::_exit(opened ? 0 : 1);
    }
    ::close(pipeFds[1]);
    int status = 0;
    for (int tries = 0; tries < 100; ++tries) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            char buffer[512];
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            error.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            ::close(pipeFds[0]);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    error = "still opening after 5 s";
    return -1;
}

TEST(CueImage, AFileTheSheetNamesMustBeARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.bin");
    std::ofstream(dir / "fifo.cue") << "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                       "    INDEX 01 00:00:00\n";
    std::ofstream(dir / "dir.cue") << "FILE \"folder.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                      "    INDEX 01 00:00:00\n";
    for (const char* sheet : {"fifo.cue", "dir.cue"}) {
        SCOPED_TRACE(sheet);
        const std::string path = (dir / sheet).string();
        std::string error;
        EXPECT_EQ(OpenWithin(path, error), 1) << error;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
}

// A raw image of a Rock Ridge disc whose last file runs on into an audio track: its data
// track ends 1,000 sectors into that file. Tested straight, the audio sectors are the error
// zone; behind a simulated drive, which reads the sheet's data track, the profile's error zone
// is. Both zones name the file from the disc's file system, read from the data track.
TEST(CueImage, ZonesOfARawImageNameItsFiles) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto content = dir / "content";
    std::filesystem::create_directory(content);
    std::ofstream(content / "a_first.txt") << "first\n";
    WriteNoise(content / "z_last.bin", 8 * 1024 * 1024, 5);
    ASSERT_TRUE(testing_support::Run("genisoimage -quiet -R -V TREVIK_ZONES -o " +
                                     Quote(dir / "disc.iso") + " " + Quote(content)));
    const std::string iso = ReadAll(dir / "disc.iso");
    // The file's first sector, by the file's own bytes.
    const std::string head = ReadAll(content / "z_last.bin").substr(0, pc::kSectorBytes);
    const size_t at = iso.find(head);
    ASSERT_EQ(at % pc::kSectorBytes, 0u);
    const auto fileSector = static_cast<uint32_t>(at / pc::kSectorBytes);
    const uint32_t dataSectors = fileSector + 1000;
    const std::string raw = RawMode1(iso);
    std::ofstream(dir / "data.bin", std::ios::binary) << raw.substr(0, size_t{dataSectors} * 2352);
    std::ofstream(dir / "music.bin", std::ios::binary) << raw.substr(size_t{dataSectors} * 2352);
    std::ofstream(dir / "disc.cue") << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                       "    INDEX 01 00:00:00\nFILE \"music.bin\" BINARY\n"
                                       "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(dir / "drive.json") << R"({"preset": "24x", "errorZones": [{"first": )"
                                      << fileSector + 400 << R"(, "count": 64, "retryMs": 100}]})";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint32_t zoneFirst;  // the first sector the zones must cover
    };
    const Case cases[] = {
        {"straight", {"--cd", "disc.cue"}, dataSectors},
        {"behind a simulated drive", {"--sim", "drive.json", "--cd", "disc.cue"}, fileSector + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--batch", "fast", "--report", "r.json"});
        const auto run = testing_support::RunTrevik(dir.path(), args);
        EXPECT_TRUE(run.exitCode == 81 || run.exitCode == 82) << run.exitCode << run.err;
        const nlohmann::json report = nlohmann::json::parse(ReadAll(dir / "r.json"));
        EXPECT_EQ(report.at("disc").at("title"), "TREVIK_ZONES                    ");
        bool named = false;
        for (const nlohmann::json& zone : report.at("zones")) {
            const uint32_t first = zone.at("first");
            const uint32_t length = zone.at("length");
            if (zone.at("kind") == "error" && first <= c.zoneFirst + 64 &&
                c.zoneFirst < first + length) {
                EXPECT_EQ(zone.at("files"), nlohmann::json::array({"/z_last.bin"})) << zone;
                named = true;
            }
        }
        EXPECT_TRUE(named) << report.at("zones");
        std::filesystem::remove(dir / "r.json");
    }
}

}  // namespace
