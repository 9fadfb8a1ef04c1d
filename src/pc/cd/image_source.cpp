#include "pc/cd/image_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/cd/cue_source.h"

namespace pc {

std::unique_ptr<ImageSource> ImageSource::Open(const std::string& path, std::string& error) {
    // Without blocking, so that a FIFO is refused rather than waited on; the checks look at
    // the file that was opened, not at whatever the name means later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "cannot open '" + path + "': it is a directory, not a disc image";
    } else if (!S_ISREG(st.st_mode)) {
        error = "cannot open '" + path + "': not a regular file, so not a disc image";
    } else if (static_cast<uint64_t>(st.st_size) / kSectorBytes > kMaxImageSectors) {
        error = "cannot open '" + path + "': an image of " +
                std::to_string(static_cast<uint64_t>(st.st_size) / kSectorBytes) +
                " sectors is larger than a CD-ROM's sector numbers reach (" +
                std::to_string(kMaxImageSectors) + ")";
    } else {
        // A last partial sector is not part of the medium.
        const auto sectors =
            static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) / kSectorBytes);
        return std::unique_ptr<ImageSource>(new ImageSource(file, path, sectors, Layout{}));
    }
    std::fclose(file);
    return nullptr;
}

std::unique_ptr<ImageSource> ImageSource::OpenDataTrack(const std::string& path,
                                                        std::string& error) {
    const std::string sheetPath = CueSource::SheetFor(path);
    CueSheet sheet;
    const std::string why = sheetPath.empty() ? "no cue sheet" : ReadCueSheet(sheetPath, sheet);
    if (!why.empty()) {
        error = "cannot open '" + path + "': " + why;
        return nullptr;
    }
    const CueTrack* data = nullptr;
    for (const CueTrack& track : sheet.tracks) {
        data = data != nullptr || track.kind == CueTrackKind::Audio ? data : &track;
    }
    if (data == nullptr || data->end <= data->readFirst) {
        error = "cannot open '" + path + "': the cue sheet has no data track";
        return nullptr;
    }
    const std::string& file = sheet.files[data->file];
    // Without blocking, and checked on what was opened, as an image file is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    std::FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (stream == nullptr || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot open '" + path + "': its file '" + file + "' " +
                (stream == nullptr ? std::string(std::strerror(errno)) : "is not a regular file");
        if (stream != nullptr) {
            std::fclose(stream);
        } else if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    const Layout layout{data->fileOffset, data->sectorBytes, data->dataOffset};
    return std::unique_ptr<ImageSource>(
        new ImageSource(stream, path, data->end - data->readFirst, layout));
}

ImageSource::ImageSource(std::FILE* file, std::string path, uint32_t sizeSectors, Layout layout)
    : file_(file), path_(std::move(path)), sizeSectors_(sizeSectors), layout_(layout) {}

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
        const uint64_t at = layout_.firstByte + sector * layout_.sectorBytes + layout_.dataOffset;
        if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(buffer + static_cast<size_t>(i) * kSectorBytes, 1, kSectorBytes, file_) !=
                kSectorBytes) {
            return static_cast<uint8_t>(CdError::NotReady);
        }
    }
    return static_cast<uint8_t>(CdError::None);
}

}  // namespace pc
