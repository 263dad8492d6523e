#include "dialogs/PortDialogs.h"

#include "dialogs/DCOMPort.h"
#include "dialogs/DUDP.h"
#include "port/KCOMPort.h"

namespace vexo {
namespace {

// Each dialog is made for one showing and freed at once.
template <class TDialog> TModalResult ShowDialog(TCOMPort& Port) {
    TDialog Dialog(nullptr);
    Dialog.COMPort = &Port;
    return Dialog.ShowModal();
}

} // namespace

void InstallPortDialogs() {
    SetPortDialog(TTransportKind::UDP, ShowDialog<TDlgUDP>);
    SetPortDialog(TTransportKind::Serial, ShowDialog<TDlgCOMPort>);
}

} // namespace vexo
