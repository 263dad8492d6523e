/*
 * Describes the serial settings dialog and carries values between its controls and a TCOMPort. The
 * constructor makes the controls from the description and hooks up two handlers: showing the form
 * fills the controls from COMPort, and OK copies them back and stores them. Both handlers use
 * COMPort without a check, so it must be set before the dialog is shown. Rate, parity and stop
 * bits travel as item indexes, so the order of the items in the description fixes what a stored
 * number means.
 */
#include "dialogs/DCOMPort.h"

#include "platform/SerialPorts.h"
#include "port/KCOMPort.h"

#include <algorithm>

namespace vexo {

namespace {
// The three groups share kind and width; the rest is given per group. An ItemIndex of -1 starts
// with no item chosen, as for the rates until FormShow sets one.
TControlDescription RadioGroup(const char* Name, const char* Caption, int Left, int Top, int Height,
                               int TabOrder, std::vector<std::string> Items, int ItemIndex) {
    return {.Kind = ckRadioGroup,
            .Name = Name,
            .Caption = Caption,
            .Left = Left,
            .Top = Top,
            .Width = 105,
            .Height = Height,
            .TabOrder = TabOrder,
            .Items = std::move(Items),
            .ItemIndex = ItemIndex};
}
} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for each
// dialog made from it.
const TFormDescription& DlgCOMPortDescription() {
    static const TFormDescription Description{
        .Name = "DlgCOMPort",
        .Caption = "Einstellungen serielle Schnittstelle",
        .Left = 1271,
        .Top = 162,
        .ClientWidth = 411,
        .ClientHeight = 324,
        .BorderStyle = bsDialog,
        .FontName = "MS Sans Serif",
        .FontHeight = 11,
        .Controls =
            {
                {.Kind = ckBevel,
                 .Name = "Bevel1",
                 .Left = 0,
                 .Top = 264,
                 .Width = 409,
                 .Height = 17,
                 .Shape = bsTopLine},
                {.Kind = ckComboBox,
                 .Name = "ComboBox1",
                 .Text = "COM1",
                 .Left = 16,
                 .Top = 24,
                 .Width = 129,
                 .Height = 21,
                 .TabOrder = 3,
                 .Items = {"COM1"}},
                // The port's rates (port/LinkFacts.h), each with its access key: on the first
                // digit but for "120&0" and "1&9200".
                RadioGroup(
                    "RadioGroup1", "Baudrate", 160, 16, 233, 0,
                    {"&600", "120&0", "&2400", "&4800", "&9600", "1&9200", "&38400", "&57600", "&115200"},
                    -1),
                {.Kind = ckButton,
                 .Name = "Button1",
                 .Caption = "&Ok",
                 .Left = 160,
                 .Top = 280,
                 .Width = 105,
                 .Height = 25,
                 .TabOrder = 4,
                 .ModalResult = mrOk,
                 .Default = true},
                {.Kind = ckButton,
                 .Name = "Button2",
                 .Caption = "&Abbruch",
                 .Left = 288,
                 .Top = 280,
                 .Width = 105,
                 .Height = 25,
                 .TabOrder = 5,
                 .ModalResult = mrCancel,
                 .Cancel = true},
                RadioGroup("RadioGroup2", "Parität", 280, 16, 97, 1,
                           {"Keine (N)", "Ungerade (O)", "Gerade (E)"}, 0),
                RadioGroup("RadioGroup3", "Stop-Bits", 280, 152, 97, 2,
                           {"1 Stop-Bit", "1.5 Stop-Bits", "2 Stop-Bits"}, 0),
            },
    };
    return Description;
}

TDlgCOMPort::TDlgCOMPort(TComponent* AOwner, std::string SysfsRoot)
    : TFormDialog(AOwner, DlgCOMPortDescription()), FSysfsRoot(std::move(SysfsRoot)) {
    // The names must match those in the description, and the type asked for must fit the control's
    // Kind; renaming a control means changing both places.
    ComboBox1 = Control<TComboBox>("ComboBox1");
    RadioGroup1 = Control<TRadioGroup>("RadioGroup1");
    Bevel1 = Control<TBevel>("Bevel1");
    Button1 = Control<TButton>("Button1");
    Button2 = Control<TButton>("Button2");
    RadioGroup2 = Control<TRadioGroup>("RadioGroup2");
    RadioGroup3 = Control<TRadioGroup>("RadioGroup3");
    // Only OK has a handler here. Cancel just carries its modal result, so leaving that way copies
    // nothing into COMPort.
    Button1->OnClick = [this](TComponent*) { Button1Click(); };
    // The controls are filled on showing and not here, because COMPort is still null during
    // construction.
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

void TDlgCOMPort::SetLanguage(uint8_t Language) {
    struct Texts {
        const char *Cancel, *Caption, *Parity, *None, *Odd, *Even;
    };
    // One row per language, in the order of the numbers 1 to 3, and each row in the order of the
    // fields of Texts. The captions for rate, stop bits and OK are not among them and stay as
    // described.
    static const Texts ByLanguage[] = {
        {"&Abbruch", "Einstellungen serielle Schnittstelle", "Parität", "Keine (N)", "Ungerade (O)",
         "Gerade (E)"},
        {"&Cancel", "Serial interface settings", "Parity", "None (N)", "Odd (O)", "Even (E)"},
        {"&Annulla", "Gestione UART", "Parità", "Non (N)", "Dispari (O)", "Pari (E)"},
    };
    // Keeps Language - 1 within the table's 0 to 2.
    if (Language < 1 || Language > 3)
        return; // the form description's (German) texts stay
    const Texts& T = ByLanguage[Language - 1];
    Button2->SetCaption(T.Cancel);
    SetCaption(T.Caption);
    RadioGroup2->SetCaption(T.Parity);
    // Only the wording changes, not the order: item 1 is odd parity in each language, so a stored
    // ParityIndex keeps its meaning.
    RadioGroup2->SetItemText(0, T.None);
    RadioGroup2->SetItemText(1, T.Odd);
    RadioGroup2->SetItemText(2, T.Even);
}

void TDlgCOMPort::FormShow(TComponent*) {
    SetLanguage(COMPort->Language);
    ComboBox1->SetItems(ListSerialPorts(FSysfsRoot));
    // An index beyond a group's last item selects the last item.
    RadioGroup1->SetItemIndex(std::min<int>(COMPort->BaudIndex, RadioGroup1->Count() - 1));
    // With three items, a stored 7 becomes min(7, 2) = 2, the last one.
    RadioGroup2->SetItemIndex(std::min<int>(COMPort->ParityIndex, RadioGroup2->Count() - 1));
    RadioGroup3->SetItemIndex(std::min<int>(COMPort->StopBitsIndex, RadioGroup3->Count() - 1));
    // Set after the list is filled, so the stored name is the last thing put into the box,
    // whatever filling the list did to its text.
    ComboBox1->SetText(COMPort->PortName);
    // The groups are disabled only after their indexes are set, because Button1Click reads them
    // back even when the user could not change them.
    if (COMPort->OnlyCOMPortSelectable) {
        RadioGroup1->SetEnabled(false);
        RadioGroup2->SetEnabled(false);
        RadioGroup3->SetEnabled(false);
    }
}

// The port name is taken as it stands in the box. The rates have nine items, so their index runs
// from 0 to 8 and fits the byte; "1&9200" is stored as 5.
void TDlgCOMPort::Button1Click() {
    COMPort->PortName = ComboBox1->Text();
    COMPort->BaudIndex = static_cast<uint8_t>(RadioGroup1->ItemIndex());
    COMPort->ParityIndex = static_cast<uint8_t>(RadioGroup2->ItemIndex());
    COMPort->StopBitsIndex = static_cast<uint8_t>(RadioGroup3->ItemIndex());
    // Comes last, so that all four values are in the port before it stores them.
    COMPort->WriteSettings();
}

} // namespace vexo
