/*
 * Builds the tool's window from a static form description and joins its controls to one TCOMPort.
 * The constructor looks the controls up by name, makes the port, attaches the handlers and ends
 * with FormCreate, which blanks the edit boxes; FormShow then opens the port. After that a "Get
 * ADCs" click or a slider move clears the status box Edit5, fills the port's TxBuffer and calls
 * Send with the frame's length. Only the ADC request goes on to wait for a reply, which it decodes
 * from RxBuffer.
 */
#include "app/Main.h"

#include "placement/KSavePos.h"
#include "port/KCOMPort.h"
#include "port/LinkFacts.h"
#include "protocol/BoardProtocol.h"
#include "settings/Util.h"

#include <algorithm>
#include <string>

namespace vexo {

namespace {
TControlDescription Label(const char* Name, const char* Caption, int Left, int Top, int Width) {
    return {.Kind = ckLabel,
            .Name = Name,
            .Caption = Caption,
            .Left = Left,
            .Top = Top,
            .Width = Width,
            .Height = 16,
            .AutoSize = true};
}
TControlDescription Button(const char* Name, const char* Caption, int Top, int TabOrder) {
    return {.Kind = ckButton,
            .Name = Name,
            .Caption = Caption,
            .Left = 16,
            .Top = Top,
            .Width = 105,
            .Height = 25,
            .TabOrder = TabOrder};
}
// Text starts as the control's own name, so a box holds "Edit1" or the like until FormCreate
// clears it; a new box needs a place in that loop too.
TControlDescription Edit(const char* Name, int Left, int Top, int Width, int TabOrder) {
    return {.Kind = ckEdit,
            .Name = Name,
            .Text = Name,
            .Left = Left,
            .Top = Top,
            .Width = Width,
            .Height = 24,
            .TabOrder = TabOrder};
}
// The right edge lies at 144 + 569 = 713 of the 730 client width; akLeft with akRight keeps the
// 17-pixel margin by stretching the bar with the window.
TControlDescription TrackBar(const char* Name, int Top, int TabOrder) {
    return {.Kind = ckTrackBar,
            .Name = Name,
            .Left = 144,
            .Top = Top,
            .Width = 569,
            .Height = 45,
            .TabOrder = TabOrder,
            .Anchors = akLeft | akTop | akRight,
            .Min = 0,
            .Max = 1023,
            .Position = 500,
            .Frequency = 100,
            .LineSize = 10,
            .PageSize = 100,
            .TickMarks = tmBoth,
            .ThumbLength = 20};
}
} // namespace

// Built on the first call and kept for the program's life, so the returned reference stays valid.
const TFormDescription& MainFormDescription() {
    static const TFormDescription Description{
        .Name = "MainForm",
        .Caption = "MainForm",
        .Left = 1169,
        .Top = 643,
        .Width = 746,
        .Height = 379,
        .ClientWidth = 730,
        .ClientHeight = 340,
        .BorderStyle = bsSizeable,
        .FontName = "Tahoma",
        .FontHeight = 13,
        .Controls = {Label("Label1", "ADC1", 16, 112, 31), Label("Label2", "ADC2", 16, 168, 31),
                     Label("Label3", "ADC3", 16, 224, 31), Label("Label4", "ADC4", 16, 280, 31),
                     Label("Label5", "PWM1", 152, 104, 36), Label("Label6", "PWM2", 152, 184, 36),
                     Label("Label7", "Info", 152, 56, 22), Button("Button1", "Settings", 16, 0),
                     Button("Button2", "Get ADCs", 72, 1), Edit("Edit1", 16, 128, 105, 2),
                     Edit("Edit2", 16, 184, 105, 3), Edit("Edit3", 16, 240, 105, 4),
                     Edit("Edit4", 16, 296, 105, 5), TrackBar("TrackBar1", 128, 6),
                     TrackBar("TrackBar2", 200, 7), Edit("Edit5", 152, 72, 121, 8)},
    };
    return Description;
}

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner, MainFormDescription()) {
    // The form's own properties first, its OnShow among them; then its children in order.
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
    // These strings must match the names in MainFormDescription, and each type must fit the kind
    // of control described there.
    Label1 = Control<TLabel>("Label1");
    Label2 = Control<TLabel>("Label2");
    Label3 = Control<TLabel>("Label3");
    Label4 = Control<TLabel>("Label4");
    Label5 = Control<TLabel>("Label5");
    Label6 = Control<TLabel>("Label6");
    Label7 = Control<TLabel>("Label7");
    Button1 = Control<TButton>("Button1");
    Button2 = Control<TButton>("Button2");
    Edit1 = Control<TEdit>("Edit1");
    Edit2 = Control<TEdit>("Edit2");
    Edit3 = Control<TEdit>("Edit3");
    Edit4 = Control<TEdit>("Edit4");
    TrackBar1 = Control<TTrackBar>("TrackBar1");
    TrackBar2 = Control<TTrackBar>("TrackBar2");
    Edit5 = Control<TEdit>("Edit5");

    SavePos1 = new TSavePos(this);
    COMPort1 = new TCOMPort(this);
    COMPort1->Name = ToolPortName;
    Guarded([this] { COMPort1->SetUDPMode(true); });

    Button1->OnClick = [this](TComponent* Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TComponent* Sender) { Button2Click(Sender); };
    TrackBar1->OnChange = [this](TComponent* Sender) { TrackBar1Change(Sender); };
    // Has to follow the assignment above, or TrackBar2 would take over an empty handler. One
    // handler serves both sliders because each frame carries both outputs.
    TrackBar2->OnChange = TrackBar1->OnChange;
    Guarded([this] { FormCreate(this); });
}

