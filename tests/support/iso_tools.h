#pragma once
// Disc images made by real tools nobody here wrote (genisoimage, xorriso), and what isoinfo
// says about them, for cross-checks.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// Runs a shell command; true on exit status 0.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Standard output of a command.
inline std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            out.append(chunk, n);
        }
        ::pclose(pipe);
    }
    return out;
}

// The value after "label" on its line of isoinfo -d's report, trailing blanks removed.
inline std::string IsoinfoField(const std::string& report, const std::string& label) {
    const size_t at = report.find(label);
    if (at == std::string::npos) {
        return {};
    }
    size_t start = at + label.size();
    while (start < report.size() && report[start] == ' ') {
        ++start;
    }
    size_t end = report.find('\n', start);
    std::string value = report.substr(start, end - start);
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

// A folder with one small file and a 2 KB boot image, its date set to 7 March 1996.
inline std::filesystem::path MakeContent(const TempDir& dir) {
    const auto content = dir / "content";
    std::filesystem::create_directory(content);
    std::ofstream(content / "readme.txt") << "TREVIK test disc\n";
    std::ofstream(content / "boot.img", std::ios::binary) << std::string(2048, '\0');
    Run("touch -d '1996-03-07 12:00' " + Quote(content));
    return content;
}

}  // namespace testing_support
