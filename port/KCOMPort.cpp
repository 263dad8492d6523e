#include "KCOMPort.h"

#include "platform/Messages.h"
#include "settings/Util.h"

#include <cstring>

namespace vexo {
namespace {
TPortDialog UDPDialogShower = nullptr;
TPortDialog SerialDialogShower = nullptr;
constexpr int ModalOK = 1;
constexpr int ModalCancel = 2;
} // namespace

void SetPortDialogs(TPortDialog UDPDialog, TPortDialog SerialDialog) {
    UDPDialogShower = UDPDialog;
    SerialDialogShower = SerialDialog;
}

TCOMPort::TCOMPort(TComponent* AOwner)
    : TComponent(AOwner), Language(1), IniFileName(GetIniFileName()), SettingsLoaded(false), Sending(false),
      Receiving(false), FActive(false), OnlyCOMPortSelectable(false), Dcb{}, ComStat{},
      ComHandle(InvalidHandle), TimeOut(200), ShortTimeOut(50), UsePM(false), FUDPMode(false),
      Socket(-1), RemoteAddr{}, ModAddr(1), ModProtocoll(mpRTU), ModByteOrder(boBigEndian), ModErrorRepeat(3),
      BaudIndex(0), ParityIndex(2), StopBitsIndex(0), UDPPort(0), TimedOut(false) {
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    std::memset(TxBuffer, 0, sizeof TxBuffer);
}

TCOMPort::~TCOMPort() {
    Close();
}

bool TCOMPort::Open() {
    if (FActive)
        return true;
    ReadSettings();
    if (FUDPMode)
        OpenUDP();
    else
        OpenSerial();
    const bool Result = FActive;
    if (Name.empty())
        ShowMessage("Interner Fehler ! COMPort hat keinen Namen");
    return Result;
}

void TCOMPort::Close() {
    if (!FActive)
        return;
    if (FUDPMode)
        CloseUDP();
    else
        CloseSerial();
}

void TCOMPort::SetActive(bool Value) {
    if (Value)
        (void)Open();
    else
        Close();
}

bool TCOMPort::Configure() {
    Close();
    ReadSettings();
    const TPortDialog Show = FUDPMode ? UDPDialogShower : SerialDialogShower;
    const int ModalResult = Show ? Show(*this) : ModalCancel;
    return ModalResult == ModalOK ? Open() : false;
}

bool TCOMPort::Send(uint16_t Count) {
    if (!FActive || Sending || Count > PortBufferSize)
        return false;
    Sending = true;
    const bool Result = FUDPMode ? SendUDP(Count) : SendSerial(Count);
    Sending = false;
    return Result;
}

uint16_t TCOMPort::Receive(uint16_t Count) {
    TimedOut = false;
    if (Receiving || !FActive)
        return 0;
    Receiving = true;
    const uint16_t N = Count <= PortBufferSize ? Count : PortBufferSize;
    const uint16_t Result = FUDPMode ? ReceiveUDP(N) : ReceiveSerial(N);
    Receiving = false;
    return Result;
}

void TCOMPort::Purge(uint8_t Fill) {
    if (!FActive)
        return;
    if (FUDPMode)
        PurgeUDP();
    else
        PurgeSerial();
    std::memset(TxBuffer, Fill, sizeof TxBuffer);
    std::memset(RxBuffer, Fill, sizeof RxBuffer);
}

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
