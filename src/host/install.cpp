#include "host/install.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace host {

std::string_view Version() {
    return TREVIK_VERSION;
}

std::vector<std::filesystem::path> DataDirectories() {
    if (const char* value = std::getenv(kDataDirVariable); value != nullptr) {
        if (*value == '\0') {
            return {};
        }
        return {std::filesystem::path(value)};
    }
    std::vector<std::filesystem::path> folders;
    // The binary's own folder, then the data folder where the binary's own installation put
    // it, wherever that was moved (cmake --install --prefix, an unpacked package); else the
    // configured one.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(self.parent_path());
        const std::filesystem::path beside =
            (self.parent_path() / TREVIK_DATA_DIR_FROM_BINARY).lexically_normal();
        if (std::filesystem::is_directory(beside, ec)) {
            folders.push_back(beside);
            return folders;
        }
    }
    folders.emplace_back(TREVIK_INSTALLED_DATA_DIR);
    return folders;
}

}  // namespace host
