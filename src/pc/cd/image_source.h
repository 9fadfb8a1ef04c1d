#pragma once
// An ISO 9660 image file of 2,048-byte sectors. The medium ends where the file ends; a last
// partial sector cannot be read. Or the data track of a raw image (a cue sheet's), read as
// such an image: its sectors from the track's first, each one's 2,048 bytes of user data.

#include <cstdio>
#include <memory>
#include <string>

#include "pc/cd/cd_source.h"

namespace pc {

// Sector numbers are 32-bit: an image of 2^32 sectors or more cannot be addressed whole.
constexpr uint32_t kMaxImageSectors = 0xFFFFFFFF;

class ImageSource final : public CdSource {
  public:
    // Opens path, a regular file, for reading; on failure (a directory, a device, a FIFO, an
    // image too large to address) returns null and sets error to a message that names the
    // path.
    static std::unique_ptr<ImageSource> Open(const std::string& path, std::string& error);
    // Opens the first data track of the cue sheet at path (a .cue, or the .bin beside one);
    // on failure returns null and sets error to a message that names the path.
    static std::unique_ptr<ImageSource> OpenDataTrack(const std::string& path, std::string& error);
    ~ImageSource() override;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, Clock& clock) override;
    std::string Name() const override { return path_; }
    uint32_t SizeSectors() const { return sizeSectors_; }
    // Classed by the image's size.
    Medium DiscMedium() const override { return MediumOfImage(sizeSectors_); }

  private:
    // Where the sectors lie in the file: the first one's byte, the bytes from one to the next
    // and where in each the user data begins.
    struct Layout {
        uint64_t firstByte = 0;
        uint32_t sectorBytes = kSectorBytes;
        uint32_t dataOffset = 0;
    };
    ImageSource(std::FILE* file, std::string path, uint32_t sizeSectors, Layout layout);
    std::FILE* file_ = nullptr;
    std::string path_;
    uint32_t sizeSectors_ = 0;
    Layout layout_;
};

}  // namespace pc
