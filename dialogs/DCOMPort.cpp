#include "dialogs/DCOMPort.h"

#include "platform/SerialApi.h"
#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "ui_DCOMPort.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace vexo {
namespace {
// Where the access key sits in each rate's text: on the first digit but for "120&0" and "1&9200",
// as the dialog has always had them.
constexpr size_t RateKeyAt[] = {0, 3, 0, 0, 0, 1, 0, 0, 0};
static_assert(std::size(RateKeyAt) == std::size(BaudRates), "one access key for each rate");
} // namespace

TDlgCOMPort::TDlgCOMPort(TComponent* AOwner, std::string SysfsRoot)
    : TFormDialog(AOwner), FUi(std::make_unique<Ui::DlgCOMPort>()), FSysfsRoot(std::move(SysfsRoot)) {
    FUi->setupUi(this);
    Name = "DlgCOMPort";
    ComboBox1 = FUi->ComboBox1;
    RadioGroup1.Attach(FUi->RadioGroup1);
    Bevel1 = FUi->Bevel1;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    RadioGroup2.Attach(FUi->RadioGroup2);
    RadioGroup3.Attach(FUi->RadioGroup3);
    // The form holds one item for each rate; a test sees that the counts agree.
    const int Rates = std::min(RadioGroup1.Count(), static_cast<int>(std::size(BaudRates)));
    for (int I = 0; I < Rates; ++I) {
        std::string Text = std::to_string(BaudRates[static_cast<size_t>(I)]);
        Text.insert(RateKeyAt[static_cast<size_t>(I)], "&");
        RadioGroup1.SetItemText(I, QString::fromStdString(Text));
    }
    // Designer keeps fonts in points; the dialog's font is given in pixels.
    setFont(FormFont("MS Sans Serif", 11));
    setFixedSize(411, 324);
    KeepSingleLine(ComboBox1->lineEdit());
    PassDialogKeys(ComboBox1);
    BindButton(
        Button1, [this] { Button1Click(); }, mrOk);
    BindButton(Button2, nullptr, mrCancel); // also what Esc does
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
}

TDlgCOMPort::~TDlgCOMPort() = default;

void TDlgCOMPort::SetLanguage(uint8_t Language) {
    struct Texts {
        const char *Cancel, *Caption, *Parity, *None, *Odd, *Even;
    };
    static const Texts ByLanguage[] = {
        {"&Abbruch", "Einstellungen serielle Schnittstelle", "Parität", "Keine (N)", "Ungerade (O)",
         "Gerade (E)"},
        {"&Cancel", "Serial interface settings", "Parity", "None (N)", "Odd (O)", "Even (E)"},
        {"&Annulla", "Gestione UART", "Parità", "Non (N)", "Dispari (O)", "Pari (E)"},
    };
    if (Language < 1 || Language > 3)
        return; // the form description's (German) texts stay
    const Texts& T = ByLanguage[Language - 1];
    Button2->setText(QString::fromUtf8(T.Cancel));
    setWindowTitle(QString::fromUtf8(T.Caption));
    RadioGroup2.Box()->setTitle(QString::fromUtf8(T.Parity));
    RadioGroup2.SetItemText(0, QString::fromUtf8(T.None));
    RadioGroup2.SetItemText(1, QString::fromUtf8(T.Odd));
    RadioGroup2.SetItemText(2, QString::fromUtf8(T.Even));
}

void TDlgCOMPort::FormShow(TComponent*) {
    SetLanguage(COMPort->Language);
    ComboBox1->clear();
    ComboBox1->clearEditText();
    for (const std::string& Name : ListSerialPorts(FSysfsRoot))
        ComboBox1->addItem(QString::fromStdString(Name));
    // An index beyond a group's last item selects the last item.
    RadioGroup1.SetItemIndex(std::min<int>(COMPort->BaudIndex, RadioGroup1.Count() - 1));
    RadioGroup2.SetItemIndex(std::min<int>(COMPort->ParityIndex, RadioGroup2.Count() - 1));
    RadioGroup3.SetItemIndex(std::min<int>(COMPort->StopBitsIndex, RadioGroup3.Count() - 1));
    ComboBox1->setEditText(QString::fromStdString(COMPort->PortName));
    if (COMPort->OnlyCOMPortSelectable) {
        RadioGroup1.SetEnabled(false);
        RadioGroup2.SetEnabled(false);
        RadioGroup3.SetEnabled(false);
    }
}

void TDlgCOMPort::Button1Click() {
    COMPort->PortName = ComboBox1->currentText().toStdString();
    COMPort->BaudIndex = static_cast<uint8_t>(RadioGroup1.ItemIndex());
    COMPort->ParityIndex = static_cast<uint8_t>(RadioGroup2.ItemIndex());
    COMPort->StopBitsIndex = static_cast<uint8_t>(RadioGroup3.ItemIndex());
    COMPort->WriteSettings();
}

} // namespace vexo
