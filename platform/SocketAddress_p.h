#pragma once
// TPeerAddress holds a sockaddr_in as bytes; these turn one into the other. For the socket
// sources only: it brings in the system's socket headers.
#include "platform/PeerAddress.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <cstring>

namespace vexo::detail {

static_assert(sizeof(sockaddr_in) == sizeof(TPeerAddress));

inline sockaddr_in Unpack(const TPeerAddress& Peer) {
    sockaddr_in A;
    std::memcpy(&A, Peer.Bytes, sizeof A);
    return A;
}

inline TPeerAddress Pack(const sockaddr_in& A) {
    TPeerAddress Peer;
    std::memcpy(Peer.Bytes, &A, sizeof A);
    return Peer;
}

} // namespace vexo::detail
