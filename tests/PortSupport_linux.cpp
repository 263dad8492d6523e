/*
 * Provides a UDP peer built directly on socket calls, names for error numbers and a probe for open
 * descriptors. A test learns the peer's port after binding, and the sender that Recv reports can
 * be passed to SendTo for the answer. Failures to bind or send throw, while Recv returns nullopt.
 */
#include "tests/PortSupport.h"
#include "tests/PortSupport_p.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::test {

namespace detail {
std::string ErrnoName(int Errno) {
    const char* Name = strerrorname_np(Errno);
    return Name ? Name : std::to_string(Errno);
}
} // namespace detail

UdpPeer::UdpPeer(const char* Addr) {
    FSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port asks the system for a free port, which getsockname reads back below.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    inet_pton(AF_INET, Addr, &A.sin_addr);
    if (FSock < 0 || bind(FSock, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)
        throw std::runtime_error(std::string("cannot bind a UDP peer on ") + Addr + ": " +
                                 std::strerror(errno));
    socklen_t Len = sizeof A;
    getsockname(FSock, reinterpret_cast<sockaddr*>(&A), &Len);
    FPort = ntohs(A.sin_port);
}

UdpPeer::~UdpPeer() {
    close(FSock);
}

std::optional<Bytes> UdpPeer::Recv(int TimeoutMs, sockaddr_in* From) {
    pollfd P{FSock, POLLIN, 0};
    // Covers both a timeout (0) and a failed poll (-1).
    if (poll(&P, 1, TimeoutMs) <= 0)
        return std::nullopt;
    // Larger than any UDP payload over IPv4, so no datagram is cut. An empty datagram gives an
    // empty vector, not nullopt.
    Bytes Buf(65536);
    sockaddr_in F{};
    socklen_t Len = sizeof F;
    const ssize_t N = recvfrom(FSock, Buf.data(), Buf.size(), 0, reinterpret_cast<sockaddr*>(&F), &Len);
    if (N < 0)
        return std::nullopt;
    Buf.resize(static_cast<size_t>(N));
    if (From)
        *From = F;
    return Buf;
}

void UdpPeer::SendTo(const Bytes& Data, const sockaddr_in& To) {
    if (sendto(FSock, Data.data(), Data.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) < 0)
        throw std::runtime_error(std::string("peer sendto: ") + std::strerror(errno));
}

bool SocketIsOpen(int Socket) {
    // Only EBADF means closed; a number since reused by another descriptor counts as open.
    return fcntl(Socket, F_GETFD) != -1 || errno != EBADF;
}

} // namespace vexo::test
