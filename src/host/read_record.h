#pragma once
// The drive's record of what it delivered: a CD source in front of the run's own that passes
// every request through unchanged and keeps the sectors of each read that succeeded whole
// (a failed read is not counted: which of its sectors came before the error is not known).

#include <memory>
#include <string>

#include "host/sector_set.h"
#include "pc/cd/cd_source.h"

namespace host {

class ReadRecord : public pc::CdSource {
  public:
    // delivered outlives the machine that owns this source, for the run's report.
    ReadRecord(std::unique_ptr<pc::CdSource> source, std::shared_ptr<SectorSet> delivered);

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override;
    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override;
    std::string Name() const override { return source_->Name(); }
    pc::Medium DiscMedium() const override { return source_->DiscMedium(); }

  private:
    std::unique_ptr<pc::CdSource> source_;
    std::shared_ptr<SectorSet> delivered_;
};

}  // namespace host
