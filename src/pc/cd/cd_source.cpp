#include "pc/cd/cd_source.h"

namespace pc {

namespace {

enum class DescriptorType : uint8_t { Primary = 1, Terminator = 255 };
enum class VtocCode : uint16_t { Other = 0, Primary = 1, Terminator = 255 };

}  // namespace

VtocReply CdSource::ReadVtoc(uint8_t index, uint8_t* buffer, Clock& clock) {
    const uint8_t error = Read(kFirstDescriptorSector + index, 1, buffer, clock);
    if (error != 0) {
        return VtocReply{true, error};
    }
    VtocCode code = VtocCode::Other;
    if (buffer[0] == static_cast<uint8_t>(DescriptorType::Primary)) {
        code = VtocCode::Primary;
    } else if (buffer[0] == static_cast<uint8_t>(DescriptorType::Terminator)) {
        code = VtocCode::Terminator;
    }
    return VtocReply{false, static_cast<uint16_t>(code)};
}

}  // namespace pc
