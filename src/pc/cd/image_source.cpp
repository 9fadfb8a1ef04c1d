#include "pc/cd/image_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pc {

std::unique_ptr<ImageSource> ImageSource::Open(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot open '" + path + "': it is a directory, not a disc image";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        error = "cannot open '" + path + "': not a seekable file";
        std::fclose(file);
        return nullptr;
    }
    const long bytes = std::ftell(file);
    // A last partial sector is not part of the medium.
    const auto sectors = static_cast<uint32_t>(bytes < 0 ? 0 : bytes / kSectorBytes);
    return std::unique_ptr<ImageSource>(new ImageSource(file, path, sectors));
}

ImageSource::ImageSource(std::FILE* file, std::string path, uint32_t sizeSectors)
    : file_(file), path_(std::move(path)), sizeSectors_(sizeSectors) {}

ImageSource::~ImageSource() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

uint8_t ImageSource::Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock&) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t sector = static_cast<uint64_t>(lba) + i;
        if (sector >= sizeSectors_) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
        if (std::fseek(file_, static_cast<long>(sector * kSectorBytes), SEEK_SET) != 0 ||
            std::fread(buffer + static_cast<size_t>(i) * kSectorBytes, 1, kSectorBytes, file_) !=
                kSectorBytes) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
    }
    return static_cast<uint8_t>(CdError::None);
}

}  // namespace pc
