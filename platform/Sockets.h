#pragma once
// The datagram socket calls the UDP link needs, in the shape of the sockets API it was
// written for. IPv4 only; no name lookup.
#include "platform/PeerAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexo {

constexpr int InvalidSocket = -1;

// A UDP socket that child processes do not inherit, for a TSocket to own, or InvalidSocket.
int CreateUdpSocket();
// Closes a socket that CreateUdpSocket made (where the system counts its users of sockets, as
// Windows does, this socket's share of it ends too).
void CloseUdpSocket(int Socket);

// Owns one socket from CreateUdpSocket: closed when it goes out of scope.
class TSocket {
public:
    TSocket() = default;
    ~TSocket() { Reset(); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Get() const { return S; }
    explicit operator bool() const { return S != InvalidSocket; }
    void Reset(int Socket = InvalidSocket) {
        if (S != InvalidSocket)
            CloseUdpSocket(S);
        S = Socket;
    }

private:
    int S = InvalidSocket;
};
// The system's error number for the socket call that failed last on this thread.
int SocketErrno();

constexpr uint32_t AddressNone = 0xFFFFFFFFu; // what InetAddr gives for text that is no address

// Dotted-decimal IPv4 text (four parts 0 to 255, leading zeros read as decimal, nothing
// before or after) to an address in network byte order. False when it is not one.
bool ParseIPv4(std::string_view Text, uint32_t& Address);
// The same, with AddressNone for text that is not an address.
uint32_t InetAddr(const char* Text);

// The IPv4 peer at Address (network byte order) and Port (host byte order).
TPeerAddress IPv4Peer(uint32_t Address, uint16_t Port);
uint16_t PeerFamily(const TPeerAddress& Peer); // AF_INET once filled, 0 before
uint32_t PeerHost(const TPeerAddress& Peer);   // network byte order

// Bytes sent, or -1.
long SendTo(int Socket, const void* Data, size_t Count, const TPeerAddress& To);

enum class TWaitResult { Readable, TimedOut, Failed };
// Waits at most TimeoutNs nanoseconds for a datagram to read. SocketErrno() tells why it failed.
TWaitResult WaitReadable(int Socket, uint64_t TimeoutNs);

struct TDatagram {
    long Length =
        -1; // the datagram's whole length (more than Capacity when it did not fit), -1 after an error
    bool WouldBlock = false; // nothing there after all
    int Errno = 0;           // why it failed
    TPeerAddress From;
};
// Reads one datagram without blocking, at most Capacity bytes of it into Buffer.
TDatagram ReceiveFrom(int Socket, void* Buffer, size_t Capacity);

// Nanoseconds of CLOCK_MONOTONIC, for waits finer than the millisecond tick counter.
uint64_t MonotonicNs();

} // namespace vexo
