#pragma once
// TDlgCOMPort: the modal dialog that edits a port's serial settings (port name, rate, parity
// and stop bits).
#include "forms/Controls.h"

#include <cstdint>
#include <string>

namespace vexo {

class TCOMPort;

class TDlgCOMPort : public TFormDialog {
public:
    // SysfsRoot is where the present serial ports are looked up (tests give a fixture).
    explicit TDlgCOMPort(TComponent* AOwner, std::string SysfsRoot = "/sys/class/tty");

    TComboBox* ComboBox1;
    TRadioGroup* RadioGroup1;
    TBevel* Bevel1;
    TButton* Button1;
    TButton* Button2;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup3;
    TCOMPort* COMPort = nullptr; // set by the creator before showing; not owned

    void FormShow(TComponent* Sender);
    void Button1Click();
    void SetLanguage(uint8_t Language);

private:
    std::string FSysfsRoot;
};

// The dialog as the form designer laid it out.
const TFormDescription& DlgCOMPortDescription();

} // namespace vexo
