#include "dialogs/DUDP.h"

#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "settings/InfFiles.h"
#include "ui_DUDP.h"

namespace vexo {
TDlgUDP::TDlgUDP(TComponent* AOwner) : TFormDialog(AOwner), FUi(std::make_unique<Ui::DlgUDP>()) {
    FUi->setupUi(this);
    Name = "DlgUDP";
    Edit1 = FUi->Edit1;
    Label1 = FUi->Label1;
    Edit2 = FUi->Edit2;
    Label2 = FUi->Label2;
    Button1 = FUi->Button1;
    Bevel1 = FUi->Bevel1;
    // Designer keeps fonts in points; the dialog's font is given in pixels.
    setFont(FormFont("MS Sans Serif", 11));
    setFixedSize(266, 138);
    // Labels size themselves to their text, whichever font stands in for the dialog's here.
    Label1->adjustSize();
    Label2->adjustSize();
    KeepSingleLine(Edit1);
    KeepSingleLine(Edit2);
    EscapeCancels = false; // the dialog has no cancel button: only the close box leaves without OK
    BindButton(
        Button1, [this] { Button1Click(); }, mrOk);
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

TDlgUDP::~TDlgUDP() = default;

void TDlgUDP::SetLanguage(uint8_t Language) {
    switch (Language) {
    case 1:
        setWindowTitle("UDP Einstellungen");
        Label1->setText("IP-Adresse");
        break;
    case 2:
    case 3:
        setWindowTitle("UDP settings");
        Label1->setText("IP-Address");
        break;
    default:
        break; // the form description's (German) texts stay
    }
    Label1->adjustSize();
}

void TDlgUDP::FormShow(TComponent*) {
    SetLanguage(COMPort->Language);
    Edit1->setText(QString::fromStdString(COMPort->IPAddress));
    Edit2->setText(QString::number(COMPort->UDPPort));
}

void TDlgUDP::Button1Click() {
    COMPort->IPAddress = Edit1->text().toStdString();
    // A typed port that does not convert gives the one a first run stores.
    const int32_t Port = InfStrToInt(Edit2->text().toStdString()).value_or(DefaultUDPPort);
    COMPort->UDPPort = static_cast<uint16_t>(Port); // low 16 bits: -1 gives 65535, 65536 gives 0
    COMPort->WriteSettings();
}

} // namespace vexo
