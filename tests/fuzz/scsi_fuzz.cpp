// The answers of a real drive: INQUIRY, READ CAPACITY, GET CONFIGURATION, READ DISC STRUCTURE,
// sense data and how a command ended.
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
    const auto profile = scsi::ParseCurrentProfile(answer);
    const auto dvd = scsi::ParseDvdStructure(answer);
    if (dvd && (dvd->layers < 1 || dvd->layers > 2)) {
        fuzz::Finding("a DVD of no layers or of more than two");
    }
    // Layer 0 of a DVD holds at most the 2^24 sector numbers there are.
    if (dvd && scsi::LayerBreak(*dvd) > (uint64_t{1} << 24)) {
        fuzz::Finding("a layer break past the last sector number");
    }
    const uint64_t discSectors = capacity ? capacity->sectors : lba;
    const pc::Medium medium = scsi::MediumFrom(profile, dvd, discSectors);
    if (medium.sectors != discSectors ||
        (medium.Facts().layers == 1 && medium.trackPath != pc::TrackPath::None)) {
        fuzz::Finding("a medium of other sectors, or of one layer with a track path");
    }
    const scsi::DiscFamily family =
        profile ? scsi::FamilyOfProfile(*profile) : scsi::DiscFamily::Unknown;
    if (family == scsi::DiscFamily::Dvd && medium.Facts().name != "dvd") {
        fuzz::Finding("a DVD profile that gives another medium");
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
