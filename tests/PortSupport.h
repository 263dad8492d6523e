#pragma once
// Peers for the port's tests: a plain UDP socket on a loopback address (on both systems), and
// the board simulator run as a child process (on Linux); and the port's replaceable hooks,
// each put back at the end of a scope (the message handlers are in tests/TestSupport.h). The
// system calls are in PortSupport_linux.cpp and PortSupport_win32.cpp.
#include "harness/BoardProcess.h"
#include "platform/LinkFailure.h"
#include "port/Transport.h"
#include "tests/TestSupport.h" // the message handlers, which the port's tests use too

#ifdef _WIN32
#include <winsock2.h>
// <windows.h> names CreateFile as a macro, which would rename the serial device interface's
// own CreateFile in every file that includes this one after platform/SerialApi.h.
#undef CreateFile
#else
#include <netinet/in.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexo::test {

using Bytes = std::vector<uint8_t>;

using harness::LoopbackIni;
#ifndef _WIN32
using harness::BoardProcess;
using harness::RunBoard;
#endif

// A UDP socket bound to Addr on a free port. On its own system calls, not the port's, so that
// a fault of the port's sockets cannot hide itself on both sides of a test.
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
#ifdef _WIN32
    bool FStarted = false; // Windows Sockets, started for this peer alone
    SOCKET FSock = INVALID_SOCKET;
#else
    int FSock = -1;
#endif
    uint16_t FPort = 0;
};

// Whether Socket (a port's, as Port->Socket shows it) is still open.
bool SocketIsOpen(int Socket);

// A failure as one line that tests compare whole: the cause, the call, the error's name and
// the target, each left out when empty: "System open ENOENT /dev/missing", "TimedOut Receive".
// The error's name is that of <errno.h> on both systems (the fake devices give those); on
// Windows a number that has none there shows as the number.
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

} // namespace vexo::test
