#pragma once
// Peers for the port's tests: a plain UDP socket on a loopback address (on both systems), and
// the board simulator run as a child process (on Linux); and the port's replaceable hooks,
// each put back at the end of a scope (the message handlers are in tests/TestSupport.h). The
// system calls are in PortSupport_linux.cpp and PortSupport_win32.cpp.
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

// Settings that point the port named Name at 127.0.0.1:Port in UDP mode.
std::string LoopbackIni(uint16_t Port, const std::string& Name = "COMPORT1");

#ifndef _WIN32
// vexo-board started with Args; its first line gives the port or the pseudo-terminal.
class BoardProcess {
public:
    explicit BoardProcess(std::vector<std::string> Args);
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;
    uint16_t Port() const { return FPort; }
    const std::string& PtyPath() const { return FPty; }
    // The child's pid while it has not been reaped, else -1.
    int Pid() const { return FPid; }
    // Waits up to TimeoutMs for an output line holding Text; gives the line.
    std::optional<std::string> WaitForLine(const std::string& Text, int TimeoutMs = 2000);
    // Waits up to TimeoutMs for Text in the output, an unfinished last line included.
    bool WaitForText(const std::string& Text, int TimeoutMs = 2000);
    // All output lines seen so far (reads what is pending first).
    const std::vector<std::string>& Lines();
    // Waits up to TimeoutMs for the child to end, without reaping it or reading its output.
    bool WaitForExit(int TimeoutMs);
    // Reaps the child once it has ended; its pid is then forgotten, never signalled again.
    bool Running();
    // Sends SIGTERM unless the child has been reaped, and gives its exit code (128 + the
    // signal when one ended it); SIGKILL and -2 when it does not end within TimeoutMs.
    int Stop(int TimeoutMs = 5000);

private:
    void Drain(int TimeoutMs);
    void Reaped(int Status);
    int FPid = -1;
    int FPidFd = -1; // signals through it cannot reach a pid reused by another process
    int FExit = -1;
    int FOut = -1;
    std::string FPartial;
    std::vector<std::string> FLines;
    uint16_t FPort = 0;
    std::string FPty;
};

// Runs vexo-board with Args to its end; gives its exit code and everything it printed.
int RunBoard(const std::vector<std::string>& Args, std::string* Output);
#endif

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
