// The program run away from its build: its version, and its title picture read from the data
// folder while its log goes to the current directory.
#include <gtest/gtest.h>

#include <fstream>

#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::TrevikBinary;

TEST(Installed, VersionIsTheProjectsOwn) {
    TempDir dir;
    const std::string cmake = testing_support::ReadWholeFile(TREVIK_SOURCE_DIR "/CMakeLists.txt");
    const std::string key = "project(trevik VERSION ";
    const size_t at = cmake.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string version =
        cmake.substr(at + key.size(), cmake.find_first_of(" )", at + key.size()) - at - key.size());
    const ProcessResult r = RunProcess(TrevikBinary(), {"--version"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "trevik " + version + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Installed, TitleFromTheDataFolderAndTheLogHere) {
    TempDir here;
    TempDir data;
    testing_support::CopyTitlePicture(data.path());
    const std::vector<std::string> args = {
        "--demo", "--headless", "--keys",
        "enter,enter,enter,wait:120s,enter,right,right,right,right,right,enter,enter"};
    struct Case {
        std::string dataDir;
        int exitCode;
        const char* err;
        bool logs;
    };
    const Case cases[] = {
        {data.path().string(), 0, "", true},
        // Set but empty: no data folder at all.
        {"", 0, "trevik: ERROR: VFX not found in current directory!\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataDir);
        std::filesystem::remove(here / "trevik.log");
        const ProcessResult r =
            RunProcess(TrevikBinary(), args, here.path(), {"TREVIK_DATA_DIR=" + c.dataDir});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(std::filesystem::exists(here / "trevik.log"), c.logs);
    }
    EXPECT_FALSE(std::filesystem::exists(data / "trevik.log"));
    EXPECT_FALSE(std::filesystem::exists(here / "trevik30.vfx"));
}

TEST(Installed, TheBuildsBinaryFindsTheTitleBesideItself) {
    // The build puts the title picture beside its binary: run from any other directory, with
    // no data folder named, the program finds it there.
    TempDir here;
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(TrevikBinary()).parent_path() /
                                        "trevik30.vfx"));
    const ProcessResult r = RunProcess(TrevikBinary(), {"--batch", "fast", "--demo", "--quiet"},
                                       here.path(), {"TREVIK_DATA_DIR"});
    EXPECT_EQ(r.err.find("VFX not found"), std::string::npos) << r.err;
    // The demo disc's slow and bad zones: read errors, the disc still usable.
    EXPECT_EQ(r.exitCode, 81) << r.err;
    EXPECT_TRUE(std::filesystem::exists(here / "trevik.log"));
    EXPECT_FALSE(std::filesystem::exists(here / "trevik30.vfx"));
}

}  // namespace
