#include "pc/video.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kDacRead = static_cast<uint16_t>(pc::VgaPort::DacReadIndex);
constexpr uint16_t kDacWrite = static_cast<uint16_t>(pc::VgaPort::DacWriteIndex);
constexpr uint16_t kDacData = static_cast<uint16_t>(pc::VgaPort::DacData);
constexpr uint16_t kCrtcIndex = static_cast<uint16_t>(pc::VgaPort::CrtcIndex);
constexpr uint16_t kCrtcData = static_cast<uint16_t>(pc::VgaPort::CrtcData);
constexpr uint16_t kStatus = static_cast<uint16_t>(pc::VgaPort::InputStatus1);
constexpr uint8_t kInBlank = pc::kStatusDisplayDisabled | pc::kStatusVerticalRetrace;

// A machine on a virtual clock with the profile a test asks for, made current.
struct VideoRig {
    explicit VideoRig(pc::Profile profile = {})
        : machine(std::move(profile), std::make_unique<pc::VirtualClock>()), scope(machine) {}

    pc::Video& video() { return machine.video(); }
    uint64_t Now() { return machine.clock().NowNs(); }

    uint16_t SetVesaMode(uint16_t bx) {
        pc::Regs r;
        r.ax = 0x4F02;
        r.bx = bx;
        pc::Int10(r);
        return r.ax;
    }
    void SetBiosMode(uint8_t al) {
        pc::Regs r;
        r.ax = al;  // AH = 00h
        pc::Int10(r);
    }
    uint16_t SetWindow(uint8_t window, uint16_t position) {
        pc::Regs r;
        r.ax = 0x4F05;
        r.bx = window;  // BH = 0: set
        r.dx = position;
        pc::Int10(r);
        return r.ax;
    }
    uint16_t GetWindow(uint8_t window) {
        pc::Regs r;
        r.ax = 0x4F05;
        r.bx = static_cast<uint16_t>(0x0100 | window);
        pc::Int10(r);
        EXPECT_EQ(r.ax, pc::kVesaOk);
        return r.dx;
    }
    uint16_t ModeInfo(uint16_t mode, std::array<uint8_t, 256>& block) {
        pc::Regs r;
        r.ax = 0x4F01;
        r.cx = mode;
        r.ptr = block.data();
        pc::Int10(r);
        return r.ax;
    }
    void WriteCrtc(uint8_t index, uint8_t value) {
        pc::Out8(kCrtcIndex, index);
        pc::Out8(kCrtcData, value);
    }

    pc::Machine machine;
    pc::MachineScope scope;
};

