#pragma once
// What the host knows of its installation: its version and the folder of its data files.

#include <filesystem>
#include <string_view>

namespace host {

// The environment variable that names the data folder instead of the installed one; set but
// empty, the program has no data folder.
constexpr const char* kDataDirVariable = "TREVIK_DATA_DIR";

// The version of the build, as --version prints it.
std::string_view Version();

// The folder whose files the program reads when they are not in the current directory (the
// title picture of an installed program): $TREVIK_DATA_DIR, else the installed share folder.
std::filesystem::path DataDirectory();

}  // namespace host
