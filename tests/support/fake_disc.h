#pragma once
// A disc and driver for tests: a descriptor set built from field lists, sectors that fail on
// demand, and a read-VTOC request that answers the way a chosen driver does.

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "pc/cd/cd_source.h"
#include "pc/cd/synthetic_disc.h"

namespace testing_support {

enum class VtocDriver {
    Convention,  // 1 primary, 255 terminator, 0 any other descriptor
    Failing,     // carry set for every index
    Silent,      // success, buffer untouched
    Shifted,     // index i answers i + 1 with a buffer starting 1, 0, 20
    Nonsense,    // answers 77
    AnswersOne,  // answers 1, the primary's code, for every descriptor but the terminator
};

class FakeDisc final : public pc::CdSource {
  public:
    using Sector = std::array<uint8_t, pc::kSectorBytes>;

    explicit FakeDisc(const std::vector<pc::VolumeDescriptorSpec>& set, uint32_t sectors = 2000)
        : sectors_(sectors) {
        for (const auto& fields : set) {
            Sector s{};
            pc::BuildVolumeDescriptor(fields, s.data());
            descriptors_.push_back(s);
        }
    }
    // Raw descriptor sectors, for bytes no fields can express.
    explicit FakeDisc(std::vector<Sector> raw, uint32_t sectors = 2000)
        : sectors_(sectors), descriptors_(std::move(raw)) {}

    std::function<bool(uint32_t)> fails = [](uint32_t) { return false; };
    VtocDriver driver = VtocDriver::Convention;
    std::vector<Sector>& descriptors() { return descriptors_; }

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock&) override {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t sector = lba + i;
            if (sector >= sectors_ || fails(sector)) {
                return static_cast<uint8_t>(pc::CdError::NotReady);
            }
            uint8_t* out = buffer + i * pc::kSectorBytes;
            if (sector >= pc::kFirstDescriptorSector &&
                sector - pc::kFirstDescriptorSector < descriptors_.size()) {
                std::memcpy(out, descriptors_[sector - pc::kFirstDescriptorSector].data(),
                            pc::kSectorBytes);
            } else {
                pc::FillSectorPattern(sector, out);
            }
        }
        return 0;
    }

    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        switch (driver) {
            case VtocDriver::Convention:
                return CdSource::ReadVtoc(index, buffer, clock);
            case VtocDriver::Failing:
                return {true, 21};
            case VtocDriver::Silent:
                return {false, 1};
            case VtocDriver::Shifted:
                buffer[0] = 1;
                buffer[1] = 0;
                buffer[2] = 20;
                return {false, static_cast<uint16_t>(index + 1)};
            case VtocDriver::Nonsense:
                Read(pc::kFirstDescriptorSector + index, 1, buffer, clock);
                return {false, 77};
            case VtocDriver::AnswersOne: {
                const pc::VtocReply reply = CdSource::ReadVtoc(index, buffer, clock);
                return reply.carry || reply.ax == 255 ? reply : pc::VtocReply{false, 1};
            }
        }
        return {true, 1};
    }
    std::string Name() const override { return "fake disc"; }
    pc::Medium DiscMedium() const override { return medium; }

    // What the disc says it holds: a CD of unknown size unless a test says otherwise.
    pc::Medium medium;

  private:
    uint32_t sectors_;
    std::vector<Sector> descriptors_;
};

inline pc::VolumeDescriptorSpec Primary(const std::string& title, uint32_t sectors = 2000) {
    pc::VolumeDescriptorSpec fields;
    fields.type = pc::VolumeDescriptorType::Primary;
    fields.volumeId = title;
    fields.preparerId = "TREVIK LABS";
    fields.copyrightFileId = "COPYRIGHT.TXT";
    fields.volumeSpaceSectors = sectors;
    fields.rootDate = {1996, 3, 7};
    return fields;
}

inline pc::VolumeDescriptorSpec Terminator() {
    pc::VolumeDescriptorSpec fields;
    fields.type = pc::VolumeDescriptorType::Terminator;
    return fields;
}

}  // namespace testing_support
