/*
 * Does the state checks, failure records and buffer upkeep of a link, and hands the actual input
 * and output to a transport object picked by FUDPMode. Settings are read before that pick, since
 * they can decide the mode. Send and Receive reach the transport only after a successful Open, and
 * the bytes travel through the port's own TxBuffer and RxBuffer.
 */
#include "port/KCOMPort.h"

#include "platform/Messages.h"
#include "port/LinkFacts.h"
#include "settings/Util.h"

#include <cstring>

namespace vexo {
TCOMPort::TCOMPort(TComponent* AOwner)
    : TComponent(AOwner), Language(1), IniFileName(GetIniFileName()), SettingsLoaded(false), Sending(false),
      Receiving(false), FActive(false), OnlyCOMPortSelectable(false), Dcb{}, ComStat{},
      ComHandle(InvalidHandle), TimeOut(DefaultTimeoutMs), ShortTimeOut(DefaultQuietTimeMs), UsePM(false),
      FUDPMode(false), Socket(-1), RemoteAddr{}, ModAddr(1), ModProtocoll(mpRTU), ModByteOrder(boBigEndian),
      ModErrorRepeat(3), BaudIndex(0), ParityIndex(2), StopBitsIndex(0), UDPPort(0), TimedOut(false) {
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    std::memset(TxBuffer, 0, sizeof TxBuffer);
}

TCOMPort::~TCOMPort() {
    Close();
}

TTransportKind TCOMPort::TransportKind() const {
    return FUDPMode ? TTransportKind::UDP : TTransportKind::Serial;
}

TTransport& TCOMPort::Transport() {
    // The mode changes only while the link is closed, so an open link keeps its transport.
    if (!FTransport || FTransport->Kind() != TransportKind())
        FTransport = MakeTransport(TransportKind(), *this);
    return *FTransport;
}

bool TCOMPort::Fail(TLinkFailure Failure) {
    FFailure = std::move(Failure);
    return false;
}

bool TCOMPort::Open() {
    FFailure = {};
    if (FActive)
        return true;
    ReadSettings();
    FActive = Transport().Open();
    const bool Result = FActive;
    // An empty name is only reported; the result of opening stands.
    if (Name.empty())
        ShowMessage("Interner Fehler ! COMPort hat keinen Namen");
    return Result;
}

void TCOMPort::Close() {
    if (!FActive)
        return;
    FTransport->Close();
    // Cleared last: the serial transport's Close calls Purge on this port, which does nothing once
    // FActive is false.
    FActive = false;
}

void TCOMPort::SetActive(bool Value) {
    if (Value)
        (void)Open();
    else
        Close();
}

// The link is closed first and stays closed when there is no dialog or it is cancelled.
bool TCOMPort::Configure() {
    FFailure = {};
    Close();
    ReadSettings();
    const TPortDialog Show = PortDialog(Transport().Kind());
    if (!Show)
        return Fail({TLinkCause::NoDialog, "Configure", 0, {}});
    if (Show(*this) != mrOk)
        return Fail({TLinkCause::Cancelled, "Configure", 0, {}});
    return Open();
}

bool TCOMPort::Send(uint16_t Count) {
    FFailure = {};
    if (!FActive)
        return Fail({TLinkCause::NotOpen, "Send", 0, {}});
    if (Sending)
        return Fail({TLinkCause::Nested, "Send", 0, {}});
    if (Count > PortBufferSize)
        return Fail({TLinkCause::TooLong, "Send", 0, {}});
    // With UsePM the serial transport pumps messages while it drains, so a handler may call Send
    // again; this flag turns that call away.
    Sending = true;
    const bool Result = FTransport->Send(Count);
    Sending = false;
    return Result;
}

uint16_t TCOMPort::Receive(uint16_t Count) {
    TimedOut = false;
    FFailure = {};
    if (Receiving) {
        Fail({TLinkCause::Nested, "Receive", 0, {}});
        return 0;
    }
    if (!FActive) {
        Fail({TLinkCause::NotOpen, "Receive", 0, {}});
        return 0;
    }
    Receiving = true;
    // Unlike Send, an excessive length is cut, not refused: 3000 becomes 2048.
    const uint16_t N = Count <= PortBufferSize ? Count : PortBufferSize;
    const uint16_t Result = FTransport->Receive(N);
    Receiving = false;
    return Result;
}

void TCOMPort::Purge(uint8_t Fill) {
    if (!FActive)
        return;
    FTransport->Purge();
    // Filled after the transport's purge, which may read discarded input into RxBuffer.
    std::memset(TxBuffer, Fill, sizeof TxBuffer);
    std::memset(RxBuffer, Fill, sizeof RxBuffer);
}

// A real change leaves the link closed until the next Open; setting the same mode leaves it
// untouched.
void TCOMPort::SetUDPMode(bool Value) {
    ReadSettings();
    if (Value == FUDPMode)
        return;
    Close();
    FUDPMode = Value;
    WriteSettings();
}

bool TCOMPort::GetUDPMode() {
    ReadSettings();
    return FUDPMode;
}

} // namespace vexo
