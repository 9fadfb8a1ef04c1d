/*
 * Logs tones by machine time and tells the host of each change, with 0 for silence. An endNs of 0
 * marks a sounding tone, so Sound closes that before adding another.
 */
#include "pc/speaker.h"

#include "pc/host_link.h"
#include "pc/machine.h"

namespace pc {

void Speaker::Sound(uint16_t hz) {
    const uint64_t now = machine_.clock().NowNs();
    if (!tones_.empty() && tones_.back().endNs == 0) {
        tones_.back().endNs = now;
    }
    tones_.push_back(Tone{now, 0, hz});
    if (machine_.host() != nullptr) {
        machine_.host()->Tone(hz);
    }
}

void Speaker::NoSound() {
    if (!tones_.empty() && tones_.back().endNs == 0) {
        tones_.back().endNs = machine_.clock().NowNs();
    }
    if (machine_.host() != nullptr) {
        machine_.host()->Tone(0);
    }
}

}  // namespace pc
