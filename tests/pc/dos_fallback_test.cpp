// The read fallback of the emulated DOS: a host folder whose files the program reads, and
// never writes, when they are not in the machine's directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using pc::FileMode;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

std::string ReadAll(pc::Dos& dos, const char* name) {
    const int16_t handle = dos.FileOpen(name, FileMode::Read);
    if (handle < 0) {
        return "<none>";
    }
    char buffer[64] = {};
    const int32_t got = dos.FileRead(handle, buffer, sizeof buffer);
    dos.FileClose(handle);
    return std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
}

TEST(DosReadFallback, ReadsMissingFilesFromTheFallbackAndWritesOnlyHere) {
    TempDir here;
    TempDir data;
    TempDir own;
    std::ofstream(own / "own.txt") << "own";
    std::ofstream(own / "both.txt") << "own";
    std::ofstream(data / "own.txt") << "installed";
    std::ofstream(data / "title.vfx") << "installed";
    std::ofstream(data / "both.txt") << "installed";
    std::ofstream(here / "both.txt") << "local";
    std::filesystem::create_directory(data / "folder");
    pc::Machine machine(pc::Profile{}, std::make_unique<pc::VirtualClock>(), here.path());
    pc::Dos& dos = machine.dos();

    EXPECT_EQ(ReadAll(dos, "title.vfx"), "<none>") << "no fallback yet";
    dos.SetReadFallbacks({own.path(), data.path()});
    EXPECT_EQ(ReadAll(dos, "title.vfx"), "installed") << "a folder further down the list";
    EXPECT_EQ(ReadAll(dos, "own.txt"), "own") << "the first folder that has the file";
    EXPECT_EQ(ReadAll(dos, "both.txt"), "local") << "the current directory comes first";
    EXPECT_EQ(ReadAll(dos, "folder"), "<none>");
    EXPECT_EQ(ReadAll(dos, "missing"), "<none>");

    // Opening to write, even a name the fallback has, makes the file in the current directory.
    for (const FileMode mode : {FileMode::ReadWrite, FileMode::Append}) {
        std::filesystem::remove(here / "title.vfx");
        const int16_t handle = dos.FileOpen("title.vfx", mode);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(dos.FileWrite(handle, "new", 3), 3);
        dos.FileClose(handle);
        EXPECT_EQ(ReadWholeFile(here / "title.vfx"), "new");
        EXPECT_EQ(ReadWholeFile(data / "title.vfx"), "installed");
    }
    EXPECT_EQ(dos.OpenFileCount(), 0u);
}

}  // namespace
