#pragma once
// The link kinds and the steps that differ between them. TCOMPort keeps the guards, the status
// fields and the buffers, and hands each mode-specific step to the transport of its mode; each
// transport lives in its own file (KCOMPort_Serial.cpp, KCOMPort_UDP.cpp) over its own
// platform calls.
#include "platform/LinkFailure.h"
#include "platform/ModalResult.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vexo {

class TCOMPort;

enum class TTransportKind : uint8_t { Serial, UDP };

class TTransport {
public:
    explicit TTransport(TCOMPort& APort) : Port(APort) {}
    virtual ~TTransport() = default;
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    virtual TTransportKind Kind() const = 0;
    // Opens the link while it is closed; true when it is open.
    virtual bool Open() = 0;
    // Closes the open link.
    virtual void Close() = 0;
    // Sends the first Count bytes of TxBuffer (at most 2048) over the open link.
    virtual bool Send(uint16_t Count) = 0;
    // Receives at most N bytes (at most 2048) into RxBuffer; sets TimedOut when no reply began
    // in time. Gives the reply's length.
    virtual uint16_t Receive(uint16_t N) = 0;
    // Drops pending input; the port fills both buffers afterwards.
    virtual void Purge() = 0;

protected:
    // Record why the step failed, for the device or address in Target; give false, so that a
    // step can end with `return Fail(...)`.
    bool Fail(TLinkCause Cause, const char* Call, int Errno = 0);
    bool Fail(const TLinkFailure& Failure) { return Fail(Failure.Cause, Failure.Call, Failure.Errno); }

    TCOMPort& Port;
    std::string Target; // the device path or the peer's address, from the open on
};

// Each made for the port it serves, and owned by it.
std::unique_ptr<TTransport> MakeTransport(TTransportKind Kind, TCOMPort& Port);
std::unique_ptr<TTransport> MakeSerialTransport(TCOMPort& Port);
std::unique_ptr<TTransport> MakeUDPTransport(TCOMPort& Port);

// Shows a settings dialog for Port modally and gives how it ended.
using TPortDialog = TModalResult (*)(TCOMPort& Port);
// The dialogs live above the port and make themselves known here, one for each kind of link;
// nullptr takes a dialog away, and a kind without one gives Cancel. Gives the one it replaces.
TPortDialog SetPortDialog(TTransportKind Kind, TPortDialog Dialog);
TPortDialog PortDialog(TTransportKind Kind);

} // namespace vexo
