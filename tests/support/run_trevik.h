#pragma once
// Runs the real trevik binary in a directory (support/process.h), as a user runs it from the
// program's own folder.

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

inline std::string ReadFile(const std::filesystem::path& path) {
    return ReadWholeFile(path);
}

// The whole lines of one of the program's log files, without their CR LF.
inline std::vector<std::string> LogLines(const std::filesystem::path& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Copies the title picture the build made beside the binary into directory.
inline void CopyTitlePicture(const std::filesystem::path& directory) {
    const auto source = std::filesystem::path(TrevikBinary()).parent_path() / "trevik30.vfx";
    std::filesystem::copy_file(source, directory / "trevik30.vfx",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testing_support
