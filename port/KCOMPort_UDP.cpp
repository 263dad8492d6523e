// The UDP link: one datagram per Send, one per Receive, to and from one IPv4 peer.
#include "KCOMPort.h"

#include "platform/Sockets.h"

namespace vexo {
namespace {
constexpr uint64_t NsPerMs = 1000000;
constexpr uint64_t NsPerUs = 1000;
} // namespace

void TCOMPort::OpenUDP() {
    Socket = InvalidSocket;
    Socket = CreateUdpSocket();
    if (Socket == InvalidSocket)
        return; // mended: without a socket the link is not open
    RemoteAddr = IPv4Peer(InetAddr(IPAddress.c_str()), UDPPort);
    FActive = true;
}

void TCOMPort::CloseUDP() {
    CloseSocket(Socket);
    Socket = InvalidSocket;
    FActive = false;
}

bool TCOMPort::SendUDP(uint16_t Count) {
    return SendTo(Socket, TxBuffer, Count, RemoteAddr) == Count;
}

uint16_t TCOMPort::ReceiveUDP(uint16_t N) {
    const uint64_t Deadline = MonotonicNs() + static_cast<uint64_t>(TimeOut) * NsPerMs;
    for (bool First = true;; First = false) {
        const uint64_t Now = MonotonicNs();
        if (!First && Now >= Deadline) {
            TimedOut = true; // what came was not for us, and the time is up
            return 0;
        }
        if (WaitReadable(Socket, Now < Deadline ? Deadline - Now : 0) != TWaitResult::Readable) {
            TimedOut = true; // a failed wait counts as a timeout too
            return 0;
        }
        const TDatagram D = ReceiveFrom(Socket, RxBuffer, N);
        if (D.WouldBlock)
            continue;
        if (D.Length >= 0 && PeerHost(D.From) != PeerHost(RemoteAddr))
            continue; // not the peer: dropped, and the wait goes on with what is left
        if (D.Length < 0 || D.Length > N)
            return 0; // a failed read, or a datagram longer than wanted: its start stays in RxBuffer
        return static_cast<uint16_t>(D.Length);
    }
}

void TCOMPort::PurgeUDP() {
    // TimeOut counts microseconds here.
    if (WaitReadable(Socket, static_cast<uint64_t>(TimeOut) * NsPerUs) == TWaitResult::Readable)
        (void)ReceiveFrom(Socket, RxBuffer, PortBufferSize);
}

} // namespace vexo
