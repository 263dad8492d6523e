#pragma once
// The serial line-settings and status records, shaped like the ones the port was written for.
#include <cstdint>

namespace vexo {

struct TDCB {
    uint32_t BaudRate = 0; // bits per second
    uint32_t Flags = 0;    // the switch word (binary, DTR and RTS control, ...)
    uint8_t ByteSize = 0;  // data bits
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even
    uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
};

struct TComStat {
    uint32_t cbInQue = 0;  // bytes received and not yet read
    uint32_t cbOutQue = 0; // bytes written and not yet sent
};

constexpr int InvalidHandle = -1;

} // namespace vexo
