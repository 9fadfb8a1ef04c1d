// The trevik command: builds an emulated PC from the command line and runs the program on it.
#include <cstdio>
#include <exception>

#include "host/host.h"

namespace {

// An exception of a library that nothing below caught (the host works with result codes):
// said on standard error, and the run ends with the status of an internal error.
constexpr int kExitInternal = 70;

}  // namespace

int main(int argc, char** argv) {
    try {
        return host::Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trevik: internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "trevik: internal error\n");
    }
    return kExitInternal;
}
