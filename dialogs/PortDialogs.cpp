#include "PortDialogs.h"

#include "DCOMPort.h"
#include "DUDP.h"
#include "port/KCOMPort.h"

namespace vexo {
namespace {

// Each dialog is made for one showing and freed at once.
int ShowUDPDialog(TCOMPort& Port) {
    TDlgUDP Dialog(nullptr);
    Dialog.COMPort = &Port;
    return Dialog.ShowModal();
}

int ShowSerialDialog(TCOMPort& Port) {
    TDlgCOMPort Dialog(nullptr);
    Dialog.COMPort = &Port;
    return Dialog.ShowModal();
}

} // namespace

void InstallPortDialogs() {
    SetPortDialogs(ShowUDPDialog, ShowSerialDialog);
}

} // namespace vexo
