#include "host/cd_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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

TEST(OpenCd, NoCdMeansNoDrive) {
    Options options;
    options.cd = CdChoice::None;
    const CdOpenResult result = OpenCd(options);
    EXPECT_EQ(result.source, nullptr);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.warning, "");
}

}  // namespace
}  // namespace host
