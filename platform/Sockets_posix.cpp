/*
 * Sends and receives IPv4 datagrams on POSIX sockets, with peers turned to and from sockaddr_in by
 * Pack and Unpack. A receiver waits in WaitReadable and then calls ReceiveFrom, which does not
 * block and may still find nothing. Failures are told through errno: SocketErrno reads it, so it
 * must be asked before another call changes the value, while ReceiveFrom also keeps a copy in its
 * result.
 */
#include "platform/SocketAddress_p.h"
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo {

using detail::Pack;
using detail::Unpack;

int CreateUdpSocket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

void CloseUdpSocket(int Socket) {
    close(Socket);
}

int SocketErrno() {
    return errno;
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
    // A descriptor that is not open comes back as an event, not as a failed call, so errno is set
    // here for SocketErrno.
    if (R > 0 && (P.revents & POLLNVAL)) {
        errno = EBADF;
        return TWaitResult::Failed;
    }
    if (R > 0)
        return TWaitResult::Readable;
    if (R == 0)
        return TWaitResult::TimedOut;
    // A signal ends the wait early as TimedOut; a caller that needs the full time must check the
    // clock.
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