uint16_t Get16(const std::array<uint8_t, 256>& block, size_t offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

pc::Profile Banked(uint16_t granularityKb, uint8_t winB) {
    pc::Profile p;
    p.vesaGranularityKb = granularityKb;
    p.vesaWinBAttributes = winB;
    return p;
}

std::string RowText(const pc::Video& video, int row) {
    std::string s;
    for (int col = 0; col < pc::kTextColumns; ++col) {
        const uint16_t cell = video.TextCells()[row * pc::kTextColumns + col];
        EXPECT_EQ(cell >> 8, pc::kTextAttribute);
        s.push_back(static_cast<char>(cell & 0xFF));
    }
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(VideoDac, WriteIndexAdvancesAfterBlueAndWrapsAt255) {
    VideoRig rig;
    pc::Out8(kDacWrite, 255);
    for (uint8_t v : {11, 22, 33, 0xC4, 0x45, 0x3F}) {  // the high bits are dropped
        pc::Out8(kDacData, v);
    }
    const auto& dac = rig.video().Dac();
    EXPECT_EQ(dac[765], 11);
    EXPECT_EQ(dac[766], 22);
    EXPECT_EQ(dac[767], 33);
    EXPECT_EQ(dac[0], 4);
    EXPECT_EQ(dac[1], 5);
    EXPECT_EQ(dac[2], 63);
    EXPECT_EQ(pc::In8(kDacWrite), 1);
    EXPECT_EQ(pc::In8(kDacRead), 0);  // writing state
}

TEST(VideoDac, ReadIndexIsSeparateFromWriteIndex) {
    VideoRig rig;
    pc::Out8(kDacWrite, 255);
    for (uint8_t v : {4, 5, 6, 7, 8, 9}) {  // entry 255, then entry 0
        pc::Out8(kDacData, v);
    }
    pc::Out8(kDacWrite, 10);
    pc::Out8(kDacRead, 255);
    EXPECT_EQ(pc::In8(kDacRead), 3);  // reading state
    std::vector<uint8_t> got;
    for (int i = 0; i < 4; ++i) {
        got.push_back(pc::In8(kDacData));
    }
    pc::Out8(kDacData, 50);  // red of entry 10: the read position must not move
    for (int i = 0; i < 2; ++i) {
        got.push_back(pc::In8(kDacData));
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rig.video().Dac()[30], 50);
    EXPECT_EQ(pc::In8(kDacWrite), 10);
}

struct RetraceCase {
    const char* name;
    uint16_t mode;  // 4F02h mode, or BIOS mode when below 100h
    uint32_t refreshMilliHz;
    uint64_t periodNs;
    uint64_t blankStartNs;  // the active lines of the frame
};

TEST(VideoRetrace, StatusFollowsTheVerticalBlankAndReadsJumpToIt) {
    const RetraceCase cases[] = {
        {"640x480: 480 of 525 lines at 60 Hz", 0x101, 60'000, 16'666'666, 15'238'094},
        {"320x200: 400 of 449 lines at 70 Hz", 0x13, 70'000, 14'285'714, 12'726'693},
        {"text: 400 of 449 lines at 70 Hz", 0x03, 70'000, 14'285'714, 12'726'693},
    };
    for (const RetraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Profile profile;
        profile.vesaModes = {0x101, 0x100, 0x13};
        VideoRig rig(profile);
        if (c.mode >= 0x100) {
            ASSERT_EQ(rig.SetVesaMode(c.mode), pc::kVesaOk);
        } else {
            rig.SetBiosMode(static_cast<uint8_t>(c.mode));
        }
        EXPECT_EQ(rig.video().RefreshMilliHz(), c.refreshMilliHz);
        const uint64_t t0 = rig.Now();

        // Active display: the read answers 0 and time moves to the start of the blank.
        EXPECT_EQ(pc::In8(kStatus), 0);
        EXPECT_EQ(rig.Now(), t0 + c.blankStartNs);
        // What the library's retrace wait looks for: 22 set reads in a row.
        for (int i = 0; i < 22; ++i) {
            ASSERT_EQ(pc::In8(kStatus), kInBlank) << "read " << i;
        }
        // The blank ends with the frame; the next read jumps to the next frame's blank.
        rig.machine.clock().WaitUntil(t0 + c.periodNs);
        EXPECT_EQ(pc::In8(kStatus), 0);
        EXPECT_EQ(rig.Now(), t0 + c.periodNs + c.blankStartNs);
        EXPECT_EQ(pc::In8(kStatus), kInBlank);
    }
}

struct ModeInfoCase {
    const char* name;
    pc::Profile profile;
    uint16_t mode;
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t winBSegment;
};

TEST(VideoVesa, ModeInformationReportsTheProfile) {
    pc::Profile winB = Banked(4, 0x07);
    winB.vesaBanks = 3;
    winB.vesaModes = {0x100, 0x101};
    const ModeInfoCase cases[] = {
        {"default 640x480", pc::Profile{}, 0x101, 640, 480, 0},
        {"window B, 4 KB granularity, 640x400", winB, 0x100, 640, 400, 0xA000},
    };
    for (const ModeInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig(c.profile);
        std::array<uint8_t, 256> block;
        block.fill(0xEE);
        ASSERT_EQ(rig.ModeInfo(c.mode, block), pc::kVesaOk);
        EXPECT_EQ(Get16(block, 0) & 0x19, 0x19);  // supported, colour, graphics
        EXPECT_EQ(block[2], c.profile.vesaWinAAttributes);
        EXPECT_EQ(block[3], c.profile.vesaWinBAttributes);
        EXPECT_EQ(Get16(block, 4), c.profile.vesaGranularityKb);
        EXPECT_EQ(Get16(block, 6), c.profile.vesaWinSizeKb);
        EXPECT_EQ(Get16(block, 8), 0xA000);
        EXPECT_EQ(Get16(block, 10), c.winBSegment);
        EXPECT_EQ(Get16(block, 16), 640);
        EXPECT_EQ(Get16(block, 18), c.xResolution);
        EXPECT_EQ(Get16(block, 20), c.yResolution);
        EXPECT_EQ(block[22], 8);
        EXPECT_EQ(block[23], 16);
        EXPECT_EQ(block[24], 1);
        EXPECT_EQ(block[25], 8);
        EXPECT_EQ(block[26], c.profile.vesaBanks);
        EXPECT_EQ(block[27], 4);
        EXPECT_EQ(block[255], 0);  // the rest of the block is cleared
    }
}

TEST(VideoVesa, MissingModeFailsAndLeavesTheBlockAlone) {
    VideoRig rig;  // offers 101h and 13h only
    std::array<uint8_t, 256> block;
    block.fill(0xEE);
    EXPECT_EQ(rig.ModeInfo(0x100, block), pc::kVesaFailed);
    for (uint8_t b : block) {
        ASSERT_EQ(b, 0xEE);
    }
    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);
    EXPECT_EQ(rig.SetVesaMode(0x100), pc::kVesaFailed);
    EXPECT_EQ(rig.video().Mode(), 0x101);
    pc::Regs r;
    r.ax = 0x4F42;  // no such function
    pc::Int10(r);
    EXPECT_EQ(r.ax, pc::kVesaFailed);
}

TEST(VideoWindows, PositionsCountInGranularityUnitsAndReadsUseReadableWindowB) {
    VideoRig rig(Banked(4, 0x07));
    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);
    EXPECT_EQ(rig.SetWindow(0, 16), pc::kVesaOk);  // 16 x 4 KB = 64 KB
    EXPECT_EQ(rig.SetWindow(1, 17), pc::kVesaOk);  // 68 KB
    uint8_t* w = pc::VideoWriteWindow();
    w[0] = 0xA1;
    w[4096] = 0xB3;
    w[65535] = 0xA2;
    const auto vram = rig.video().Vram();
    EXPECT_EQ(vram[65536], 0xA1);
    EXPECT_EQ(vram[69632], 0xB3);
    EXPECT_EQ(vram[131071], 0xA2);
    EXPECT_EQ(pc::VideoReadWindow()[0], 0xB3);  // through B, 4 KB further on
    EXPECT_EQ(rig.GetWindow(1), 17);
    EXPECT_EQ(rig.video().WindowCalls(), 3u);
    EXPECT_EQ(rig.video().WindowCallLog(), (std::vector<pc::WindowCall>{{0, 16}, {1, 17}}));
    rig.video().ClearWindowCallLog();
    EXPECT_TRUE(rig.video().WindowCallLog().empty());

    // Window B present but not readable (05h): reads go through A.
    VideoRig writeOnlyB(Banked(4, 0x05));
    ASSERT_EQ(writeOnlyB.SetVesaMode(0x101), pc::kVesaOk);
    writeOnlyB.SetWindow(0, 16);
    writeOnlyB.SetWindow(1, 0);
    pc::VideoWriteWindow()[0] = 0x5C;
    EXPECT_EQ(pc::VideoReadWindow()[0], 0x5C);
    EXPECT_EQ(writeOnlyB.video().Vram()[65536], 0x5C);
}

TEST(VideoWindows, WindowBeyondVideoMemoryIsOpenBus) {
    pc::Profile profile = Banked(4, 0x00);
    profile.videoMemoryKb = 1024;
    VideoRig rig(profile);
    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);

    // The last 4 KB of video memory, then 60 KB of nothing.
    rig.SetWindow(0, 255);
    uint8_t* w = pc::VideoWriteWindow();
    std::fill(w, w + pc::kWindowBytes, 0x5A);
    const auto vram = rig.video().Vram();
    ASSERT_EQ(vram.size(), 1024u * 1024);
    EXPECT_EQ(vram[1020 * 1024], 0x5A);
    EXPECT_EQ(vram[vram.size() - 1], 0x5A);
    EXPECT_EQ(vram[1020 * 1024 - 1], 0);
    rig.SetWindow(0, 255);
    EXPECT_EQ(pc::VideoReadWindow()[4095], 0x5A);
    EXPECT_EQ(pc::VideoReadWindow()[4096], 0xFF);

    for (uint16_t position : {uint16_t{256}, uint16_t{65535}}) {
        rig.SetWindow(0, position);
        uint8_t* beyond = pc::VideoWriteWindow();
        std::fill(beyond, beyond + pc::kWindowBytes, 0x11);
        rig.SetWindow(0, position);
        EXPECT_EQ(pc::VideoReadWindow()[0], 0xFF);
        EXPECT_EQ(pc::VideoReadWindow()[65535], 0xFF);
    }
    EXPECT_EQ(vram[0], 0);
    EXPECT_EQ(vram[vram.size() - 1], 0x5A);
}

TEST(VideoModes, ModeSetResetsWindowsAndClearsUnlessKept) {
    VideoRig rig;
    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);
    rig.SetWindow(0, 3);
    pc::VideoWriteWindow()[10] = 0x77;
    const size_t at = 3 * 65536 + 10;

    ASSERT_EQ(rig.SetVesaMode(0x8101), pc::kVesaOk);  // keep memory
    EXPECT_EQ(rig.video().Vram()[at], 0x77);
    EXPECT_EQ(rig.video().WindowPosition(0), 0);
    EXPECT_EQ(rig.GetWindow(0), 0);

    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);
    EXPECT_EQ(rig.video().Vram()[at], 0);

    // Mode 13h through the BIOS: 320 x 200 from the start of memory, whatever window A says.
    rig.SetBiosMode(0x13);
    EXPECT_EQ(rig.video().Mode(), 0x13);
    EXPECT_EQ(rig.video().Width(), 320);
    EXPECT_EQ(rig.video().Height(), 200);
    rig.SetWindow(0, 5);
    pc::VideoWriteWindow()[7] = 0x42;
    EXPECT_EQ(rig.video().Vram()[7], 0x42);
    rig.SetBiosMode(0x93);  // back to 13h, memory kept
    EXPECT_EQ(rig.video().Vram()[7], 0x42);
    rig.SetBiosMode(0x03);
    EXPECT_TRUE(rig.video().IsTextMode());
    EXPECT_EQ(rig.video().Vram()[7], 0);
}

