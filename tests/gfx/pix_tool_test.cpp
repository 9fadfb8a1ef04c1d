// trevik-pix, the picture tool, run as users run it: ImageMagick's PCX to an image file and
// on to a PNG equal to the source, the other conversions, its errors and exit codes, hostile
// headers, and outputs that would destroy inputs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/data/artwork.h"
#include "host/screen_image.h"
#include "indexed_png.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PngFile;
using testing_support::ReadPng;
using testing_support::RunProcess;

// Runs the trevik-pix binary as a separate process in a temporary directory and judges it by its
// exit code, its messages and the files it leaves. Inputs come from convert, from WriteIndexedPng,
// or byte by byte from PngOfHeader and PcxOf, whose headers need not agree with their data.
// Converted pictures are read back and compared with the source, while many refusals go through
// ExpectCases, which sets a time limit. The codes expected are 64 for wrong arguments, 65 for bad
// contents, 66 for an unreadable input and 73 for an unwritable output, as in sysexits.h.
std::string Tool() {
    return TREVIK_BINARY_DIR "/trevik-pix";
}

// 256 distinct colours that survive the 6-bit palette, in a pattern where a wrong index
// shows.
IndexedPicture Source(uint32_t width, uint32_t height) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    const auto scale = [](uint32_t v) {
        return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4);
    };
    for (uint32_t i = 0; i < 256; ++i) {
        p.colours.push_back({scale(i), scale(i / 4), scale(i * 7)});
    }
    p.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Without x * y / 16, moving 3 columns right and 5 lines up would give the same index,
            // 15 - 15 = 0, and a shifted picture would be harder to notice. The sum wraps at 256.
            p.pixels[y * width + x] = static_cast<uint8_t>(x * 5 + y * 3 + x * y / 16);
        }
    }
    return p;
}

