#pragma once
// Why a link operation failed: the call, the system's reason or a refusal of the link's own,
// and the device or address it was for. The system calls fill in the first three; the port
// adds the device or address.
#include <cstdint>
#include <string>

namespace vexo {

enum class TLinkCause : uint8_t {
    None,                 // nothing failed
    System,               // the call failed; Errno says why
    NotOpen,              // Send or Receive on a closed link
    Nested,               // a Send inside a Send, or a Receive inside a Receive
    TooLong,              // more than 2048 bytes to send
    HeldByAnotherProgram, // the device is locked, or made exclusive, by someone else
    NotASerialDevice,     // the path names something that is no terminal
    DataBitsUnsupported,  // a data-bit count other than 5 to 8
    ParityUnsupported,    // mark or space parity, or a parity code beyond them
    OneAndAHalfStopBits,  // the system has no 1.5 stop bits
    StopBitsUnknown,      // a stop-bits code beyond 2
    RateWithoutConstant,  // a bit rate that the system has no speed constant for
    ShortWrite,           // fewer bytes went out than were given
    LineError,            // framing, overrun, break or input overflow during a reply
    TimedOut,             // no reply began within TimeOut
    ReplyTooLong,         // a datagram longer than the count asked for
    AddressNotIPv4,       // the peer's address text is no dotted-decimal IPv4 address
    NoDialog,             // no settings dialog for this kind of link
    Cancelled,            // the settings dialog ended without OK
};

struct TLinkFailure {
    TLinkCause Cause = TLinkCause::None;
    const char* Call = ""; // the system call, or the port's own operation that refused
    int Errno = 0;         // the system's error number; 0 when there is none
    std::string Target;    // the device path or the peer's address and port
};

// One line, without a line end, naming the call, the device or address and the reason;
// empty for None. For people: the wording may change.
std::string DescribeLinkFailure(const TLinkFailure& Failure);

} // namespace vexo
