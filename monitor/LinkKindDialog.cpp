/*
 * Lays out and runs a small modal dialog that asks for one of two transport kinds. A fixed
 * description holds the controls, the form looks them up by name, and Kind and SetKind translate
 * between the radio group's item index and the transport kind. AskLinkKindDialog ties these
 * together: preset, show, read back.
 */
#include "monitor/LinkKindDialog.h"

namespace vexo {

// Built at the first call and kept, so the reference stays valid for later forms.
const TFormDescription& DlgLinkKindDescription() {
    // In the monitor's font; Enter takes the kind chosen, Esc and the close box cancel.
    static const TFormDescription Description{
        .Name = "LinkKindDialog",
        .Caption = "Link",
        .ClientWidth = 244,
        .ClientHeight = 132,
        .BorderStyle = bsDialog,
        .FontName = "Tahoma",
        .FontHeight = 13,
        .Controls =
            {
                {.Kind = ckRadioGroup,
                 .Name = "KindGroup",
                 .Caption = "How is the board connected?",
                 .Left = 12,
                 .Top = 8,
                 .Width = 220,
                 .Height = 76,
                 .TabOrder = 0,
                 .Items = {"&UDP (network)", "&Serial line"},
                 .ItemIndex = 0},
                {.Kind = ckButton,
                 .Name = "OkButton",
                 .Caption = "OK",
                 .Left = 52,
                 .Top = 96,
                 .Width = 86,
                 .Height = 25,
                 .TabOrder = 1,
                 .ModalResult = mrOk,
                 .Default = true},
                {.Kind = ckButton,
                 .Name = "CancelButton",
                 .Caption = "Cancel",
                 .Left = 146,
                 .Top = 96,
                 .Width = 86,
                 .Height = 25,
                 .TabOrder = 2,
                 .ModalResult = mrCancel,
                 .Cancel = true},
            },
    };
    return Description;
}

TDlgLinkKind::TDlgLinkKind(TComponent* AOwner) : TFormDialog(AOwner, DlgLinkKindDescription()) {
    // These names must match those in the description above.
    KindGroup = Control<TRadioGroup>("KindGroup");
    OkButton = Control<TButton>("OkButton");
    CancelButton = Control<TButton>("CancelButton");
}

TTransportKind TDlgLinkKind::Kind() const {
    // Any index but 1 counts as UDP, so a group with no item chosen does too.
    return KindGroup->ItemIndex() == 1 ? TTransportKind::Serial : TTransportKind::UDP;
}

void TDlgLinkKind::SetKind(TTransportKind Kind) {
    KindGroup->SetItemIndex(Kind == TTransportKind::Serial ? 1 : 0);
}

std::optional<TTransportKind> AskLinkKindDialog(TForm* Owner, TTransportKind Current) {
    TDlgLinkKind Dialog(Owner);
    Dialog.SetKind(Current);
    // Any result but mrOk drops the choice, even if another item was picked.
    if (Dialog.ShowModal() != mrOk)
        return std::nullopt;
    return Dialog.Kind();
}

} // namespace vexo
