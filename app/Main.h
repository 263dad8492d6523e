#pragma once
// The tool's main window: reads the four ADCs, sets the two PWM outputs, edits the link.
#include "forms/Controls.h"

namespace vexo {

class TCOMPort;
class TSavePos;

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* AOwner);

    TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    TButton *Button1, *Button2;
    TEdit *Edit1, *Edit2, *Edit3, *Edit4;
    TTrackBar *TrackBar1, *TrackBar2;
    TEdit* Edit5;
    TSavePos* SavePos1;
    TCOMPort* COMPort1;

    void FormCreate(TComponent* Sender);
    void FormShow(TComponent* Sender);
    void Button1Click(TComponent* Sender);
    void Button2Click(TComponent* Sender);
    void TrackBar1Change(TComponent* Sender);
};

// The window as the form designer laid it out.
const TFormDescription& MainFormDescription();

} // namespace vexo
