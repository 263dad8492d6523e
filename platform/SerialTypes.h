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

// The switches of TDCB::Flags, bit by bit as the record the port was written for lays them out.
constexpr uint32_t DcbBinary = 1u << 0;         // no end-of-file character processing
constexpr uint32_t DcbParity = 1u << 1;         // check and report parity on input
constexpr uint32_t DcbOutxCtsFlow = 1u << 2;    // CTS output flow control
constexpr uint32_t DcbOutxDsrFlow = 1u << 3;    // DSR output flow control
constexpr uint32_t DcbDtrControlShift = 4;      // two bits: one of the DTR_CONTROL_ modes
constexpr uint32_t DcbDsrSensitivity = 1u << 6; // input only while DSR is up
constexpr uint32_t DcbTXContinueOnXoff = 1u << 7;
constexpr uint32_t DcbOutX = 1u << 8;          // XON/XOFF on output
constexpr uint32_t DcbInX = 1u << 9;           // XON/XOFF on input
constexpr uint32_t DcbErrorChar = 1u << 10;    // bytes with parity errors replaced
constexpr uint32_t DcbNull = 1u << 11;         // zero bytes dropped
constexpr uint32_t DcbRtsControlShift = 12;    // two bits: one of the RTS_CONTROL_ modes
constexpr uint32_t DcbAbortOnError = 1u << 14; // errors abort reads and writes

constexpr uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                   RTS_CONTROL_TOGGLE = 3;

constexpr uint32_t DcbDtrControl(uint32_t Mode) {
    return Mode << DcbDtrControlShift;
}
constexpr uint32_t DcbRtsControl(uint32_t Mode) {
    return Mode << DcbRtsControlShift;
}
constexpr uint32_t DcbDtrControlMask = DcbDtrControl(3);
constexpr uint32_t DcbRtsControlMask = DcbRtsControl(3);

struct TComStat {
    uint32_t cbInQue = 0;  // bytes received and not yet read
    uint32_t cbOutQue = 0; // bytes written and not yet sent
};

constexpr int InvalidHandle = -1;

} // namespace vexo
