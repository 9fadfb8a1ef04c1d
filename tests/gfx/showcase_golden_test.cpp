// The showcase screen of the graphics library (tools/gfx_showcase.cpp) against its golden
// picture, and the golden-image check itself on pictures that differ.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::CompareWithGolden;
using testing_support::ExpectMatchesGolden;
using testing_support::PngFile;
using testing_support::ReadPng;
using testing_support::TempDir;
using testing_support::WriteIndexedPng;

const std::string kShowcase = TREVIK_BINARY_DIR "/trevik-showcase";

// Runs the showcase with its standard error in errPath; the exit code, or -1.
int RunShowcase(const fs::path& out, const fs::path& directory, const fs::path& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args = {kShowcase, out.string(), directory.string()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int code = -1;
    if (posix_spawn(&pid, kShowcase.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return code;
}

std::string Contents(const fs::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[512];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            text.append(chunk, n);
        }
        std::fclose(f);
    }
    return text;
}

// The first run in a fresh directory builds the smoothing filter and saves it; the second
// loads the saved file. Both must draw the same screen.
TEST(ShowcaseGolden, FreshAndSavedFilterRunsMatchTheGolden) {
    TempDir dir;
    const fs::path err = dir / "stderr.txt";
    for (const char* run : {"fresh", "saved"}) {
        SCOPED_TRACE(run);
        const fs::path out = dir / (std::string(run) + ".png");
        ASSERT_EQ(RunShowcase(out, dir.path(), err), 0) << Contents(err);
        EXPECT_TRUE(fs::exists(dir / "filter.ovl"));
        ExpectMatchesGolden(out.string(), "showcase");
    }
}

// A small picture and a copy with two pixels changed: one to another index of the same
// colour, one to another colour. Both count, and the three pictures for inspection appear.
TEST(GoldenImageCheck, CountsDifferingPixelsAndWritesThePictures) {
    TempDir dir;
    const std::vector<png_color> palette = {{0, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    std::vector<uint8_t> pixels(6 * 4, 1);
    ASSERT_TRUE(WriteIndexedPng((dir / "golden.png").string(), 6, 4, palette, pixels));
    ASSERT_TRUE(WriteIndexedPng((dir / "same.png").string(), 6, 4, palette, pixels));
    pixels[7] = 2;
    pixels[8] = 3;
    ASSERT_TRUE(WriteIndexedPng((dir / "changed.png").string(), 6, 4, palette, pixels));

    const fs::path diffs = dir / "diff";
    EXPECT_TRUE(CompareWithGolden((dir / "same.png").string(), "small", dir / "golden.png", diffs));
    EXPECT_FALSE(fs::exists(diffs));

    const testing::AssertionResult changed =
        CompareWithGolden((dir / "changed.png").string(), "small", dir / "golden.png", diffs);
    EXPECT_FALSE(changed);
    EXPECT_NE(std::string(changed.message()).find("2 of 24 pixels differ"), std::string::npos)
        << changed.message();
    EXPECT_TRUE(fs::exists(diffs / "small.actual.png"));
    EXPECT_TRUE(fs::exists(diffs / "small.expected.png"));
    const PngFile marked = ReadPng((diffs / "small.diff.png").string());
    ASSERT_TRUE(marked.ok);
    ASSERT_EQ(marked.pixels.size(), pixels.size());
    for (size_t k = 0; k < pixels.size(); ++k) {
        EXPECT_EQ(marked.pixels[k] == 255, k == 7 || k == 8) << "pixel " << k;
    }

    // A palette entry of a different colour fails even where the indices agree.
    std::vector<png_color> shifted = palette;
    shifted[1] = {254, 0, 0};
    ASSERT_TRUE(WriteIndexedPng((dir / "recoloured.png").string(), 6, 4, shifted,
                                std::vector<uint8_t>(6 * 4, 1)));
    const testing::AssertionResult recoloured =
        CompareWithGolden((dir / "recoloured.png").string(), "small", dir / "golden.png", diffs);
    EXPECT_FALSE(recoloured);
    EXPECT_NE(std::string(recoloured.message()).find("24 of 24 pixels differ, 1 palette"),
              std::string::npos)
        << recoloured.message();
}

}  // namespace
