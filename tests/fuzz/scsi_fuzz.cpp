// The answers of a real drive: INQUIRY, READ CAPACITY, sense data and how a command ended.
// The input is the completion's fields (status, transport and driver status, residue, the
// request's address and length), then the bytes of the answer, used as every kind of answer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "pc/cd/linux_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace scsi = pc::scsi;
    fuzz::Bytes in(data, size);
    scsi::Completion done;
    done.status = in.U8();
    done.hostStatus = in.U16();
    done.driverStatus = in.U16();
    done.residBytes = static_cast<int32_t>(uint32_t{in.U16()} | uint32_t{in.U16()} << 16);
    const uint32_t lba = uint32_t{in.U16()} | uint32_t{in.U16()} << 16;
    const auto sectors = static_cast<uint16_t>(in.U8() % (scsi::kMaxSectorsPerCommand + 1));
    const std::span<const uint8_t> answer(in.Rest(), in.RestSize());

    const auto inquiry = scsi::ParseInquiry(answer);
    if (inquiry && (inquiry->vendor.size() > 8 || inquiry->product.size() > 16 ||
                    inquiry->revision.size() > 4)) {
        fuzz::Finding("an INQUIRY name longer than its field");
    }
    const auto capacity = scsi::ParseReadCapacity(answer);
    if (capacity && capacity->sectors == 0) {
        fuzz::Finding("a READ CAPACITY answer of no sectors");
    }
    const auto sense = scsi::ParseSense(answer);
    (void)scsi::ErrorFromSense(sense);
    done.sense = answer;
    (void)scsi::ErrorFromCompletion(done);
    const scsi::ReadOutcome outcome = scsi::JudgeRead(done, lba, sectors);
    if (outcome.sectors > sectors) {
        fuzz::Finding("more sectors delivered than were asked for");
    }
    if (outcome.error == pc::CdError::None && outcome.sectors != sectors) {
        fuzz::Finding("a read judged good that did not deliver every sector");
    }
    return 0;
}
