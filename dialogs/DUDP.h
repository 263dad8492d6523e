#pragma once
// TDlgUDP: the modal dialog that edits a port's UDP peer (address and port number).
#include "platform/forms/Forms.h"

#include <memory>

namespace Ui {
class DlgUDP;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

namespace vexo {

class TCOMPort;

class TDlgUDP : public TFormDialog {
public:
    explicit TDlgUDP(TComponent* AOwner);
    ~TDlgUDP() override;

    QLineEdit* Edit1;
    QLabel* Label1;
    QLineEdit* Edit2;
    QLabel* Label2;
    QPushButton* Button1;
    QFrame* Bevel1;
    TCOMPort* COMPort = nullptr; // set by the creator before showing; not owned

    void FormShow(TComponent* Sender);
    void Button1Click();
    void SetLanguage(uint8_t Language);

private:
    std::unique_ptr<Ui::DlgUDP> FUi;
};

} // namespace vexo
