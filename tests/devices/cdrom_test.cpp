/*
 * Checks the drive probe, absolute reads and volume descriptor reads on an emulated PC whose disc
 * is a scripted source or an image file. The fixture builds a new machine for each test and puts
 * it in scope, so the CD functions need no machine argument. A test that needs a disc installs it
 * with SetCdSource first, then compares return codes, buffer bytes and console text.
 */
#include "cdrom/cdrom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "pc/cd/image_source.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/mscdex.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A driver whose read-VTOC answer is scripted: the carry, AX, and whether it writes the
// descriptor into the buffer at all.
class ScriptedVtoc final : public pc::CdSource {
public:
    ScriptedVtoc(bool carry, uint16_t ax, bool delivers) : carry_(carry), ax_(ax), delivers_(delivers) {}
    // Each sector is filled with the low byte of its own number, so a test can tell from a byte
    // which sector it came from.
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock&) override {
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(buffer + i * pc::kSectorBytes, static_cast<int>((lba + i) & 0xFF),
                        pc::kSectorBytes);
        }
        // The scripted disc has 100 sectors: a read of 2 at 99 reaches 101 and answers 21, while
        // one that ends exactly at 100 succeeds.
        return lba + count > 100 ? 21 : 0;
    }
    // The descriptor index is ignored. Without delivers_ the buffer stays untouched, which lets a
    // test pair a successful reply with no data.
    pc::VtocReply ReadVtoc(uint8_t, uint8_t* buffer, pc::Clock&) override {
        if (delivers_) {
            buffer[0] = 2;
            buffer[1] = 'C';
        }
        return {carry_, ax_};
    }
    std::string Name() const override { return "scripted"; }

private:
    bool carry_;
    uint16_t ax_;
    bool delivers_;
};

// The scope is declared after the machine and so is destroyed before it.
struct CdromFixture : ::testing::Test {
    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>()};
    pc::MachineScope scope{machine};
    // As large as the program's transfer buffer, with room for 33 sectors of 2,048 bytes.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(68048, 0);

    void SetUp() override {
        // These globals outlive a test, so a drive found by one probe would still be set when the
        // next test starts.
        CdDrive = 0;
        CdDriveCount = 0;
    }
};

// No CD source is installed here, so the probe has to leave CdDrive at the 0 that SetUp gave it.
TEST_F(CdromFixture, ProbeWithoutExtension) {
    CdProbe();
    EXPECT_EQ(CdDrive, 0);
    EXPECT_EQ(machine.dos().ConsoleLog(), "CD-ROM (MSCDEX driver) not found...\n");
}

TEST_F(CdromFixture, ProbeFindsTheDriveLetter) {
    machine.SetCdSource(std::make_unique<ScriptedVtoc>(false, 1, true));
    CdProbe();
    EXPECT_EQ(CdDrive, 3);
    EXPECT_EQ(CdDriveCount, 1);
    EXPECT_EQ(machine.dos().ConsoleLog(), "Found 1 CD-ROM, mount first as device N3...\n");
    CdShutdown();
    // The console log still holds the probe's line, so the shutdown text is searched for instead
    // of compared whole.
    EXPECT_NE(machine.dos().ConsoleLog().find("CD-ROM support system: shutdown...\n"),
              std::string::npos);
}

TEST_F(CdromFixture, AbsReadCodes) {
    machine.SetCdSource(std::make_unique<ScriptedVtoc>(false, 1, true));
    EXPECT_EQ(AbsRead(3, 0, 32, buffer.data()), 0);
    // Offset 65,535 lies in sector 31 (65,535 / 2,048), the last of the 32, and holds that
    // sector's number.
    EXPECT_EQ(buffer[65535], 31);  // 32 sectors, 65,536 bytes delivered
    EXPECT_EQ(AbsRead(3, 99, 2, buffer.data()), 21);
    EXPECT_EQ(AbsRead(4, 0, 1, buffer.data()), 15);  // not the CD-ROM drive
}

