#pragma once
// The address of a datagram peer, held in the platform's own layout (an IPv4 socket address:
// family, port in network byte order, address in network byte order, eight zero bytes), so
// that whoever keeps one needs no system socket header. platform/Sockets.h reads and makes them.
#include <cstdint>

namespace vexo {

struct TPeerAddress {
    alignas(4) uint8_t Bytes[16] = {};
};

} // namespace vexo