void TMainForm::FormCreate(TComponent*) {
    COMPort1->Language = 2;
    for (TEdit* E : {Edit1, Edit2, Edit3, Edit4, Edit5})
        E->SetText("");
}

void TMainForm::FormShow(TComponent*) {
    if (!COMPort1->Open())
        Edit5->SetText("Open error!");
}

void TMainForm::Button1Click(TComponent*) {
    if (!COMPort1->Configure())
        Edit5->SetText("Open error!");
}

// Send's result is dropped: the outcome is judged by what Receive brings. When the reply does not
// decode, the four boxes keep their earlier readings and only Edit5 changes.
void TMainForm::Button2Click(TComponent*) {
    Edit5->SetText("");
    COMPort1->TxBuffer[0] = cmdGetADCs;
    (void)COMPort1->Send(GetADCsLength);
    const uint16_t Count = COMPort1->Receive(ReplyLimit);
    if (const auto Values = DecodeADCReply({COMPort1->RxBuffer, Count})) {
        // Listed in channel order, so value 0 lands in Edit1, under the ADC1 label.
        TEdit* const Boxes[ADCChannels] = {Edit1, Edit2, Edit3, Edit4};
        for (size_t I = 0; I < ADCChannels; ++I)
            Boxes[I]->SetText(std::to_string((*Values)[I]));
    } else {
        Edit5->SetText(COMPort1->TimedOut ? "Timeout" : "Error");
    }
}

void TMainForm::TrackBar1Change(TComponent*) {
    Edit5->SetText("");
    const auto Pwm1 = static_cast<uint16_t>(TrackBar1->Position());
    const auto Pwm2 = static_cast<uint16_t>(TrackBar2->Position());
    // With TrackBar1 moved to 512 and TrackBar2 still at 500, the frame sets 512 and 500: the
    // slider at rest is sent again.
    const TSetPWMFrame Frame = EncodeSetPWM(Pwm1, Pwm2);
    std::copy(Frame.begin(), Frame.end(), COMPort1->TxBuffer);
    (void)COMPort1->Send(SetPWMLength);
    // Holds the handler for PWMGapMs after the frame, since no reply is awaited that could space
    // out the frames of a dragged slider.
    Delay(PWMGapMs);
}

} // namespace vexo