uint8_t Pattern(size_t offset) {
    return static_cast<uint8_t>((offset % 640) ^ (offset / 640));
}

TEST(VideoRender, ShowsMemoryFromTheDisplayStart) {
    VideoRig rig;
    ASSERT_EQ(rig.SetVesaMode(0x101), pc::kVesaOk);
    for (uint16_t bank = 0; bank < 5; ++bank) {
        rig.SetWindow(0, bank);
        uint8_t* w = pc::VideoWriteWindow();
        for (size_t i = 0; i < pc::kWindowBytes; ++i) {
            w[i] = Pattern(bank * size_t{65536} + i);
        }
    }
    std::vector<uint8_t> picture;
    rig.video().Render(picture);
    ASSERT_EQ(picture.size(), 640u * 480);
    for (size_t i = 0; i < picture.size(); ++i) {
        ASSERT_EQ(picture[i], Pattern(i)) << "pixel " << i;
    }

    // Display start one row down (640 = 0280h).
    rig.WriteCrtc(0x0C, 0x02);
    rig.WriteCrtc(0x0D, 0x80);
    pc::Out8(kCrtcIndex, 0x0D);
    EXPECT_EQ(pc::In8(kCrtcData), 0x80);
    rig.video().Render(picture);
    for (size_t i = 0; i < picture.size(); ++i) {
        ASSERT_EQ(picture[i], Pattern(i + 640)) << "pixel " << i;
    }

    rig.SetBiosMode(0x13);
    uint8_t* w = pc::VideoWriteWindow();
    for (size_t i = 0; i < 64000; ++i) {
        w[i] = static_cast<uint8_t>(i % 320 + i / 320);
    }
    rig.video().Render(picture);
    ASSERT_EQ(picture.size(), 320u * 200);
    EXPECT_EQ(picture[319], 319 % 256);
    EXPECT_EQ(picture[320 * 199 + 5], 204);

    rig.SetBiosMode(0x03);
    rig.video().Render(picture);
    EXPECT_TRUE(picture.empty());
}

