#pragma once
// The PC speaker as the run-time's sound and no-sound calls drive it. Every tone is recorded
// with its machine time, so a headless run can tell what the user would have heard.

#include <cstdint>
#include <vector>

namespace pc {

class Machine;

struct Tone {
    uint64_t startNs = 0;
    uint64_t endNs = 0;  // 0 while it sounds
    uint16_t hz = 0;
};

class Speaker {
public:
    explicit Speaker(Machine& machine) : machine_(machine) {}
    void Reset() { tones_.clear(); }
    void Sound(uint16_t hz);
    void NoSound();
    const std::vector<Tone>& Tones() const { return tones_; }

private:
    Machine& machine_;
    std::vector<Tone> tones_;
};

}  // namespace pc
