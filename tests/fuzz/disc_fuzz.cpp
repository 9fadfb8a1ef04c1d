// The disc in the drive, as the program meets it before every test: the bytes of an image
// behind the emulated MSCDEX, the driver's quirks probed on it, identified from its volume
// descriptor set and shown in the disc panel with its log lines. The user answers a prompt
// to change the disc with Esc.
//
// The first input byte picks how the driver answers the read-VTOC request (by the published
// convention, or as one of the broken drivers met in the field) and, in its top bit, the
// debug switch that dumps the descriptor to a file. The rest of the input is the image from
// sector 16 on, where the descriptor set begins; the sectors before it are blank, and the
// medium ends with the input.
//
// A disc that identifies also goes through the explore, which measures where the image's
// readable data really ends and judges what lies beyond its declared size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/disc_wait.h"
#include "disc/disc_explore.h"
#include "disc/disc_info.h"
#include "disc/disc_panel.h"
#include "fuzz_pc.h"
#include "gfx/keys.h"
#include "main/program.h"
#include "pc/cd/cd_source.h"
#include "tester/log.h"
#include "tester/program_state.h"

namespace {

enum class Driver : uint8_t { Convention, Failing, Silent, Shifted, Nonsense, Count };

class InputImage final : public pc::CdSource {
  public:
    InputImage(const uint8_t* data, size_t size, Driver driver)
        : bytes_(data, data + size), driver_(driver) {
        sectors_ = pc::kFirstDescriptorSector +
                   static_cast<uint32_t>((size + pc::kSectorBytes - 1) / pc::kSectorBytes);
    }

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        for (uint32_t i = 0; i < count; ++i, buffer += pc::kSectorBytes) {
            const uint32_t sector = lba + i;
            if (sector >= sectors_) {
                return static_cast<uint8_t>(pc::CdError::NotReady);
            }
            clock.Spend(200'000);
            std::memset(buffer, 0, pc::kSectorBytes);
            if (sector < pc::kFirstDescriptorSector) {
                continue;
            }
            const size_t at = size_t{sector - pc::kFirstDescriptorSector} * pc::kSectorBytes;
            std::memcpy(buffer, bytes_.data() + at,
                        std::min<size_t>(pc::kSectorBytes, bytes_.size() - at));
        }
        return 0;
    }

    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        switch (driver_) {
            case Driver::Failing:
                return {true, 21};
            case Driver::Silent:
                return {false, 1};
            case Driver::Shifted:
                buffer[0] = 1;
                buffer[1] = 0;
                buffer[2] = 20;
                return {false, static_cast<uint16_t>(index + 1)};
            case Driver::Nonsense:
                Read(pc::kFirstDescriptorSector + index, 1, buffer, clock);
                return {false, 77};
            default:
                return CdSource::ReadVtoc(index, buffer, clock);
        }
    }
    std::string Name() const override { return "fuzz image"; }

  private:
    std::vector<uint8_t> bytes_;
    Driver driver_;
    uint32_t sectors_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FakePc pc;
    static std::vector<uint8_t> transfer(kTransferBufferBytes);
    ResetProgramState();
    pc.Fresh();
    fuzz::Bytes in(data, size);
    const uint8_t how = in.U8();
    const auto driver = static_cast<Driver>((how & 0x7F) % static_cast<uint8_t>(Driver::Count));
    pc.machine().SetCdSource(std::make_unique<InputImage>(in.Rest(), in.RestSize(), driver));
    pc.RemoveFile(TestLogName);
    CdDrive = 3;
    DebugMode = (how & 0x80) != 0 ? 1 : 0;
    pc.SetAnswerKey(kKeyEsc);
    pc.Run([] {
        const uint8_t found = WaitForDisc();
        if (found == kDiscByReadVtoc || found == kDiscByAbsoluteReads) {
            DiscInfoPanel(DiscInfo);
            TransferBuffer = transfer.data();
            DiscExplore(DiscInfo);
        }
    });
    TransferBuffer = nullptr;
    pc.machine().SetCdSource(nullptr);
    return 0;
}