// PNG stores its numbers high byte first: 1,000,000 is 0x000F4240 and goes out as 00 0F 42 40.
void Put32(std::vector<uint8_t>& f, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        f.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// The length counts the data alone, while the CRC covers the four letters of the type and the
// data. Both must be right, so that the PNGs built here are refused for their size and not as
// damaged.
void Chunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
    Put32(f, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    f.insert(f.end(), body.begin(), body.end());
    Put32(f, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An 8-bit indexed PNG whose header says width x height, with a few compressed zero bytes
// of data (a picture that is mostly missing, as a hostile header is).
std::vector<uint8_t> PngOfHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    Chunk(f, "IHDR", ihdr);
    Chunk(f, "PLTE", std::vector<uint8_t>(48, 7));
    const std::vector<uint8_t> zeros(4000, 0);
    // compressBound gives the room needed at worst. compress then puts the real length in size,
    // and the buffer is cut to it so that no stray bytes follow the stream in the chunk.
    std::vector<uint8_t> packed(compressBound(zeros.size()));
    uLongf size = packed.size();
    compress(packed.data(), &size, zeros.data(), zeros.size());
    packed.resize(size);
    Chunk(f, "IDAT", packed);
    Chunk(f, "IEND", {});
    return f;
}

// A PCX header with these fields (the others those of a good 256-colour picture), then
// data bytes and the palette.
struct PcxFields {
    uint8_t version = 5;
    uint8_t bits = 8;
    uint8_t planes = 1;
    // The maxima are the last column and line, not counts: 7 and 3 give 8 x 4, which matches the
    // 32 single-pixel bytes of data.
    uint16_t xMin = 0, yMin = 0, xMax = 7, yMax = 3;
    uint16_t lineBytes = 8;
    std::vector<uint8_t> data = std::vector<uint8_t>(32, 9);
};

// Copies the data as they are, neither encoding them nor comparing them with the header, so a test
// can let the two disagree. The default fields give 128 + 32 + 1 + 768 = 929 bytes.
std::vector<uint8_t> PcxOf(const PcxFields& p) {
    std::vector<uint8_t> f(128, 0);
    const auto put16 = [&f](size_t at, uint16_t v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    f[0] = 10;
    f[1] = p.version;
    f[2] = 1;
    f[3] = p.bits;
    put16(4, p.xMin);
    put16(6, p.yMin);
    put16(8, p.xMax);
    put16(10, p.yMax);
    f[65] = p.planes;
    put16(66, p.lineBytes);
    for (const uint8_t b : p.data) {
        f.push_back(b);
    }
    f.push_back(12);
    f.resize(f.size() + 768, 0);
    return f;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the tool is started.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::filesystem::path& path) {
    return testing_support::ReadWholeFile(path);
}

std::array<uint8_t, 3> ColourAt(const PngFile& png, uint32_t x, uint32_t y) {
    const png_color& c = png.palette[png.At(x, y)];
    return {c.red, c.green, c.blue};
}

// Every pixel of png shows the colour of the source's pixel, and the palettes hold the same
// colours.
void ExpectSameColours(const IndexedPicture& source, const PngFile& png) {
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, source.width);
    ASSERT_EQ(png.height, source.height);
    for (uint32_t y = 0; y < source.height; ++y) {
        for (uint32_t x = 0; x < source.width; ++x) {
            ASSERT_EQ(ColourAt(png, x, y), source.colours[source.pixels[y * source.width + x]])
                << x << "," << y;
        }
    }
    std::vector<std::array<uint8_t, 3>> a(source.colours.begin(), source.colours.end());
    std::vector<std::array<uint8_t, 3>> b;
    for (const png_color& c : png.palette) {
        b.push_back({c.red, c.green, c.blue});
    }
    // Sorting makes the order of the entries not matter, but their number and repeats still do: a
    // palette cut down to fewer colours fails even if every pixel matches.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

struct PixToolTest : ::testing::Test {
    testing_support::TempDir dir;

    testing_support::ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(Tool(), args, dir.path());
    }
    // Overwrites src.png at each call. The name goes into a shell command unquoted, so it must
    // have no spaces or characters special to the shell.
    void MakePcx(const IndexedPicture& source, const std::string& name) {
        ASSERT_EQ(WriteIndexedPng((dir / "src.png").string(), source), "");
        const auto made = RunProcess("sh", {"-c", "convert src.png pcx:" + name}, dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
};

TEST_F(PixToolTest, ImageMagickPcxToImageFileToPngGivesTheSource) {
    const IndexedPicture source = Source(640, 480);
    MakePcx(source, "im.pcx");
    // An image file holds no palette, so the colours are written beside it here and must be passed
    // in again when im.pix is read.
    auto r = Run({"im.pcx", "im.pix", "--palette", "im.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "im.pix"), 307204u);
    EXPECT_EQ(std::filesystem::file_size(dir / "im.pal"), 768u);
    r = Run({"im.pix", "im.png", "--palette", "im.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(source, ReadPng((dir / "im.png").string()));
    // Straight to a PNG, and a picture larger than the screen in screen-sized views.
    r = Run({"im.pcx", "direct.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(source, ReadPng((dir / "direct.png").string()));
    const IndexedPicture large = Source(801, 601);
    MakePcx(large, "large.pcx");
    r = Run({"large.pcx", "large.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSameColours(large, ReadPng((dir / "large.png").string()));
}

TEST_F(PixToolTest, PngToImageFileAndBack) {
    const IndexedPicture source = Source(123, 77);
    ASSERT_EQ(WriteIndexedPng((dir / "in.png").string(), source), "");
    auto r = Run({"in.png", "out.pix", "--palette", "out.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "out.pix"), 4u + 123 * 77);
    r = Run({"--frame", "0", "out.pix", "back.png", "--palette", "out.pal"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngFile back = ReadPng((dir / "back.png").string());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.pixels, source.pixels) << "the indices are kept";
    ExpectSameColours(source, back);
}

TEST_F(PixToolTest, FramesOfASpriteFileWithTheDefaultPalette) {
    // Two frames of 4 x 2: frame 1 holds 8 .. 15.
    std::vector<uint8_t> pix = {4, 0, 2, 0};
    // A frame takes 4 x 2 = 8 bytes, so frame n starts at 4 + 8n: frame 1 at byte 12, while frame
    // 2 would start at byte 20, where the file ends.
    for (uint8_t k = 0; k < 16; ++k) {
        pix.push_back(k);
    }
    std::ofstream(dir / "s.pix", std::ios::binary)
        .write(reinterpret_cast<const char*>(pix.data()), static_cast<std::streamsize>(pix.size()));
    auto r = Run({"--frame", "1", "s.pix", "s.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngFile png = ReadPng((dir / "s.png").string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.palette[1].red, host::ScaleDac(kDefaultPalette[3]));
    r = Run({"--frame", "2", "s.pix", "s.png"});
    // The number 2 is valid for the option, so the missing frame counts as a fault of the file and
    // not of the arguments.
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_NE(r.err.find("no frame 2"), std::string::npos) << r.err;
}

TEST_F(PixToolTest, ErrorsAndExitCodes) {
    std::ofstream(dir / "text.pcx") << "not a picture";
    std::filesystem::create_directory(dir / "sub");
    MakePcx(Source(8, 8), "ok.pcx");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // Arguments are judged before files are opened: a.pcx does not exist, yet asking for b.bmp
    // gives 64 and not 66. The directory sub is likewise refused as an output of no known kind.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: trevik-pix"},
        {{}, 64, "wants an input and an output"},
        {{"a.pcx", "b.bmp"}, 64, "cannot convert"},
        {{"--frame", "x", "a.pix", "b.png"}, 64, "--frame"},
        {{"--bogus", "a.pcx", "b.png"}, 64, "unknown option"},
        {{"missing.pcx", "b.pix"}, 66, "cannot read"},
        {{"text.pcx", "b.png"}, 65, "not a 256-colour PCX"},
        {{"text.pcx", "b.pix"}, 65, "not a 256-colour PCX"},
        {{"ok.pcx", "sub"}, 64, "cannot convert"},
        {{"ok.pcx", "nodir/b.png"}, 73, "nodir/b.png"},
    };
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

struct ToolCase {
    std::vector<std::string> args;
    int code;
    const char* says;
};

void ExpectCases(PixToolTest& t, const std::vector<ToolCase>& cases) {
    for (const ToolCase& c : cases) {
        // Under a time limit, so that a tool that hangs fails the case instead of the run.
        std::vector<std::string> args = {"20", Tool()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // timeout ends a tool still running after 20 seconds and exits with 124, a code that no
        // case expects.
        const auto r = RunProcess("timeout", args, t.dir.path());
        std::string line;
        for (const std::string& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libpng"), std::string::npos) << "libpng's own words: " << r.err;
        EXPECT_EQ(r.err.find("screenshot"), std::string::npos) << r.err;
    }
}

TEST_F(PixToolTest, HostileHeadersAreRefusedBeforeAnythingOfTheirSize) {
    // Each would ask for gigabytes: a PNG of 1,000,000 x 1,000,000 in 4 KB, and a PCX of
    // 30,000 x 65,535 whose 2 bytes of data make 63 pixels.
    WriteBytes(dir / "huge.png", PngOfHeader(1000000, 1000000));
    WriteBytes(dir / "large.png", PngOfHeader(30000, 30000));
    // One column too many is enough, even with a single line: each side has its own limit,
    // whatever the area.
    WriteBytes(dir / "wide.png", PngOfHeader(641, 1));
    PcxFields bomb;
    bomb.xMax = 29999;
    bomb.yMax = 65534;
    bomb.lineBytes = 30000;
    // 0xFF is a run of 63, the longest one pair can hold, while 30,000 x 65,535 asks for
    // 1,966,050,000 pixels.
    bomb.data = {0xFF, 0};
    WriteBytes(dir / "bomb.pcx", PcxOf(bomb));
    // A header that its data can just hold is taken: 63 x 2 pixels in two pairs.
    PcxFields full = bomb;
    full.xMax = 62;
    full.yMax = 1;
    full.lineBytes = 63;
    // Two pairs hold 2 x 63 = 126 pixels and the header asks for exactly 63 x 2 = 126, so this is
    // the limit that must still pass.
    full.data = {0xFF, 5, 0xFF, 6};
    WriteBytes(dir / "full.pcx", PcxOf(full));
    ExpectCases(*this,
                {
                    {{"huge.png", "o.pix"}, 65, "1000000 x 1000000 is larger than 640 x 480"},
                    {{"large.png", "o.pix"}, 65, "30000 x 30000 is larger than 640 x 480"},
                    {{"wide.png", "o.pix"}, 65, "641 x 1 is larger than 640 x 480"},
                    {{"bomb.pcx", "o.png"}, 65, "more than its 2 bytes of data hold"},
                    {{"bomb.pcx", "o.pix"}, 65, "more than its 2 bytes of data hold"},
                });
    EXPECT_FALSE(std::filesystem::exists(dir / "o.pix"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
    const auto r = Run({"full.pcx", "full.pix"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> expected = {63, 0, 2, 0};
    // resize fills only the bytes it adds: 63 fives after the 4 header bytes, then 63 sixes for
    // the second line.
    expected.resize(4 + 63, 5);
    expected.resize(4 + 126, 6);
    EXPECT_EQ(ReadBytes(dir / "full.pix"), std::string(expected.begin(), expected.end()));
}

TEST_F(PixToolTest, APcxCutShortIsBlackWhereItsDataEnd) {
    // 700 x 600 over 13,400 single pixels (which 13,400 bytes of run pairs could hold): the
    // first 19 lines and 100 pixels of the 20th, then what the palette decodes to, the rest
    // of every view black.
    PcxFields cut;
    cut.xMax = 699;
    cut.yMax = 599;
    cut.lineBytes = 700;
    cut.data.clear();
    // The values run from 1 to 190, below 0xC0, so each byte is one pixel. As pairs, 13,400 bytes
    // could hold 6,700 x 63 = 422,100 pixels, just above the 420,000 of the header, so the file is
    // not refused as bomb.pcx is.
    for (uint32_t k = 0; k < 13400; ++k) {
        cut.data.push_back(static_cast<uint8_t>(1 + k % 190));
    }
    WriteBytes(dir / "cut.pcx", PcxOf(cut));
    const auto r = Run({"cut.pcx", "cut.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngFile png = ReadPng((dir / "cut.png").string());
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 700u);
    ASSERT_EQ(png.height, 600u);
    for (uint32_t y = 0; y < 600; ++y) {
        for (uint32_t x = 0; x < 700; ++x) {
            const uint32_t k = y * 700 + x;
            // The decoder reads on into the palette: its marker 12, then its zeros.
            const uint32_t expected = k < 13400 ? 1 + k % 190 : k == 13400 ? 12 : 0;
            ASSERT_EQ(png.At(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(PixToolTest, NoOutputReplacesAnInputOrTheOtherOutput) {
    MakePcx(Source(8, 8), "a.pcx");
    auto r = Run({"a.pcx", "a.pix"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string pcx = ReadBytes(dir / "a.pcx");
    const std::string pix = ReadBytes(dir / "a.pix");
    // Both links have names unlike those of their files, so comparing names as text would miss
    // them. The hard link does not even have a target path to follow.
    std::filesystem::create_symlink("a.pix", dir / "link.png");
    std::filesystem::create_hard_link(dir / "a.pcx", dir / "hard.pix");
    std::ofstream(dir / "p.pal") << std::string(768, '\0');
    // --palette is an output when a PCX becomes a .pix and an input when a .pix is read, so it can
    // clash in either role. new.pix does not exist yet, so ./new.pix has to be recognised by its
    // path. p.pal and p.pal.png only begin alike and must be allowed.
    ExpectCases(*this,
                {
                    {{"--palette", "a.pcx", "a.pcx", "b.pix"}, 64, "would overwrite IN 'a.pcx'"},
                    {{"a.pix", "link.png"}, 64, "OUT 'link.png' would overwrite IN 'a.pix'"},
                    {{"a.pcx", "hard.pix"}, 64, "would overwrite IN 'a.pcx'"},
                    {{"--palette", "new.pix", "a.pcx", "./new.pix"}, 64, "name the same file"},
                    {{"--palette", "p.pal", "a.pix", "p.pal.png"}, 0, ""},
                    {{"--palette", "c.png", "a.pix", "c.png"},
                     64,
                     "OUT 'c.png' would overwrite '--palette c.png'"},
                    {{"--palette", "p.pal", "a.pcx", "c.png"}, 64, "--palette is not for"},
                    {{"--frame", "1", "a.pcx", "c.png"}, 64, "--frame is for a .pix input"},
                });
    EXPECT_EQ(ReadBytes(dir / "a.pcx"), pcx);
    EXPECT_EQ(ReadBytes(dir / "a.pix"), pix);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pix"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.png"));
}

TEST_F(PixToolTest, OnlyRegularFilesAreRead) {
    for (const char* name : {"fifo.png", "fifo.pcx", "fifo.pix", "fifo.pal"}) {
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a tool
        // that did so would run into the time limit of ExpectCases.
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    }
    std::filesystem::create_directory(dir / "dir.png");
    // A good picture of 1 x 1, so that the FIFO given as palette is the only fault in its case.
    const std::vector<uint8_t> pix = {1, 0, 1, 0, 7};
    WriteBytes(dir / "one.pix", pix);
    ExpectCases(*this, {
                           {{"fifo.png", "o.pix"}, 66, "not a regular file"},
                           {{"fifo.pcx", "o.png"}, 66, "not a regular file"},
                           {{"fifo.pix", "o.png"}, 66, "not a regular file"},
                           {{"--palette", "fifo.pal", "one.pix", "o.png"}, 66, "not a regular"},
                           {{"dir.png", "o.pix"}, 66, "not a regular file"},
                       });
}

TEST_F(PixToolTest, SmallFaultsEachGiveTheirReasonAndCode) {
    // Each of these sets of fields departs from the default picture in one respect, so the message
    // can be traced to that fault.
    PcxFields upsideDown;
    upsideDown.yMin = 3;
    upsideDown.yMax = 0;
    PcxFields noLineBytes;
    noLineBytes.lineBytes = 0;
    PcxFields version;
    version.version = 3;
    PcxFields bits;
    bits.bits = 4;
    PcxFields planes;
    planes.planes = 3;
    WriteBytes(dir / "upside.pcx", PcxOf(upsideDown));
    WriteBytes(dir / "nobytes.pcx", PcxOf(noLineBytes));
    WriteBytes(dir / "v3.pcx", PcxOf(version));
    WriteBytes(dir / "bits.pcx", PcxOf(bits));
    WriteBytes(dir / "planes.pcx", PcxOf(planes));
    WriteBytes(dir / "good.pcx", PcxOf({}));
    std::vector<uint8_t> noPalette = PcxOf({});
    // Overwrites the marker along with the palette but keeps the length at 929 bytes, so the file
    // is refused for its missing marker and not for being short.
    std::fill(noPalette.end() - 769, noPalette.end(), 5);
    WriteBytes(dir / "nopal.pcx", noPalette);
    // A PNG whose picture data fail their checksum.
    ASSERT_EQ(WriteIndexedPng((dir / "ok.png").string(), Source(16, 16)), "");
    std::string png = ReadBytes(dir / "ok.png");
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The type takes 4 bytes, so + 6 is the third byte of the chunk's data. An XOR with a value
    // other than 0 always changes it, while the stored CRC stays as it was.
    png[idat + 6] = static_cast<char>(png[idat + 6] ^ 0x55);
    std::ofstream(dir / "crc.png", std::ios::binary) << png;
    std::vector<uint8_t> many = {1, 0, 1, 0};
    // Frames of 1 x 1 make 300 of them, so frame 299 is in the file. It is still refused as an
    // argument, with 64, because the option stops at 255.
    many.resize(4 + 300, 3);
    WriteBytes(dir / "many.pix", many);
    // /dev/full can be opened but refuses writes as a full disk does, so the fault shows only when
    // data are written. /dev/null takes everything, so an output need not be a regular file. The
    // links supply the endings the tool goes by.
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    std::filesystem::create_symlink("/dev/full", dir / "full.pix");
    std::filesystem::create_symlink("/dev/null", dir / "null.pix");
    std::filesystem::create_symlink("/dev/null", dir / "null.png");
    ExpectCases(*this, {
                           {{"upside.pcx", "o.png"}, 65, "last column or line lies before"},
                           {{"upside.pcx", "o.pix"}, 65, "last column or line lies before"},
                           {{"nobytes.pcx", "o.png"}, 65, "its lines have 0 bytes"},
                           {{"v3.pcx", "o.pix"}, 65, "version 3, not 5"},
                           {{"bits.pcx", "o.pix"}, 65, "4 bits per pixel, not 8"},
                           {{"planes.pcx", "o.pix"}, 65, "3 colour planes, not 1"},
                           {{"nopal.pcx", "o.pix"}, 65, "no 256-colour palette at its end"},
                           {{"crc.png", "o.pix"}, 65, "crc.png: damaged PNG"},
                           {{"--frame", "299", "many.pix", "o.png"}, 64, "from 0 to 255"},
                           {{"good.pcx", "full.png"}, 73, "full.png: cannot write"},
                           {{"good.pcx", "full.pix"}, 73, "full.pix: cannot write"},
                           {{"good.pcx", "null.pix"}, 0, ""},
                           {{"good.pcx", "null.png"}, 0, ""},
                       });
    EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.pix"));
    // No scratch directory to be had is an output that cannot be written, not a crash.
    const auto r = RunProcess(
        "env", {"TMPDIR=" + (dir / "none").string(), Tool(), "good.pcx", "o.pix"}, dir.path());
    // good.pcx converts in the cases above, so the directory in TMPDIR, which was not created, is
    // what makes this run fail.
    EXPECT_EQ(r.exitCode, 73);
    EXPECT_NE(r.err.find("no scratch directory"), std::string::npos) << r.err;
}

}  // namespace