TEST(VideoText, TeletypeScrollsWrapsAndClearsOnModeSet) {
    VideoRig rig;
    const pc::Video& video = rig.video();
    for (int i = 0; i < 25; ++i) {
        rig.video().TextWrite("line " + std::to_string(i) + "\n");
    }
    // The last line feed scrolled line 0 off and left the bottom row empty.
    EXPECT_EQ(RowText(video, 0), "line 1");
    EXPECT_EQ(RowText(video, 23), "line 24");
    EXPECT_EQ(RowText(video, 24), "");
    EXPECT_EQ(video.CursorRow(), 24);
    EXPECT_EQ(video.CursorColumn(), 0);

    rig.video().TextWrite("ab\bc");
    EXPECT_EQ(RowText(video, 24), "ac");
    EXPECT_EQ(video.CursorColumn(), 2);

    // Column 80 wraps to the next row, which scrolls the screen once more.
    rig.video().TextWrite("\r" + std::string(81, 'x'));
    EXPECT_EQ(RowText(video, 22), "line 24");
    EXPECT_EQ(RowText(video, 23), std::string(80, 'x'));
    EXPECT_EQ(RowText(video, 24), "x");

    rig.SetBiosMode(0x03);
    for (uint16_t cell : video.TextCells()) {
        ASSERT_EQ(cell, pc::kBlankTextCell);
    }
    // The raw BIOS teletype: a line feed keeps the column.
    for (uint8_t c : {'A', '\n', 'B'}) {
        pc::Regs r;
        r.ax = static_cast<uint16_t>(0x0E00 | c);
        pc::Int10(r);
    }
    EXPECT_EQ(video.TextCells()[0] & 0xFF, 'A');
    EXPECT_EQ(video.TextCells()[pc::kTextColumns + 1] & 0xFF, 'B');
}

}  // namespace
