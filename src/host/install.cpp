#include "host/install.h"

#include <cstdlib>
#include <system_error>

namespace host {

std::string_view Version() {
    return TREVIK_VERSION;
}

std::filesystem::path DataDirectory() {
    if (const char* value = std::getenv(kDataDirVariable); value != nullptr) {
        return std::filesystem::path(value);
    }
    // The data folder where the binary's own installation put it, wherever that was moved
    // (cmake --install --prefix, an unpacked package); else the configured one.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside =
            (self.parent_path() / TREVIK_DATA_DIR_FROM_BINARY).lexically_normal();
        if (std::filesystem::is_directory(beside, ec)) {
            return beside;
        }
    }
    return std::filesystem::path(TREVIK_INSTALLED_DATA_DIR);
}

}  // namespace host
