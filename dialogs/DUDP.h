#pragma once
// TDlgUDP: the modal dialog that edits a port's UDP peer (address and port number).
#include "forms/Controls.h"

#include <cstdint>

namespace vexo {

class TCOMPort;

class TDlgUDP : public TFormDialog {
public:
    explicit TDlgUDP(TComponent* AOwner);

    TEdit* Edit1;
    TLabel* Label1;
    TEdit* Edit2;
    TLabel* Label2;
    TButton* Button1;
    TBevel* Bevel1;
    TCOMPort* COMPort = nullptr; // set by the creator before showing; not owned

    void FormShow(TComponent* Sender);
    void Button1Click();
    void SetLanguage(uint8_t Language);
};

// The dialog as the form designer laid it out.
const TFormDescription& DlgUDPDescription();

} // namespace vexo