TEST_F(CdromFixture, DescriptorReadResults) {
    struct Case {
        const char* what;
        bool carry;
        uint16_t ax;
        bool delivers;
        int16_t expected;
    };
    // Carry gives -1 whatever AX holds, and success with no descriptor in the buffer gives -2.
    // Otherwise the result is the low byte of AX, so 0x1201 gives 1. The two cases that deliver
    // nothing run before any case writes a descriptor.
    const Case cases[] = {
        {"failed request", true, 21, false, -1},
        {"success without data", false, 1, false, -2},
        {"other descriptor", false, 0, true, 0},
        {"terminator", false, 0x00FF, true, 255},
        {"high byte of AX ignored", false, 0x1201, true, 1},
    };
    for (const Case& c : cases) {
        machine.SetCdSource(std::make_unique<ScriptedVtoc>(c.carry, c.ax, c.delivers));
        EXPECT_EQ(ReadVTOC(3, 0, buffer.data()), c.expected) << c.what;
    }
}

TEST_F(CdromFixture, DescriptorsOfARealImage) {
    if (!testing_support::HaveProgram("genisoimage")) {
        GTEST_SKIP() << "genisoimage is not installed";
    }
    TempDir dir;
    std::filesystem::create_directory(dir / "content");
    std::ofstream(dir / "content" / "readme.txt") << "TREVIK test disc\n";
    const std::string command = "genisoimage -quiet -V TREVIK_TEST -J -o '" +
                                (dir / "disc.iso").string() + "' '" +
                                (dir / "content").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string error;
    auto image = pc::ImageSource::Open((dir / "disc.iso").string(), error);
    ASSERT_NE(image, nullptr) << error;
    // The size is taken now because the image is moved into the machine on the next line.
    const uint32_t sectors = image->SizeSectors();
    machine.SetCdSource(std::move(image));

    // Primary, Joliet supplementary, terminator: by the driver convention 1, 0, 255.
    EXPECT_EQ(ReadVTOC(3, 0, buffer.data()), 1);
    EXPECT_EQ(std::memcmp(buffer.data() + 1, "CD001", 5), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 40, "TREVIK_TEST", 11), 0);
    EXPECT_EQ(ReadVTOC(3, 1, buffer.data()), 0);
    EXPECT_EQ(ReadVTOC(3, 2, buffer.data()), 255);
    // The same set by absolute reads gives the descriptor types themselves.
    EXPECT_EQ(ReadDescriptorDirect(3, 0, buffer.data()), 1);
    // The supplementary descriptor is 2 here, while ReadVTOC above answers 0 for the same one.
    EXPECT_EQ(ReadDescriptorDirect(3, 1, buffer.data()), 2);
    EXPECT_EQ(ReadDescriptorDirect(3, 2, buffer.data()), 255);
    // Past the end of the medium every read fails with "not ready".
    EXPECT_EQ(AbsRead(3, sectors - 1, 1, buffer.data()), 0);
    // Sectors count from 0, so the size is the first number past the end.
    EXPECT_EQ(AbsRead(3, sectors, 1, buffer.data()), 21);
    // The index is a single byte, so the image has to stay under 256 sectors for the cast to keep
    // the number.
    EXPECT_EQ(ReadDescriptorDirect(3, static_cast<uint8_t>(sectors), buffer.data()), -1);
}

TEST_F(CdromFixture, PartialLastSectorOfAnImageFails) {
    TempDir dir;
    {
        // The inner block closes the stream, so the bytes are in the file before the image is
        // opened.
        std::ofstream out(dir / "odd.iso", std::ios::binary);
        const std::vector<char> bytes(2048 * 17 + 1000, 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string error;
    auto image = pc::ImageSource::Open((dir / "odd.iso").string(), error);
    ASSERT_NE(image, nullptr);
    // 35,816 bytes hold 17 whole sectors, 0 to 16; the 1,000 bytes left over are not counted and
    // sector 17 fails.
    EXPECT_EQ(image->SizeSectors(), 17u);
    machine.SetCdSource(std::move(image));
    EXPECT_EQ(AbsRead(3, 16, 1, buffer.data()), 0);
    EXPECT_EQ(AbsRead(3, 17, 1, buffer.data()), 21);
    // A directory cannot be opened as an image, and the error text has to name its path.
    EXPECT_EQ(pc::ImageSource::Open(dir.path().string(), error), nullptr);
    EXPECT_NE(error.find(dir.path().string()), std::string::npos);
}

}  // namespace
