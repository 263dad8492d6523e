// The UDP link: one datagram per Send, one per Receive, to and from one IPv4 peer.
#include "KCOMPort.h"

#include "platform/Sockets.h"

namespace vexo {
namespace {

constexpr uint64_t NsPerMs = 1000000;
constexpr uint64_t NsPerUs = 1000;

class TUDPTransport final : public TTransport {
public:
    using TTransport::TTransport;
    TTransportKind Kind() const override { return TTransportKind::UDP; }
    bool Open() override { return OpenUDP(); }
    void Close() override { CloseUDP(); }
    bool Send(uint16_t Count) override { return SendUDP(Count); }
    uint16_t Receive(uint16_t N) override { return ReceiveUDP(N); }
    void Purge() override { PurgeUDP(); }

private:
    bool OpenUDP();
    void CloseUDP();
    bool SendUDP(uint16_t Count);
    uint16_t ReceiveUDP(uint16_t N);
    void PurgeUDP();
};

bool TUDPTransport::OpenUDP() {
    Port.Socket = InvalidSocket;
    Port.Socket = CreateUdpSocket();
    if (Port.Socket == InvalidSocket)
        return false; // mended: without a socket the link is not open
    Port.RemoteAddr = IPv4Peer(InetAddr(Port.IPAddress.c_str()), Port.UDPPort);
    return true;
}

// The port clears Active afterwards.
void TUDPTransport::CloseUDP() {
    CloseSocket(Port.Socket);
    Port.Socket = InvalidSocket;
}

bool TUDPTransport::SendUDP(uint16_t Count) {
    return SendTo(Port.Socket, Port.TxBuffer, Count, Port.RemoteAddr) == Count;
}

uint16_t TUDPTransport::ReceiveUDP(uint16_t N) {
    const uint64_t Deadline = MonotonicNs() + static_cast<uint64_t>(Port.TimeOut) * NsPerMs;
    for (bool First = true;; First = false) {
        const uint64_t Now = MonotonicNs();
        if (!First && Now >= Deadline) {
            Port.TimedOut = true; // what came was not for us, and the time is up
            return 0;
        }
        if (WaitReadable(Port.Socket, Now < Deadline ? Deadline - Now : 0) != TWaitResult::Readable) {
            Port.TimedOut = true; // a failed wait counts as a timeout too
            return 0;
        }
        const TDatagram D = ReceiveFrom(Port.Socket, Port.RxBuffer, N);
        if (D.WouldBlock)
            continue;
        if (D.Length >= 0 && PeerHost(D.From) != PeerHost(Port.RemoteAddr))
            continue; // not the peer: dropped, and the wait goes on with what is left
        if (D.Length < 0 || D.Length > N)
            return 0; // a failed read, or a datagram longer than wanted: its start stays in RxBuffer
        return static_cast<uint16_t>(D.Length);
    }
}

void TUDPTransport::PurgeUDP() {
    // TimeOut counts microseconds here.
    if (WaitReadable(Port.Socket, static_cast<uint64_t>(Port.TimeOut) * NsPerUs) == TWaitResult::Readable)
        (void)ReceiveFrom(Port.Socket, Port.RxBuffer, PortBufferSize);
}

} // namespace

std::unique_ptr<TTransport> MakeUDPTransport(TCOMPort& Port) {
    return std::make_unique<TUDPTransport>(Port);
}

} // namespace vexo
