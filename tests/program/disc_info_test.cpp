#include "disc/disc_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "cdrom/cdrom.h"
#include "disc/disc_panel.h"
#include "gfx/screen.h"
#include "pc/cd/image_source.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "support/iso_tools.h"
#include "support/process.h"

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

// Joliet images with a volume identifier longer than Joliet's 16 characters and a recording
// date after 1999, made by both tools: the title is the primary's whole identifier and the
// texts are padded as the primary's are; the date counts up to the machine's year.
class JolietImagesOfRealTools : public ::testing::TestWithParam<std::string> {};

TEST_P(JolietImagesOfRealTools, ShowThePrimarysTitleAndTheirDate) {
    const std::string tool = GetParam();
    const std::string program = tool.substr(0, tool.find(' '));
    if (!testing_support::HaveProgram(program) || !testing_support::HaveProgram("isoinfo")) {
        GTEST_SKIP() << program << " or isoinfo is not installed";
    }
    TempDir dir;
    const auto content = dir / "content";
    std::filesystem::create_directory(content);
    std::ofstream(content / "readme.txt") << "TREVIK test disc\n";
    testing_support::Run("touch -d '2024-05-14 12:00' " + Quote(content));
    const auto iso = dir / "joliet.iso";
    ASSERT_TRUE(testing_support::Run(
        tool + " -quiet -J -V A_VERY_LONG_VOLUME_NAME_OF_32_CH -p 'Trevik preparer' " +
        "-copyright readme.txt -o " + Quote(iso) + " " + Quote(content) + " >/dev/null 2>&1"));
    const std::string report = testing_support::Capture("isoinfo -d -i " + Quote(iso));
    // The Joliet tree's root entry, as in "... 2048 May 14 2024 [     28 02]  . ".
    const std::string listing = testing_support::Capture("isoinfo -J -l -i " + Quote(iso));
    const size_t dot = listing.find("]  . ");
    ASSERT_NE(dot, std::string::npos) << listing;
    const size_t bracket = listing.rfind('[', dot);
    const std::string rootDate = listing.substr(bracket - 12, 11);  // "May 14 2024"

    const auto read = [&](const char* machineDate) {
        pc::Profile profile;
        EXPECT_EQ(pc::ApplySetting(profile, std::string("date=") + machineDate), "");
        pc::Machine machine{profile, std::make_unique<pc::VirtualClock>(), dir.path()};
        pc::MachineScope scope{machine};
        std::string error;
        machine.SetCdSource(pc::ImageSource::Open(iso.string(), error));
        CdDrive = 3;
        DebugMode = 0;
        DiscInfoRecord info;
        EXPECT_EQ(ReadDiscInfo(info), 0);
        return info;
    };
    // The Joliet descriptor's own fields, from the image's bytes (sector 17): characters of
    // 16 bits, big-endian, the volume identifier cut off after 16.
    const std::string image = testing_support::ReadWholeFile(iso);
    ASSERT_GT(image.size(), 18u * 2048);
    const char* joliet = image.data() + 17 * 2048;
    ASSERT_EQ(joliet[0], 2);
    const auto ucs2 = [joliet](size_t offset, size_t chars) {
        std::string text;
        for (size_t i = 0; i < chars; ++i) {
            EXPECT_EQ(joliet[offset + 2 * i], 0) << "a character above 255";
            text.push_back(joliet[offset + 2 * i + 1]);
        }
        return text;
    };
    ASSERT_EQ(ucs2(40, 16), "A_VERY_LONG_VOLU");

    const DiscInfoRecord info = read("2025-01-01");
    EXPECT_EQ(info.DescriptorIndex, 1) << "the Joliet descriptor";
    EXPECT_EQ(std::string(info.Title), testing_support::IsoinfoField(report, "Volume id:"));
    EXPECT_EQ(std::string(info.Maker), ucs2(446, 34));
    EXPECT_EQ(std::string(info.Comments), ucs2(702, 18) + std::string(16, ' '));
    std::string month = MonthNames[info.RecMonth];
    for (size_t i = 1; i < month.size(); ++i) {
        month[i] = static_cast<char>(month[i] - 'A' + 'a');
    }
    char date[16];
    std::snprintf(date, sizeof date, "%s %2d %d", month.c_str(), info.RecDay, info.RecYear + 1900);
    EXPECT_EQ(date, rootDate);

    // A machine whose year is before the recording's calls the date bad.
    const DiscInfoRecord early = read("2023-12-31");
    EXPECT_EQ(early.RecYear, 0);
    EXPECT_EQ(early.RecMonth, 0);
    EXPECT_EQ(early.RecDay, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, JolietImagesOfRealTools,
                         ::testing::Values("genisoimage", "xorriso -as mkisofs"),
                         [](const auto& info) {
                             return info.index == 0 ? "genisoimage" : "xorriso";
                         });

}  // namespace
