// The host's command line: the input is the arguments after the command name, each ended by
// a zero byte (the last one by the end of the input).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> args;
    const auto* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (i < size || i > start) {
                args.emplace_back(text + start, i - start);
            }
            start = i + 1;
        }
    }
    const host::ParseResult result = host::ParseCommandLine(args);
    if (result.error.empty() && result.options.scale > host::kMaxScale) {
        fuzz::Finding("a scale above the largest was accepted");
    }
    return 0;
}
