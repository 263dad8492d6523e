// The serial dialog on its own, as the port's Configure shows it (vexo-test's port is always
// in UDP mode, so the window never does): for the Wine test, which drives it through the X
// server and reads what it gives here.
//   serial_dialog.exe LANGUAGE
// Prints the modal result and what the port then holds; the settings file is the one the
// prefix's AppData names.
#include "dialogs/DCOMPort.h"
#include "forms/Controls.h"
#include "port/KCOMPort.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    vexo::TApplication Application(argc, argv);
    Application.SetTitle("Vexo Test");
    vexo::TCOMPort Port(nullptr);
    Port.Name = "COMPort1";
    Port.Language = static_cast<uint8_t>(std::atoi(argv[1]));
    Port.PortName = "COM7";
    Port.BaudIndex = 5;
    Port.ParityIndex = 0;
    Port.StopBitsIndex = 0;
    vexo::TDlgCOMPort Dialog(nullptr);
    Dialog.COMPort = &Port;
    const vexo::TModalResult Result = Dialog.ShowModal();
    std::printf("result=%d port=%s baud=%u parity=%u stop=%u\n", static_cast<int>(Result),
                Port.PortName.c_str(), Port.BaudIndex, Port.ParityIndex, Port.StopBitsIndex);
    return 0;
}
