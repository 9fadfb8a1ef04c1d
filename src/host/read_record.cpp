#include "host/read_record.h"

namespace host {

ReadRecord::ReadRecord(std::unique_ptr<pc::CdSource> source, std::shared_ptr<SectorSet> delivered)
    : source_(std::move(source)), delivered_(std::move(delivered)) {}

uint8_t ReadRecord::Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) {
    const uint8_t error = source_->Read(lba, count, buffer, clock);
    if (error == 0) {
        delivered_->Add(lba, count);
    }
    return error;
}

pc::VtocReply ReadRecord::ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) {
    const pc::VtocReply reply = source_->ReadVtoc(index, buffer, clock);
    if (!reply.carry) {
        delivered_->Add(pc::kFirstDescriptorSector + index, 1);
    }
    return reply;
}

}  // namespace host
