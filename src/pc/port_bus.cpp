/*
 * Routes a port access to the handler installed for that port; without one, reads give FFh and
 * writes are dropped.
 */
#include "pc/port_bus.h"

namespace pc {

void PortBus::Install(uint16_t port, InHandler in, OutHandler out) {
    if (port >= kPortCount) {
        return;
    }
    // A later Install on the same port replaces both handlers.
    ports_[port] = Handlers{std::move(in), std::move(out)};
}

uint8_t PortBus::In(uint16_t port) const {
    if (port >= kPortCount || !ports_[port].in) {
        return 0xFF;
    }
    return ports_[port].in(port);
}

void PortBus::Out(uint16_t port, uint8_t value) const {
    if (port >= kPortCount || !ports_[port].out) {
        return;
    }
    ports_[port].out(port, value);
}

void PortBus::Clear() { ports_ = {}; }

}  // namespace pc
