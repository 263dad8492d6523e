#pragma once
// The tool's main window: reads the four ADCs, sets the two PWM outputs, edits the link.
#include "platform/forms/Forms.h"

#include <memory>

namespace Ui {
class MainForm;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vexo {

class TCOMPort;
class TSavePos;

class TMainForm : public TFormWindow {
public:
    explicit TMainForm(TComponent* AOwner);
    ~TMainForm() override;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QPushButton *Button1, *Button2;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
    QSlider *TrackBar1, *TrackBar2;
    QLineEdit* Edit5;
    TSavePos* SavePos1;
    TCOMPort* COMPort1;

    void FormCreate(TComponent* Sender);
    void FormShow(TComponent* Sender);
    void Button1Click(TComponent* Sender);
    void Button2Click(TComponent* Sender);
    void TrackBar1Change(TComponent* Sender);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    std::unique_ptr<Ui::MainForm> FUi;
    int FSliderRightMargin; // pixels between the sliders and the right edge, kept on resize
};

} // namespace vexo
