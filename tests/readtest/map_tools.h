#pragma once
// What the rescue tools (Debian gddrescue's ddrescuelog) read in a map file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "readtest/map_file.h"
#include "support/process.h"

namespace testing_support {

// The rescue tools' own totals of a map file, one "state sectors areas" line each: the areas
// from their totals (-t), the sectors from their list of the state's 2,048-byte blocks (-l),
// which is exact where the totals round to an SI prefix. Where the totals print plain bytes,
// they must be the sectors' bytes.
inline std::string ToolTotals(const std::filesystem::path& map) {
    const std::filesystem::path dir = map.parent_path();
    const ProcessResult run = RunProcess("ddrescuelog", {"-t", map.string()}, dir);
    std::string totals;
    const struct {
        const char* name;
        char status;
    } kStates[] = {{"non-tried:", '?'},
                   {"rescued:", '+'},
                   {"non-trimmed:", '*'},
                   {"non-scraped:", '/'},
                   {"bad-sector:", '-'}};
    for (const auto& state : kStates) {
        const ProcessResult list = RunProcess(
            "ddrescuelog", {"-b2048", std::string("-l") + state.status, map.string()}, dir);
        const uint64_t sectors =
            static_cast<uint64_t>(std::count(list.out.begin(), list.out.end(), '\n'));
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            uint64_t bytes = 0;
            std::string unit;
            std::string in_;
            uint64_t areas = 0;
            if (words >> word && word == state.name && words >> bytes >> unit >> in_ >> areas) {
                if (unit == "B,") {
                    EXPECT_EQ(bytes, sectors * readtest::kMapSectorBytes) << line;
                }
                totals += std::string(1, state.status) + " " + std::to_string(sectors) + " " +
                          std::to_string(areas) + "\n";
            }
        }
    }
    return totals;
}

}  // namespace testing_support
