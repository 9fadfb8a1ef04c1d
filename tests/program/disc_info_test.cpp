#include "disc/disc_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "cdrom/cdrom.h"
#include "gfx/screen.h"
#include "pc/cd/image_source.h"
#include "pc/machine.h"
#include "support/iso_tools.h"

namespace {

using testing_support::Quote;
using testing_support::TempDir;

struct RealImage {
    const char* what;
    std::string tool;     // program that must be installed
    std::string options;  // how the image is made, after the tool's name
    int8_t index;         // descriptor used
};

class DiscInfoOfRealImages : public ::testing::TestWithParam<RealImage> {};

TEST_P(DiscInfoOfRealImages, AgreeWithIsoinfo) {
    const RealImage& c = GetParam();
    if (!testing_support::HaveProgram(c.tool) || !testing_support::HaveProgram("isoinfo")) {
        GTEST_SKIP() << c.tool << " or isoinfo is not installed";
    }
    TempDir dir;
    const auto content = testing_support::MakeContent(dir);
    const auto iso = dir / "disc.iso";
    ASSERT_TRUE(testing_support::Run(c.tool + " " + c.options + " -o " + Quote(iso) + " " +
                                     Quote(content) + " >/dev/null 2>&1"))
        << c.what;

    pc::Machine machine{pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir.path()};
    pc::MachineScope scope{machine};
    std::string error;
    machine.SetCdSource(pc::ImageSource::Open(iso.string(), error));
    CdDrive = 3;
    DebugMode = 0;
    DiscInfoRecord info;
    ASSERT_EQ(ReadDiscInfo(info), 0) << c.what;

    const std::string report = testing_support::Capture("isoinfo -d -i " + Quote(iso));
    std::string title = info.Title;
    while (!title.empty() && title.back() == ' ') {
        title.pop_back();
    }
    std::string maker = info.Maker;
    while (!maker.empty() && maker.back() == ' ') {
        maker.pop_back();
    }
    EXPECT_EQ(title, testing_support::IsoinfoField(report, "Volume id:")) << c.what;
    EXPECT_EQ(maker, testing_support::IsoinfoField(report, "Data preparer id:")) << c.what;
    EXPECT_EQ(std::to_string(info.DiscSectors),
              testing_support::IsoinfoField(report, "Volume size is:"))
        << c.what;
    EXPECT_EQ(info.SectorBytes, 2048);
    EXPECT_EQ(info.DescriptorIndex, c.index) << c.what;
    EXPECT_EQ(info.RecYear, 96) << c.what;
    EXPECT_EQ(info.RecMonth, 3) << c.what;
    EXPECT_EQ(info.RecDay, 7) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DiscInfoOfRealImages,
    ::testing::Values(
        RealImage{"plain", "genisoimage", "-quiet -V TREVIK_DISC -p PREPARER", 0},
        RealImage{"joliet", "genisoimage", "-quiet -J -V TREVIK_DISC -p PREPARER", 1},
        RealImage{"el torito", "genisoimage",
                  "-quiet -V TREVIK_DISC -p PREPARER -b boot.img -no-emul-boot", 0},
        RealImage{"xorriso joliet + el torito", "xorriso",
                  "-as mkisofs -quiet -J -V TREVIK_DISC -p PREPARER -b boot.img -no-emul-boot",
                  2}));

}  // namespace
