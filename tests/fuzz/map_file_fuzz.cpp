// Map files of the read test (--map): the input is the file's text, read for a disc of 1,000
// sectors. A map that is accepted must cover the disc with areas that follow one another,
// and read back the same from the text the read test writes of it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "readtest/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kSectors = 1000;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const readtest::MapRead read = readtest::ParseMap(text, kSectors);
    if (!read.error.empty()) {
        if (read.map.Sectors() != kSectors) {
            fuzz::Finding("a refused map changed the disc's size");
        }
        return 0;
    }
    if (read.map.Sectors() < kSectors) {
        fuzz::Finding("an accepted map shrank the disc");
    }
    uint64_t next = 0;
    for (const readtest::Area& area : read.map.Areas()) {
        if (area.first != next || area.count == 0) {
            fuzz::Finding("the areas of an accepted map do not follow one another");
        }
        next = area.End();
    }
    if (next != read.map.Sectors()) {
        fuzz::Finding("the areas of an accepted map do not cover the disc");
    }
    const readtest::MapRead again =
        readtest::ParseMap(readtest::FormatMap(read.map, read.position, "fuzz"), kSectors);
    if (!again.error.empty() || again.map.Areas() != read.map.Areas() ||
        again.position.currentPos != read.position.currentPos) {
        fuzz::Finding("a map written again does not read back the same");
    }
    return 0;
}
