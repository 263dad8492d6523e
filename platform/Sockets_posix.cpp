#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo {

static_assert(sizeof(sockaddr_in) == sizeof(TPeerAddress));

namespace {
sockaddr_in Unpack(const TPeerAddress& Peer) {
    sockaddr_in A;
    std::memcpy(&A, Peer.Bytes, sizeof A);
    return A;
}
TPeerAddress Pack(const sockaddr_in& A) {
    TPeerAddress Peer;
    std::memcpy(Peer.Bytes, &A, sizeof A);
    return Peer;
}
} // namespace

int CreateUdpSocket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

void CloseUdpSocket(int Socket) {
    close(Socket);
}

int SocketErrno() {
    return errno;
}

bool ParseIPv4(const char* Text, uint32_t& Address) {
    // Four decimal parts of 0 to 255 and nothing else. inet_addr() also takes octal ("010" is
    // 8), hexadecimal, fewer parts and trailing text, which would send to a host never named.
    uint32_t Host = 0;
    const char* P = Text;
    for (int Part = 0; Part < 4; ++Part) {
        if (Part > 0 && *P++ != '.')
            return false;
        if (*P < '0' || *P > '9')
            return false;
        uint32_t Value = 0;
        for (; *P >= '0' && *P <= '9'; ++P) {
            Value = Value * 10 + static_cast<uint32_t>(*P - '0');
            if (Value > 255)
                return false;
        }
        Host = Host << 8 | Value;
    }
    if (*P != '\0')
        return false;
    Address = htonl(Host);
    return true;
}

uint32_t InetAddr(const char* Text) {
    uint32_t Address = AddressNone;
    return ParseIPv4(Text, Address) ? Address : AddressNone;
}

TPeerAddress IPv4Peer(uint32_t Address, uint16_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = Address;
    return Pack(A);
}

uint16_t PeerFamily(const TPeerAddress& Peer) {
    return Unpack(Peer).sin_family;
}
uint32_t PeerHost(const TPeerAddress& Peer) {
    return Unpack(Peer).sin_addr.s_addr;
}
uint16_t PeerPort(const TPeerAddress& Peer) {
    return ntohs(Unpack(Peer).sin_port);
}

long SendTo(int Socket, const void* Data, size_t Count, const TPeerAddress& To) {
    const sockaddr_in A = Unpack(To);
    return sendto(Socket, Data, Count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&A), sizeof A);
}

TWaitResult WaitReadable(int Socket, uint64_t TimeoutNs) {
    pollfd P{Socket, POLLIN, 0};
    const timespec Ts{static_cast<time_t>(TimeoutNs / 1000000000u),
                      static_cast<long>(TimeoutNs % 1000000000u)};
    const int R = ppoll(&P, 1, &Ts, nullptr);
    if (R > 0 && (P.revents & POLLNVAL)) {
        errno = EBADF;
        return TWaitResult::Failed;
    }
    if (R > 0)
        return TWaitResult::Readable;
    if (R == 0)
        return TWaitResult::TimedOut;
    return errno == EINTR ? TWaitResult::TimedOut : TWaitResult::Failed;
}

TDatagram ReceiveFrom(int Socket, void* Buffer, size_t Capacity) {
    TDatagram D;
    sockaddr_in From{};
    socklen_t Len = sizeof From;
    // MSG_TRUNC makes Linux report the whole length of a datagram longer than the buffer;
    // MSG_DONTWAIT keeps a datagram dropped after poll() (bad checksum) from blocking us.
    const ssize_t N = recvfrom(Socket, Buffer, Capacity, MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&From), &Len);
    if (N < 0) {
        D.Errno = errno;
        D.WouldBlock = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        return D;
    }
    D.Length = N;
    D.From = Pack(From);
    return D;
}

uint64_t MonotonicNs() {
    timespec Ts{};
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return static_cast<uint64_t>(Ts.tv_sec) * 1000000000u + static_cast<uint64_t>(Ts.tv_nsec);
}

} // namespace vexo
