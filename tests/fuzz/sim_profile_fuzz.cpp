// JSON profiles of the simulated drive: the input is the file's text. A profile that is
// accepted must also hold up as a drive: one is built from it and read from, at the
// descriptors, in the middle and at the end of its disc, with the read-VTOC request too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "pc/cd/sim_profile.h"
#include "pc/cd/simulated_drive.h"
#include "pc/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    pc::SimProfile profile;
    std::string error;
    if (!pc::ParseSimProfile(text, "fuzz.json", profile, error)) {
        if (error.empty()) {
            fuzz::Finding("a refused profile without a message");
        }
        return 0;
    }
    (void)pc::SimMaxRpm(profile);
    const uint32_t sectors = profile.disc.sectors;
    pc::SimulatedDrive drive(profile, nullptr);
    pc::VirtualClock clock;
    static std::array<uint8_t, 32 * pc::kSectorBytes> buffer;
    drive.Read(pc::kFirstDescriptorSector, 2, buffer.data(), clock);
    for (uint8_t i = 0; i < 4; ++i) {
        drive.ReadVtoc(i, buffer.data(), clock);
    }
    drive.Read(sectors / 2, 32, buffer.data(), clock);
    drive.Read(sectors > 0 ? sectors - 1 : 0, 1, buffer.data(), clock);
    drive.Read(sectors, 17, buffer.data(), clock);
    return 0;
}
