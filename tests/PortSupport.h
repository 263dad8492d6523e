#pragma once
// Peers for the port's tests: a plain UDP socket on a loopback address, and the board
// simulator run as a child process (harness/, which the benchmarks share); and the port's
// replaceable hooks, each put back at the end of a scope.
#include "harness/BoardProcess.h"
#include "platform/LinkFailure.h"
#include "platform/Messages.h"
#include "port/Transport.h"

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

namespace vexo::test {

using Bytes = std::vector<uint8_t>;

using harness::BoardProcess;
using harness::LoopbackIni;
using harness::RunBoard;

// A UDP socket bound to Addr on a free port.
class UdpPeer {
public:
    explicit UdpPeer(const char* Addr = "127.0.0.1");
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    uint16_t Port() const { return FPort; }
    // The next datagram within TimeoutMs, with its sender.
    std::optional<Bytes> Recv(int TimeoutMs, sockaddr_in* From = nullptr);
    void SendTo(const Bytes& Data, const sockaddr_in& To);
    // Nothing more arrives within TimeoutMs.
    bool Quiet(int TimeoutMs) { return !Recv(TimeoutMs).has_value(); }

private:
    int FSock;
    uint16_t FPort;
};

// A failure as one line that tests compare whole: the cause, the call, the error's name and
// the target, each left out when empty: "System open ENOENT /dev/missing", "TimedOut Receive".
std::string CauseLine(const TLinkFailure& Failure);

// The dialog that Configure shows for one kind of link, for the scope; nullptr for none.
class ScopedPortDialog {
public:
    ScopedPortDialog(TTransportKind Kind, TPortDialog Dialog)
        : FKind(Kind), FOld(SetPortDialog(Kind, Dialog)) {}
    ~ScopedPortDialog() { SetPortDialog(FKind, FOld); }
    ScopedPortDialog(const ScopedPortDialog&) = delete;
    ScopedPortDialog& operator=(const ScopedPortDialog&) = delete;

private:
    TTransportKind FKind;
    TPortDialog FOld;
};

// A handler of platform/Messages.h put in for the scope; the default comes back at its end.
template <class THandler, void (*Set)(THandler)> class ScopedHandler {
public:
    explicit ScopedHandler(THandler Handler) { Set(std::move(Handler)); }
    ~ScopedHandler() { Set(nullptr); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;
};
// Message boxes go to the handler.
using ScopedMessageHandler = ScopedHandler<TMessageHandler, SetMessageHandler>;
// Message pumping calls the handler.
using ScopedPumpHandler = ScopedHandler<TPumpHandler, SetPumpHandler>;

} // namespace vexo::test
