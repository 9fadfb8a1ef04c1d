#pragma once
// What the host knows of its installation: its version and the folder of its data files.

#include <filesystem>
#include <string_view>
#include <vector>

namespace host {

// The environment variable that names the data folder instead of the installed one; set but
// empty, the program has no data folder.
constexpr const char* kDataDirVariable = "TREVIK_DATA_DIR";

// The version of the build, as --version prints it.
std::string_view Version();

// The folders whose files the program reads, in this order, when they are not in the current
// directory (the title picture): $TREVIK_DATA_DIR alone when it is set (set but empty: none);
// else the binary's own folder (a build run from anywhere finds the files the build put beside
// it), then the installed share folder.
std::vector<std::filesystem::path> DataDirectories();

}  // namespace host
