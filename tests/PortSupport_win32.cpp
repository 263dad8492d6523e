/*
 * Provides the same UDP peer, error names and socket probe on Windows Sockets. Each peer starts
 * the library for itself and releases it once, in the destructor or before the constructor throws.
 * Errors come from WSAGetLastError rather than errno, so they appear in exceptions as numbers.
 */
#include "tests/PortSupport.h"
#include "tests/PortSupport_p.h"

#include <cerrno>
#include <stdexcept>
#include <ws2tcpip.h>

namespace vexo::test {

namespace detail {
// The C library here has no names for its numbers; these are the ones the fakes give.
std::string ErrnoName(int Errno) {
    switch (Errno) {
    case ENOENT:
        return "ENOENT";
    case EIO:
        return "EIO";
    case EBADF:
        return "EBADF";
    case EAGAIN:
        return "EAGAIN";
    case EACCES:
        return "EACCES";
    case EBUSY:
        return "EBUSY";
    case EINVAL:
        return "EINVAL";
    case EMFILE:
        return "EMFILE";
    case ENOTTY:
        return "ENOTTY";
    default:
        return std::to_string(Errno);
    }
}
} // namespace detail

UdpPeer::UdpPeer(const char* Addr) {
    WSADATA Data;
    // Startups are counted per process, so this one needs its own WSACleanup, and only when it
    // succeeded.
    FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    FSock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    inet_pton(AF_INET, Addr, &A.sin_addr);
    if (FSock == INVALID_SOCKET || bind(FSock, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
        // Read before the cleanup calls below, which can replace the last error.
        const int Error = WSAGetLastError();
        // No destructor runs after a throw from here.
        if (FSock != INVALID_SOCKET)
            closesocket(FSock);
        if (FStarted)
            WSACleanup();
        throw std::runtime_error(std::string("cannot bind a UDP peer on ") + Addr + ": error " +
                                 std::to_string(Error));
    }
    // Port 0 was bound, so the port the system chose has to be read back.
    int Len = sizeof A;
    getsockname(FSock, reinterpret_cast<sockaddr*>(&A), &Len);
    FPort = ntohs(A.sin_port);
}

UdpPeer::~UdpPeer() {
    // The socket is closed before the cleanup, which may end the library's use in this process.
    closesocket(FSock);
    if (FStarted)
        WSACleanup();
}

std::optional<Bytes> UdpPeer::Recv(int TimeoutMs, sockaddr_in* From) {
    fd_set Readable;
    FD_ZERO(&Readable);
    FD_SET(FSock, &Readable);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval Tv{TimeoutMs / 1000, TimeoutMs % 1000 * 1000};
    // Windows ignores the first argument. With one socket in the set, 1 means readable; 0 is a
    // timeout and SOCKET_ERROR a failure, and both give nullopt.
    if (select(0, &Readable, nullptr, nullptr, &Tv) != 1)
        return std::nullopt;
    // Holds the largest UDP payload over IPv4; a longer datagram than the buffer would make
    // recvfrom fail here.
    Bytes Buf(65536);
    sockaddr_in F{};
    int Len = sizeof F;
    const int N = recvfrom(FSock, reinterpret_cast<char*>(Buf.data()), static_cast<int>(Buf.size()), 0,
                           reinterpret_cast<sockaddr*>(&F), &Len);
    if (N < 0)
        return std::nullopt;
    // N may be 0 for an empty datagram, which is still returned as received.
    Buf.resize(static_cast<size_t>(N));
    if (From)
        *From = F;
    return Buf;
}

void UdpPeer::SendTo(const Bytes& Data, const sockaddr_in& To) {
    if (sendto(FSock, reinterpret_cast<const char*>(Data.data()), static_cast<int>(Data.size()), 0,
               reinterpret_cast<const sockaddr*>(&To), sizeof To) < 0)
        throw std::runtime_error("peer sendto: error " + std::to_string(WSAGetLastError()));
}

bool SocketIsOpen(int Socket) {
    int Type = 0;
    int Len = sizeof Type;
    // Asks for a property that every socket has. A failure other than WSAENOTSOCK still counts as
    // open, since only that error says the handle is no socket.
    return getsockopt(static_cast<SOCKET>(Socket), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type),
                      &Len) == 0 ||
           WSAGetLastError() != WSAENOTSOCK;
}

} // namespace vexo::test
