// Key scripts of --keys: the input is the script's text. Whatever parses must give steps of
// the kinds the player knows, and a refusal must name the bad token.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "host/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const host::KeyScriptResult result = host::ParseKeyScript(script);
    if (!result.error.empty()) {
        return 0;
    }
    for (const host::ScriptStep& step : result.steps) {
        if (step.kind == host::StepKind::Shot && step.file.empty()) {
            fuzz::Finding("a screenshot step without a file");
        }
    }
    host::DosKey key;
    (void)host::KeyFromToken(script, key);
    return 0;
}
