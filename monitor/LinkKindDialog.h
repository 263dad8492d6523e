#pragma once
// The question Link… asks before the port's own dialog: is the board on the network (UDP) or on
// a serial line? So that a serial user does not have to edit the settings file to leave UDP.
#include "forms/Controls.h"
#include "port/Transport.h"

#include <optional>

namespace vexo {

class TDlgLinkKind : public TFormDialog {
public:
    explicit TDlgLinkKind(TComponent* AOwner);

    // Item 0: UDP, item 1: serial.
    TRadioGroup* KindGroup;
    TButton *OkButton, *CancelButton;

    TTransportKind Kind() const;
    void SetKind(TTransportKind Kind);
};

// The dialog as laid out.
const TFormDescription& DlgLinkKindDescription();

// Shows the dialog over Owner with Current chosen; the kind chosen, or nothing when cancelled.
std::optional<TTransportKind> AskLinkKindDialog(TForm* Owner, TTransportKind Current);

} // namespace vexo
