#pragma once
// The I/O port space of the emulated PC. Devices install a handler pair per port; ports that
// nothing answers read FFh, as an empty ISA bus does.

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

class PortBus {
public:
    using InHandler = std::function<uint8_t(uint16_t port)>;
    using OutHandler = std::function<void(uint16_t port, uint8_t value)>;

    // Only the first 1,024 ports exist on a PC's ISA bus.
    static constexpr uint16_t kPortCount = 0x400;

    void Install(uint16_t port, InHandler in, OutHandler out);
    uint8_t In(uint16_t port) const;
    void Out(uint16_t port, uint8_t value) const;
    void Clear();

private:
    struct Handlers {
        InHandler in;
        OutHandler out;
    };
    std::array<Handlers, kPortCount> ports_{};
};

}  // namespace pc
