// The UDP link: one datagram per Send, one per Receive, to and from one IPv4 peer.
#include "port/KCOMPort.h"

#include "platform/Sockets.h"

#include <string>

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

    bool AddressIsIPv4 = false; // IPAddress was dotted-decimal IPv4 text at the open
    TSocket Owned;              // the socket whose number Port.Socket shows
};

bool TUDPTransport::OpenUDP() {
    Target = Port.IPAddress + ":" + std::to_string(Port.UDPPort);
    Owned.Reset(CreateUdpSocket());
    Port.Socket = Owned.Get();
    if (!Owned)
        return Fail(TLinkCause::System, "socket", SocketErrno()); // mended: no socket, no link
    // Text that is no address gives the all-ones address, to which nothing can be sent.
    uint32_t Address = AddressNone;
    AddressIsIPv4 = ParseIPv4(Port.IPAddress, Address);
    Port.RemoteAddr = IPv4Peer(Address, Port.UDPPort);
    return true;
}

// The port clears Active afterwards.
void TUDPTransport::CloseUDP() {
    Owned.Reset();
    Port.Socket = InvalidSocket;
}

bool TUDPTransport::SendUDP(uint16_t Count) {
    const long Sent = SendTo(Port.Socket, Port.TxBuffer, Count, Port.RemoteAddr);
    if (Sent == Count)
        return true;
    if (Sent >= 0)
        return Fail(TLinkCause::ShortWrite, "sendto");
    return Fail(AddressIsIPv4 ? TLinkCause::System : TLinkCause::AddressNotIPv4, "sendto", SocketErrno());
}

uint16_t TUDPTransport::ReceiveUDP(uint16_t N) {
    const uint64_t Deadline = MonotonicNs() + static_cast<uint64_t>(Port.TimeOut) * NsPerMs;
    for (bool First = true;; First = false) {
        const uint64_t Now = MonotonicNs();
        if (!First && Now >= Deadline) {
            Port.TimedOut = true; // what came was not for us, and the time is up
            Fail(TLinkCause::TimedOut, "Receive");
            return 0;
        }
        const TWaitResult Wait = WaitReadable(Port.Socket, Now < Deadline ? Deadline - Now : 0);
        if (Wait != TWaitResult::Readable) {
            Port.TimedOut = true; // a failed wait counts as a timeout too
            if (Wait == TWaitResult::Failed)
                Fail(TLinkCause::System, "ppoll", SocketErrno());
            else
                Fail(TLinkCause::TimedOut, "Receive");
            return 0;
        }
        const TDatagram D = ReceiveFrom(Port.Socket, Port.RxBuffer, N);
        if (D.WouldBlock)
            continue;
        if (D.Length >= 0 && PeerHost(D.From) != PeerHost(Port.RemoteAddr))
            continue; // not the peer: dropped, and the wait goes on with what is left
        if (D.Length < 0) {
            Fail(TLinkCause::System, "recvfrom", D.Errno);
            return 0;
        }
        if (D.Length > N) {
            Fail(TLinkCause::ReplyTooLong, "Receive"); // its start stays in RxBuffer
            return 0;
        }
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
