#pragma once
// The datagram socket calls the UDP link needs, in the shape of the sockets API it was
// written for. IPv4 only; no name lookup.
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

namespace vexo {

constexpr int InvalidSocket = -1;

// A close-on-exec UDP socket, or InvalidSocket.
int CreateUdpSocket();
void CloseSocket(int Socket);

// Dotted-decimal IPv4 text (four parts 0 to 255, leading zeros read as decimal, nothing
// before or after) to an address in network byte order; INADDR_NONE when it is not one.
uint32_t InetAddr(const char* Text);

// Bytes sent, or -1.
long SendTo(int Socket, const void* Data, size_t Count, const sockaddr_in& To);

enum class TWaitResult { Readable, TimedOut, Failed };
// Waits at most TimeoutNs nanoseconds for a datagram to read.
TWaitResult WaitReadable(int Socket, uint64_t TimeoutNs);

struct TDatagram {
    long Length = -1;        // the datagram's whole length, -1 after an error
    bool WouldBlock = false; // nothing there after all
    sockaddr_in From{};
};
// Reads one datagram without blocking, at most Capacity bytes of it into Buffer.
TDatagram ReceiveFrom(int Socket, void* Buffer, size_t Capacity);

// Nanoseconds of CLOCK_MONOTONIC, for waits finer than the millisecond tick counter.
uint64_t MonotonicNs();

} // namespace vexo
