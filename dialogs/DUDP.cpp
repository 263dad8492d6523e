/*
 * Describes the UDP settings dialog and carries the peer's address and port number between two
 * edit fields and a TCOMPort. Showing the form fills the fields from COMPort; OK reads them back,
 * turns the port text into a number and has the port store its settings. COMPort must be set
 * between construction and showing, since both handlers use it unchecked.
 */
#include "dialogs/DUDP.h"

#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "settings/InfFiles.h"

#include <string>

namespace vexo {

// One description shared by all dialogs of this class, built on first use. The texts of the two
// edit fields are only starting values, which FormShow replaces.
const TFormDescription& DlgUDPDescription() {
    static const TFormDescription Description{
        .Name = "DlgUDP",
        .Caption = "UDP Einstellungen",
        .Left = 1107,
        .Top = 617,
        .ClientWidth = 266,
        .ClientHeight = 138,
        .BorderStyle = bsDialog,
        .FontName = "MS Sans Serif",
        .FontHeight = 11,
        .Controls =
            {
                {.Kind = ckLabel,
                 .Name = "Label1",
                 .Caption = "IP-Adresse",
                 .Left = 16,
                 .Top = 16,
                 .Width = 51,
                 .Height = 13,
                 .AutoSize = true},
                {.Kind = ckLabel,
                 .Name = "Label2",
                 .Caption = "Port",
                 .Left = 144,
                 .Top = 16,
                 .Width = 19,
                 .Height = 13,
                 .AutoSize = true},
                {.Kind = ckBevel,
                 .Name = "Bevel1",
                 .Left = 1,
                 .Top = 80,
                 .Width = 264,
                 .Height = 17,
                 .Shape = bsTopLine},
                {.Kind = ckEdit,
                 .Name = "Edit1",
                 .Text = "0.0.0.0",
                 .Left = 16,
                 .Top = 32,
                 .Width = 105,
                 .Height = 21,
                 .TabOrder = 0},
                {.Kind = ckEdit,
                 .Name = "Edit2",
                 .Text = "0",
                 .Left = 144,
                 .Top = 32,
                 .Width = 105,
                 .Height = 21,
                 .TabOrder = 1},
                // No button cancels: only the close box leaves without OK, and Esc does nothing.
                {.Kind = ckButton,
                 .Name = "Button1",
                 .Caption = "&Ok",
                 .Left = 88,
                 .Top = 96,
                 .Width = 89,
                 .Height = 25,
                 .TabOrder = 2,
                 .ModalResult = mrOk,
                 .Default = true},
            },
    };
    return Description;
}

TDlgUDP::TDlgUDP(TComponent* AOwner) : TFormDialog(AOwner, DlgUDPDescription()) {
    // Each lookup relies on the name and kind given in the description, so a control renamed there
    // must be renamed here too.
    Edit1 = Control<TEdit>("Edit1");
    Label1 = Control<TLabel>("Label1");
    Edit2 = Control<TEdit>("Edit2");
    Label2 = Control<TLabel>("Label2");
    Button1 = Control<TButton>("Button1");
    Bevel1 = Control<TBevel>("Bevel1");
    Button1->OnClick = [this](TComponent*) { Button1Click(); };
    // Filling waits for the showing because the creator sets COMPort only after this constructor
    // has returned.
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

// Languages 2 and 3 share the English texts. The "Port" label and the OK button read the same in
// each language, so they are not set here.
void TDlgUDP::SetLanguage(uint8_t Language) {
    switch (Language) {
    case 1:
        SetCaption("UDP Einstellungen");
        Label1->SetCaption("IP-Adresse");
        break;
    case 2:
    case 3:
        SetCaption("UDP settings");
        Label1->SetCaption("IP-Address");
        break;
    default:
        break; // the form description's (German) texts stay
    }
}

// The number is shown in plain decimal, from 0 to 65535, a form that Button1Click can convert
// back.
void TDlgUDP::FormShow(TComponent*) {
    SetLanguage(COMPort->Language);
    Edit1->SetText(COMPort->IPAddress);
    Edit2->SetText(std::to_string(COMPort->UDPPort));
}

// Runs only for OK; closing the dialog by its box leaves COMPort as it was. The address is copied
// as typed, and only the port number is converted.
void TDlgUDP::Button1Click() {
    COMPort->IPAddress = Edit1->Text();
    // A typed port that does not convert gives the one a first run stores.
    const int32_t Port = InfStrToInt(Edit2->Text()).value_or(DefaultUDPPort);
    COMPort->UDPPort = static_cast<uint16_t>(Port); // low 16 bits: -1 gives 65535, 65536 gives 0
    // Both fields are set before this call, so the address and the port number are stored
    // together.
    COMPort->WriteSettings();
}

} // namespace vexo
