#include "host/host.h"

#include <cstdio>

namespace host {

int Main(int, char**) {
    std::fprintf(stderr, "trevik: the host is not built yet\n");
    return 1;
}

}  // namespace host
