#pragma once
// TDlgCOMPort: the modal dialog that edits a port's serial settings (port name, rate, parity
// and stop bits).
#include "platform/forms/Forms.h"
#include "platform/forms/RadioGroup.h"

#include <memory>
#include <string>

namespace Ui {
class DlgCOMPort;
}
class QComboBox;
class QFrame;
class QPushButton;

namespace vexo {

class TCOMPort;

class TDlgCOMPort : public TFormDialog {
public:
    // SysfsRoot is where the present serial ports are looked up (tests give a fixture).
    explicit TDlgCOMPort(TComponent* AOwner, std::string SysfsRoot = "/sys/class/tty");
    ~TDlgCOMPort() override;

    QComboBox* ComboBox1;
    TRadioGroup RadioGroup1;
    QFrame* Bevel1;
    QPushButton* Button1;
    QPushButton* Button2;
    TRadioGroup RadioGroup2;
    TRadioGroup RadioGroup3;
    TCOMPort* COMPort = nullptr; // set by the creator before showing; not owned

    void FormShow(TComponent* Sender);
    void Button1Click();
    void SetLanguage(uint8_t Language);

private:
    std::unique_ptr<Ui::DlgCOMPort> FUi;
    std::string FSysfsRoot;
};

} // namespace vexo
