#include "app/Main.h"

#include "placement/KSavePos.h"
#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "protocol/BoardProtocol.h"
#include "settings/Util.h"
#include "ui_Main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <algorithm>

namespace vexo {

TMainForm::TMainForm(TComponent* AOwner) : TFormWindow(AOwner), FUi(std::make_unique<Ui::MainForm>()) {
    // The form's own properties first, its OnShow among them; then its children in order.
    Name = "MainForm";
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
    FUi->setupUi(this);
    // Designer keeps fonts in points; the window's font is given in pixels.
    setFont(FormFont("Tahoma", 13));
    Label1 = FUi->Label1;
    Label2 = FUi->Label2;
    Label3 = FUi->Label3;
    Label4 = FUi->Label4;
    Label5 = FUi->Label5;
    Label6 = FUi->Label6;
    Label7 = FUi->Label7;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    Edit1 = FUi->Edit1;
    Edit2 = FUi->Edit2;
    Edit3 = FUi->Edit3;
    Edit4 = FUi->Edit4;
    TrackBar1 = FUi->TrackBar1;
    TrackBar2 = FUi->TrackBar2;
    Edit5 = FUi->Edit5;
    // Labels size themselves to their text, whichever font stands in for Tahoma here.
    for (QLabel* L : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
        L->adjustSize();
    for (QLineEdit* E : {Edit1, Edit2, Edit3, Edit4, Edit5})
        KeepSingleLine(E);
    FSliderRightMargin = width() - TrackBar1->geometry().right() - 1;

    SavePos1 = new TSavePos(this);
    COMPort1 = new TCOMPort(this);
    COMPort1->Name = ToolPortName;
    Guarded([this] { COMPort1->SetUDPMode(true); });

    QObject::connect(Button1, &QPushButton::clicked, this,
                     [this] { Guarded([this] { Button1Click(this); }); });
    QObject::connect(Button2, &QPushButton::clicked, this,
                     [this] { Guarded([this] { Button2Click(this); }); });
    for (QSlider* S : {TrackBar1, TrackBar2}) {
        auto Change = [this] { Guarded([this] { TrackBar1Change(this); }); };
        QObject::connect(S, &QSlider::valueChanged, this, Change);
        // The end of a drag notifies again, also when the thumb came back where it was.
        QObject::connect(S, &QSlider::sliderReleased, this, Change);
    }
    Guarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm() = default;

void TMainForm::resizeEvent(QResizeEvent* Event) {
    // The sliders are anchored left, top and right: they grow and shrink with the window.
    for (QSlider* S : {TrackBar1, TrackBar2}) {
        QRect G = S->geometry();
        G.setRight(Event->size().width() - FSliderRightMargin - 1);
        S->setGeometry(G);
    }
    TFormWindow::resizeEvent(Event);
}

void TMainForm::FormCreate(TComponent*) {
    COMPort1->Language = 2;
    for (QLineEdit* E : {Edit1, Edit2, Edit3, Edit4, Edit5})
        E->setText("");
}

void TMainForm::FormShow(TComponent*) {
    if (!COMPort1->Open())
        Edit5->setText("Open error!");
}

void TMainForm::Button1Click(TComponent*) {
    if (!COMPort1->Configure())
        Edit5->setText("Open error!");
}

void TMainForm::Button2Click(TComponent*) {
    Edit5->setText("");
    COMPort1->TxBuffer[0] = cmdGetADCs;
    (void)COMPort1->Send(GetADCsLength);
    const uint16_t Count = COMPort1->Receive(ReplyLimit);
    if (const auto Values = DecodeADCReply({COMPort1->RxBuffer, Count})) {
        QLineEdit* const Boxes[ADCChannels] = {Edit1, Edit2, Edit3, Edit4};
        for (size_t I = 0; I < ADCChannels; ++I)
            Boxes[I]->setText(QString::number((*Values)[I]));
    } else {
        Edit5->setText(COMPort1->TimedOut ? "Timeout" : "Error");
    }
}

void TMainForm::TrackBar1Change(TComponent*) {
    Edit5->setText("");
    const auto Pwm1 = static_cast<uint16_t>(TrackBar1->value());
    const auto Pwm2 = static_cast<uint16_t>(TrackBar2->value());
    const TSetPWMFrame Frame = EncodeSetPWM(Pwm1, Pwm2);
    std::copy(Frame.begin(), Frame.end(), COMPort1->TxBuffer);
    (void)COMPort1->Send(SetPWMLength);
    Delay(PWMGapMs);
}

} // namespace vexo
