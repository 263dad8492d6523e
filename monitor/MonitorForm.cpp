#include "monitor/MonitorForm.h"

#include "client/Checks.h"
#include "client/RecordingReader.h"
#include "client/SettingsLint.h"
#include "monitor/LinkKindDialog.h"
#include "monitor/PWMStatusLabel.h"
#include "monitor/PlotTools.h"
#include "monitor/PollWorker.h"
#include "monitor/TracePlot.h"
#include "placement/KSavePos.h"
#include "platform/Messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace vexo {
namespace {
// Milliseconds between two updates of the figures beside the plot: as often as they can be read.
constexpr int RefreshMs = 250;
// Milliseconds between two additions to the plot: ten frames a second, a third of the CPU of 25.
constexpr int FrameMs = 100;
constexpr int FlushMs = 1000; // milliseconds between two flushes of a recording at most

// What a figure shows while there is none.
const std::string NoFigure = "\u2013";

// --- The layout --------------------------------------------------------------------------
//
// The numbers are for a client area of 1024 x 640 in the form's font (Tahoma, 13 pixels; a face
// of its widths where it is missing). Across the top the buttons, the right three with the
// right edge; below them the plot, which takes what the window grows by, and beside it the
// side panel of figures, which moves with the right edge; along the bottom the outputs, which
// grow in width, and the status line.
constexpr int FormWidth = 1024, FormHeight = 640;
constexpr int Margin = 8;                          // around the window's edges
constexpr int BarTop = 6, ButtonHeight = 25;       // the buttons across the top
constexpr int BoxHeight = 22;                      // edit, spin and combo boxes
constexpr int RowHeight = 20;                      // a line of figures
constexpr int CheckHeight = 24;                    // a check box, centred on its line
constexpr int SideWidth = 348;                     // the side panel, as narrow as its figures allow
constexpr int SideRight = FormWidth - Margin;      // 1016: the window's right margin
constexpr int SideLeft = SideRight - SideWidth;    // 668
constexpr int GroupInset = 8;                      // a group box's contents from its sides
constexpr int GroupCaption = 26;                   // its first row from its top, under the caption
constexpr int PlotTop = BarTop + ButtonHeight + 7; // 38
constexpr int ChannelsTop = PlotTop, ChannelsHeight = 152;
constexpr int ViewTop = ChannelsTop + ChannelsHeight + 6, ViewHeight = 92;
constexpr int CountsTop = ViewTop + ViewHeight + 6, CountsHeight = 130;
constexpr int SideBottom = CountsTop + CountsHeight; // 420
constexpr int StatusTop = 616, StatusHeight = 18;
constexpr int OutputsTop = 522, OutputsHeight = StatusTop - 8 - OutputsTop;
constexpr int PlotHeight = OutputsTop - 6 - PlotTop;
// The figures' columns, each wide enough for "-32768.0", right of the trace check boxes.
constexpr int CheckWidth = 62;
constexpr int FigureLeft = SideLeft + GroupInset + CheckWidth + 2, FigureWidth = 64, FigureGap = 3;
// The Limits box beside the Reads box, whose counts take ten digits.
constexpr int LimitsLeft = SideLeft + 154;
// The smallest window: the side panel and the outputs above the status line, the buttons of the
// top row side by side, and a plot with room for its legend beside its value labels; within a
// screen 800 pixels wide.
constexpr int SmallestWidth = 790, SmallestHeight = FormHeight - OutputsTop + SideBottom + 6;

constexpr TAnchors TopLeft = akLeft | akTop;
constexpr TAnchors TopRight = akTop | akRight;
constexpr TAnchors BottomLeft = akLeft | akBottom;
constexpr TAnchors BottomRight = akRight | akBottom;
constexpr TAnchors BottomWide = akLeft | akRight | akBottom;

std::string Numbered(const char* Name, size_t Index) {
    return Name + std::to_string(Index + 1);
}

TControlDescription Button(std::string Name, const char* Caption, int Left, int Width, int TabOrder,
                           TAnchors Anchors = TopLeft) {
    return {.Kind = ckButton,
            .Name = std::move(Name),
            .Caption = Caption,
            .Left = Left,
            .Top = BarTop,
            .Width = Width,
            .Height = ButtonHeight,
            .TabOrder = TabOrder,
            .Anchors = Anchors};
}

TControlDescription Label(std::string Name, std::string Caption, int Left, int Top, int Width,
                          TAnchors Anchors, TAlignment Alignment = taLeftJustify) {
    return {.Kind = ckLabel,
            .Name = std::move(Name),
            .Caption = std::move(Caption),
            .Left = Left,
            .Top = Top,
            .Width = Width,
            .Height = RowHeight,
            .Anchors = Anchors,
            .Alignment = Alignment};
}

// A figure: right-aligned in a box of its own size, which takes a new text without the window
// being laid out again (ten times a second).
TControlDescription Figure(std::string Name, const std::string& Text, int Left, int Top, int Width,
                           TAnchors Anchors = TopRight) {
    return Label(std::move(Name), Text, Left, Top, Width, Anchors, taRightJustify);
}

TControlDescription Group(const char* Name, const char* Caption, int Left, int Top, int Width, int Height,
                          TAnchors Anchors) {
    return {.Kind = ckGroupBox,
            .Name = Name,
            .Caption = Caption,
            .Left = Left,
            .Top = Top,
            .Width = Width,
            .Height = Height,
            .Anchors = Anchors};
}

// A field of the status line, as wide as its text.
TControlDescription StatusLabel(const char* Name, const char* Caption, int Left, int Width) {
    return {.Kind = ckLabel,
            .Name = Name,
            .Caption = Caption,
            .Left = Left,
            .Top = StatusTop,
            .Width = Width,
            .Height = StatusHeight,
            .Anchors = BottomLeft,
            .AutoSize = true};
}

const char* const LimitTip = "The channel's low and high limit, as LO..HI (-100..900); empty for none";

std::string WindowName(int32_t Seconds) {
    switch (Seconds) {
    case 0:
        return "all";
    case 10:
        return "10 s";
    case 60:
        return "1 min";
    default:
        return std::to_string(Seconds / 60) + " min";
    }
}

TFormDescription MakeDescription() {
    TFormDescription D{
        .Name = "MonitorForm",
        .Caption = "Vexo Monitor",
        .Width = FormWidth,
        .Height = FormHeight,
        .ClientWidth = FormWidth,
        .ClientHeight = FormHeight,
        .MinClientWidth = SmallestWidth,
        .MinClientHeight = SmallestHeight,
        .BorderStyle = bsSizeable,
        .FontName = "Tahoma",
        .FontHeight = 13,
    };
    auto& C = D.Controls;
    // The top row. Room for each caption in either face, "End recording" among them.
    C.push_back(Button("StartButton", "Start", Margin, 80, 0));
    C.push_back(Button("StopButton", "Stop", 94, 80, 1));
    C.push_back({.Kind = ckLabel,
                 .Name = "IntervalLabel",
                 .Caption = "Interval",
                 .Left = 186,
                 .Top = BarTop + 2,
                 .Width = 46,
                 .Height = 21,
                 .AutoSize = true,
                 .FocusControl = "IntervalBox"});
    // As the PWM boxes: what is typed applies once it is whole, never 2 on the way to 250.
    C.push_back({.Kind = ckSpinBox,
                 .Name = "IntervalBox",
                 .Left = 236,
                 .Top = BarTop + 1,
                 .Width = 92,
                 .Height = BoxHeight + 1,
                 .TabOrder = 2,
                 .Min = MinIntervalMs,
                 .Max = MaxIntervalMs,
                 .Position = DefaultIntervalMs,
                 .Suffix = " ms",
                 .LineSize = 10,
                 .PageSize = 100});
    C.push_back(Button("LinkButton", "Link…", 340, 80, 3));
    C.push_back(Button("RecordButton", "Record…", 716, 104, 4, TopRight));
    C.push_back(Button("OpenButton", "Open…", 826, 80, 5, TopRight));
    C.back().Hint = "Show a recording (CSV) in the plot (Ctrl+O)";
    C.back().ShortCut = "Ctrl+O";
    C.push_back(Button("PictureButton", "Save picture…", 912, SideRight - 912, 6, TopRight));

    // The plot takes every pixel the window grows by.
    C.push_back({.Kind = ckPaintBox,
                 .Name = "Plot",
                 .Left = Margin,
                 .Top = PlotTop,
                 .Width = SideLeft - 8 - Margin,
                 .Height = PlotHeight,
                 .TabOrder = 7,
                 .Anchors = akLeft | akTop | akRight | akBottom});

    // Channels: a check box per trace in its colour, and its figures of the time shown.
    C.push_back(
        Group("ChannelsGroup", "Channels", SideLeft, ChannelsTop, SideWidth, ChannelsHeight, TopRight));
    const char* const Heads[] = {"Last", "Min", "Max", "Mean"};
    const int HeadTop = ChannelsTop + GroupCaption;
    for (int I = 0; I < 4; ++I)
        C.push_back(Figure(std::string(Heads[I]) + "Head", Heads[I],
                           FigureLeft + I * (FigureWidth + FigureGap), HeadTop, FigureWidth));
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        const int Top = HeadTop + RowHeight + 2 + static_cast<int>(Ch) * 24;
        C.push_back({.Kind = ckCheckBox,
                     .Name = Numbered("TraceBox", Ch),
                     .Caption = Numbered("ADC", Ch),
                     .Left = SideLeft + GroupInset,
                     .Top = Top - 2,
                     .Width = CheckWidth,
                     .Height = CheckHeight,
                     .TabOrder = 8 + static_cast<int>(Ch),
                     .Anchors = TopRight,
                     .Hint = "Shows or hides the trace of " + Numbered("ADC", Ch),
                     .Checked = true});
        for (int I = 0; I < 4; ++I)
            C.push_back(Figure(Numbered((std::string(Heads[I]) + "Label").c_str(), Ch), NoFigure,
                               FigureLeft + I * (FigureWidth + FigureGap), Top, FigureWidth));
    }

    // View: the time shown, clock time, following or held, the value axis.
    C.push_back(Group("ViewGroup", "View", SideLeft, ViewTop, SideWidth, ViewHeight, TopRight));
    const int ViewRow1 = ViewTop + GroupCaption, ViewRow2 = ViewRow1 + 30;
    C.push_back({.Kind = ckLabel,
                 .Name = "WindowLabel",
                 .Caption = "Time window",
                 .Left = SideLeft + GroupInset,
                 .Top = ViewRow1,
                 .Width = 86,
                 .Height = BoxHeight,
                 .Anchors = TopRight,
                 .FocusControl = "WindowBox"});
    std::vector<std::string> Windows;
    for (int32_t S : TimeWindowsS)
        Windows.push_back(WindowName(S));
    C.push_back({.Kind = ckComboBox,
                 .Name = "WindowBox",
                 .Left = SideLeft + 98,
                 .Top = ViewRow1,
                 .Width = 88,
                 .Height = BoxHeight,
                 .TabOrder = 12,
                 .Anchors = TopRight,
                 .Hint = "The span of time the plot shows",
                 .Items = Windows,
                 .ItemIndex = 1,
                 .Style = csDropDownList});
    C.push_back({.Kind = ckCheckBox,
                 .Name = "ClockBox",
                 .Caption = "Time of day",
                 .Left = SideLeft + 194,
                 .Top = ViewRow1 - 1,
                 .Width = 110,
                 .Height = CheckHeight,
                 .TabOrder = 13,
                 .Anchors = TopRight,
                 .Hint = "The time axis in local clock time rather than seconds since Start"});
    C.push_back({.Kind = ckButton,
                 .Name = "FollowButton",
                 .Caption = "Pause",
                 .Left = SideLeft + GroupInset,
                 .Top = ViewRow2,
                 .Width = 158,
                 .Height = ButtonHeight,
                 .TabOrder = 14,
                 .Anchors = TopRight,
                 .Hint = "Holds the view still, or follows the newest read again",
                 .Toggle = true});
    C.push_back(
        {.Kind = ckEdit,
         .Name = "AxisEdit",
         .Left = SideLeft + 172,
         .Top = ViewRow2 + 1,
         .Width = 96,
         .Height = BoxHeight + 1,
         .TabOrder = 15,
         .Anchors = TopRight,
         .Hint = "The value axis held at LO..HI counts; Ctrl+wheel or a drag on the axis also sets it",
         .TextHint = "counts: auto"});
    C.push_back({.Kind = ckButton,
                 .Name = "AutoscaleButton",
                 .Caption = "Auto",
                 .Left = SideLeft + 274,
                 .Top = ViewRow2,
                 .Width = SideWidth - 274 - GroupInset,
                 .Height = ButtonHeight,
                 .TabOrder = 16,
                 .Anchors = TopRight,
                 .Hint = "The value axis follows the data again (autoscale)"});

    // Reads and Limits side by side, so that the window needs no more height for the limits.
    C.push_back(
        Group("ReadsGroup", "Reads", SideLeft, CountsTop, LimitsLeft - 4 - SideLeft, CountsHeight, TopRight));
    C.push_back(Group("LimitsGroup", "Limits", LimitsLeft, CountsTop, SideRight - LimitsLeft, CountsHeight,
                      TopRight));
    const char* const CountNames[] = {"Reads", "Timeouts", "Errors", "Late"};
    for (size_t I = 0; I < 4; ++I) {
        const int Top = CountsTop + GroupCaption + static_cast<int>(I) * 24;
        C.push_back(
            Label(Numbered("CountName", I), CountNames[I], SideLeft + GroupInset, Top + 1, 58, TopRight));
        C.push_back(Figure(std::string(CountNames[I]) + "Label", "0", SideLeft + 68, Top + 1,
                           LimitsLeft - 4 - GroupInset - (SideLeft + 68)));
    }
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        const int Top = CountsTop + GroupCaption + static_cast<int>(Ch) * 24;
        C.push_back({.Kind = ckLabel,
                     .Name = Numbered("LimitName", Ch),
                     .Caption = Numbered("ADC", Ch),
                     .Left = LimitsLeft + GroupInset,
                     .Top = Top,
                     .Width = 38,
                     .Height = BoxHeight,
                     .Anchors = TopRight,
                     .FocusControl = Numbered("LimitEdit", Ch)});
        C.push_back({.Kind = ckEdit,
                     .Name = Numbered("LimitEdit", Ch),
                     .Left = LimitsLeft + 48,
                     .Top = Top,
                     .Width = 80,
                     .Height = BoxHeight,
                     .TabOrder = 17 + static_cast<int>(Ch),
                     .Anchors = TopRight,
                     .Hint = LimitTip,
                     .TextHint = "LO..HI"});
        // Beside the limit it counts against, in the channel's row of this box: the figures'
        // box has no room for a column more on a screen 800 pixels wide.
        C.push_back(Figure(Numbered("OutLabel", Ch), "0", LimitsLeft + 130, Top + 1,
                           SideRight - GroupInset - (LimitsLeft + 130)));
        C.back().Hint = "Reads of " + Numbered("ADC", Ch) + " outside its limits";
    }

    // Outputs: a slider and a number box per output, and whether the board has them.
    C.push_back(
        Group("OutputsGroup", "Outputs", Margin, OutputsTop, SideRight - Margin, OutputsHeight, BottomWide));
    const int OutputRow1 = OutputsTop + GroupCaption;
    C.push_back({.Kind = ckLabel,
                 .Name = "PWMStateLabel",
                 .Left = Margin + 58,
                 .Top = OutputRow1 + 16,
                 .Width = 240,
                 .Height = RowHeight,
                 .Anchors = BottomLeft});
    for (size_t I = 0; I < 2; ++I) {
        const int Top = OutputRow1 + static_cast<int>(I) * 28;
        C.push_back({.Kind = ckLabel,
                     .Name = Numbered("PWMLabel", I),
                     .Caption = Numbered("PWM", I),
                     .Left = Margin + GroupInset,
                     .Top = Top - 1,
                     .Width = 44,
                     .Height = BoxHeight,
                     .Anchors = BottomLeft,
                     .FocusControl = Numbered("PWMBox", I)});
        C.push_back({.Kind = ckTrackBar,
                     .Name = Numbered("PWMSlider", I),
                     .Left = 310,
                     .Top = Top,
                     .Width = 620,
                     .Height = 26,
                     .TabOrder = 21 + 2 * static_cast<int>(I),
                     .Anchors = BottomWide,
                     .Min = 0,
                     .Max = MaxPWM,
                     .Position = 0,
                     .Frequency = 64,
                     .LineSize = 1,
                     .PageSize = 64,
                     .TickMarks = tmBoth});
        // A number typed is sent when it is whole (Enter, or leaving the box), never its first
        // digits on the way: 250 typed over 900 would drive 2 and 25 first. The arrows, Page
        // keys and the wheel still send each step.
        C.push_back({.Kind = ckSpinBox,
                     .Name = Numbered("PWMBox", I),
                     .Left = 938,
                     .Top = Top,
                     .Width = SideRight - GroupInset - 938,
                     .Height = BoxHeight,
                     .TabOrder = 22 + 2 * static_cast<int>(I),
                     .Anchors = BottomRight,
                     .Min = 0,
                     .Max = MaxPWM,
                     .Position = 0,
                     .LineSize = 1,
                     .PageSize = 10});
    }

    // The status line: the link, then what is wrong with the settings file and the recording
    // when there is anything to say, then the state, which takes the rest of the line. Each but
    // the state is as wide as its text and placed after the one before it (FlowStatusLine).
    C.push_back(StatusLabel("LinkLabel", "no link", Margin, 44));
    C.push_back(StatusLabel("SettingsLabel", "", 200, 0));
    C.back().Visible = false;
    C.push_back(StatusLabel("RecordLabel", "", 200, 0));
    C.back().Visible = false;
    C.push_back(StatusLabel("StateLabel", "stopped", 200, SideRight - 200));
    C.back().AutoSize = false;
    C.back().Anchors = BottomWide;
    return D;
}

std::string OneDecimal(double V) {
    char Text[32];
    // Not the C library's printf: the program's locale may write a decimal comma.
    const auto R = std::to_chars(std::begin(Text), std::end(Text), V, std::chars_format::fixed, 1);
    return std::string(Text, R.ptr);
}

std::string Trimmed(const std::string& S) {
    const char* const Space = " \t\n\v\f\r";
    const size_t First = S.find_first_not_of(Space);
    if (First == std::string::npos)
        return {};
    return S.substr(First, S.find_last_not_of(Space) + 1 - First);
}

std::string Joined(const std::vector<std::string>& Parts, const std::string& Between) {
    std::string All;
    for (const std::string& P : Parts)
        All += (All.empty() ? "" : Between) + P;
    return All;
}

// "2026-12-21 14:02:07 CET": the local date and time, and the zone it is in.
std::string LocalDateTime() {
    const std::time_t Now = std::time(nullptr);
    char Text[96];
    // On the window's thread, the only one that asks for the local time.
    const std::tm* Local = std::localtime(&Now);
    if (!Local || !std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S %Z", Local))
        return "date unknown";
    return Text;
}
} // namespace

const TFormDescription& MonitorFormDescription() {
    static const TFormDescription Description = MakeDescription();
    return Description;
}

TMonitorForm::TMonitorForm(TComponent* AOwner) : TForm(AOwner, MonitorFormDescription()) {
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
    TakeControls();
    FPlot = std::make_unique<TTracePlot>(*PlotBox);
    Plot = FPlot.get();
    AskLinkKind = [this](TTransportKind Current) { return AskLinkKindDialog(this, Current); };
    SavePos1 = new TSavePos(this);
    // Beside the main window's keys in the tool's file, not in a file of the monitor's own.
    SavePos1->IniFileName = ToolSettingsFile();

    // Reads come up to 100 times a second; the plot takes them a frame at a time, so that it
    // is drawn once for several of them.
    FFrameTimer = new TTimer(this);
    FFrameTimer->OnTimer = [this] { DrawPending(); };
    FRefreshTimer = new TTimer(this);
    FRefreshTimer->OnTimer = [this] { Refresh(); };
    FFlushTimer = new TTimer(this);
    FFlushTimer->OnTimer = [this] {
        if (FRecorder.IsOpen() && !FRecorder.Flush())
            EndRecording();
    };
    FStartTimer = new TTimer(this);
    FStartTimer->OnTimer = [this] { StartClick(); };

    StartButton->OnClick = [this](TComponent*) { StartClick(); };
    StopButton->OnClick = [this](TComponent*) { StopClick(); };
    LinkButton->OnClick = [this](TComponent*) { LinkClick(); };
    RecordButton->OnClick = [this](TComponent*) { RecordClick(); };
    PictureButton->OnClick = [this](TComponent*) { PictureClick(); };
    OpenButton->OnClick = [this](TComponent*) { OpenClick(); };
    IntervalBox->OnChange = [this](TComponent*) {
        if (Running())
            FThread->SetInterval(IntervalBox->Value());
    };
    for (size_t C = 0; C < ADCChannels; ++C) {
        TraceBoxes[C]->SetTextColour(Darker(TraceColour(C), 1 / 1.3));
        TraceBoxes[C]->OnChange = [this, C](TComponent*) {
            Plot->SetTraceVisible(C, TraceBoxes[C]->Checked());
        };
        LimitEdits[C]->OnEditingDone = [this, C](TComponent*) { LimitEdited(C); };
    }
    WindowBox->OnChange = [this](TComponent*) { ShowTimeWindow(); };
    ClockBox->OnChange = [this](TComponent*) { Plot->SetClockTime(ClockBox->Checked()); };
    FollowButton->OnClick = [this](TComponent*) {
        Plot->SetFollowing(!FollowButton->Down());
        ShowFollowing(Plot->Following());
    };
    AxisEdit->OnEditingDone = [this](TComponent*) { AxisEdited(); };
    AutoscaleButton->OnClick = [this](TComponent*) { Plot->SetValueAxis(std::nullopt); };
    for (size_t I = 0; I < 2; ++I) {
        PWMSliders[I]->OnChange = [this, I](TComponent*) { PWMSliderChanged(I); };
        PWMBoxes[I]->OnChange = [this, I](TComponent*) { PWMBoxChanged(I); };
    }
    Plot->OnViewChanged = [this] { ScheduleRefresh(); };
    Plot->OnValueAxisChanged = [this] { ShowAxis(); };
    // A wheel turn or a drag on the plot pauses it too; the button says so.
    Plot->OnFollowingChanged = [this](bool Following) { ShowFollowing(Following); };
    ShowPWMStatus(*PWMStateLabel, TPWMStatus{});

    TPollCallbacks Told;
    Told.ReadsDone = [this](const TPollResults& Results) {
        for (const TPollResult& R : Results)
            ReadDone(R);
    };
    Told.Released = [this] { LinkReleased(); };
    Told.PWMFailed = [this](const std::string& Text) { ShowState(Text); };
    Told.PWMStatusChanged = [this](const TPWMStatus& Status) { ShowPWMStatus(*PWMStateLabel, Status); };
    FThread = std::make_unique<TPollThread>(std::move(Told));
    UpdateButtons();
}

void TMonitorForm::TakeControls() {
    StartButton = Control<TButton>("StartButton");
    StopButton = Control<TButton>("StopButton");
    IntervalBox = Control<TSpinBox>("IntervalBox");
    LinkButton = Control<TButton>("LinkButton");
    RecordButton = Control<TButton>("RecordButton");
    OpenButton = Control<TButton>("OpenButton");
    PictureButton = Control<TButton>("PictureButton");
    PlotBox = Control<TPaintBox>("Plot");
    ChannelsGroup = Control<TGroupBox>("ChannelsGroup");
    ViewGroup = Control<TGroupBox>("ViewGroup");
    ReadsGroup = Control<TGroupBox>("ReadsGroup");
    LimitsGroup = Control<TGroupBox>("LimitsGroup");
    OutputsGroup = Control<TGroupBox>("OutputsGroup");
    for (size_t C = 0; C < ADCChannels; ++C) {
        TraceBoxes[C] = Control<TCheckBox>(Numbered("TraceBox", C));
        LastLabels[C] = Control<TLabel>(Numbered("LastLabel", C));
        MinLabels[C] = Control<TLabel>(Numbered("MinLabel", C));
        MaxLabels[C] = Control<TLabel>(Numbered("MaxLabel", C));
        MeanLabels[C] = Control<TLabel>(Numbered("MeanLabel", C));
        LimitEdits[C] = Control<TEdit>(Numbered("LimitEdit", C));
        OutLabels[C] = Control<TLabel>(Numbered("OutLabel", C));
    }
    WindowBox = Control<TComboBox>("WindowBox");
    ClockBox = Control<TCheckBox>("ClockBox");
    FollowButton = Control<TButton>("FollowButton");
    AxisEdit = Control<TEdit>("AxisEdit");
    AutoscaleButton = Control<TButton>("AutoscaleButton");
    ReadsLabel = Control<TLabel>("ReadsLabel");
    TimeoutsLabel = Control<TLabel>("TimeoutsLabel");
    ErrorsLabel = Control<TLabel>("ErrorsLabel");
    LateLabel = Control<TLabel>("LateLabel");
    for (size_t I = 0; I < 2; ++I) {
        PWMSliders[I] = Control<TTrackBar>(Numbered("PWMSlider", I));
        PWMBoxes[I] = Control<TSpinBox>(Numbered("PWMBox", I));
    }
    PWMStateLabel = Control<TLabel>("PWMStateLabel");
    LinkLabel = Control<TLabel>("LinkLabel");
    StateLabel = Control<TLabel>("StateLabel");
    RecordLabel = Control<TLabel>("RecordLabel");
    SettingsLabel = Control<TLabel>("SettingsLabel");
}

TMonitorForm::~TMonitorForm() {
    FThread->Stop();
    FRun = 0;
    EndRecording();
    FThread.reset(); // the link's thread ends before the window's settings are written
    Guarded([this] { WriteMonitorChoices(ToolSettingsFile(), Choices()); });
    // The plot (a member) goes next and lets its control go, which the form's components (the
    // placement among them) outlast.
}

void TMonitorForm::FormShow(TComponent*) {
    // Each of these is one cycle of the store; a file that cannot be read is told in a message
    // box, and the window goes on with what it has.
    Guarded([this] { ApplyChoices(ReadMonitorChoices(ToolSettingsFile())); });
    LoadLink();
    if (StartAtShow)
        FStartTimer->Start(0, true);
}

void TMonitorForm::LoadLink() {
    FLink.reset();
    const bool Read = Guarded([this] { FLink = StoredLink(ToolSettingsFile()); });
    ShowSettingsWarnings(FLink ? LintSettingsFile(FLink->Source) : std::vector<std::string>{});
    if (FLink) {
        FThread->SetLink(*FLink);
        LinkLabel->SetCaption(DescribeLink(*FLink));
        ShowState("stopped");
    } else {
        LinkLabel->SetCaption("no link");
        ShowState(Read ? "stopped" : "the settings file cannot be read; try Link… once it can");
    }
    FlowStatusLine();
    UpdateButtons();
}

void TMonitorForm::ShowSettingsWarnings(const std::vector<std::string>& Warnings) {
    // One line in the status line; each on a line of its own in the tool tip.
    SettingsLabel->SetCaption(Joined(Warnings, "; "));
    SettingsLabel->SetHint(Joined(Warnings, "\n"));
    SettingsLabel->SetTextColour(WarningColour);
    SettingsLabel->SetVisible(!Warnings.empty());
    FlowStatusLine();
}

void TMonitorForm::ShowRecording(const std::string& Text) {
    RecordLabel->SetCaption(Text);
    RecordLabel->SetVisible(!Text.empty());
    FlowStatusLine();
}

void TMonitorForm::FlowStatusLine() {
    constexpr int Gap = 16;
    const TBounds Link = LinkLabel->Bounds();
    int X = Link.Left + Link.Width + Gap;
    for (TLabel* L : {SettingsLabel, RecordLabel}) {
        if (!L->Visible())
            continue;
        TBounds B = L->Bounds();
        B.Left = X;
        L->SetBounds(B);
        X += B.Width + Gap;
    }
    // The state ends where the line ends, as its anchors keep it; it begins after the others.
    TBounds S = StateLabel->Bounds();
    const int End = S.Left + S.Width;
    S.Left = std::min(X, End);
    S.Width = End - S.Left;
    StateLabel->SetBounds(S);
}

TMonitorChoices TMonitorForm::Choices() const {
    TMonitorChoices C;
    C.IntervalMs = IntervalBox->Value();
    const int Window = WindowBox->ItemIndex();
    C.WindowS = TimeWindowsS[Window >= 0 && Window < static_cast<int>(std::size(TimeWindowsS)) ? Window : 1];
    C.Traces = 0;
    for (size_t I = 0; I < ADCChannels; ++I)
        if (TraceBoxes[I]->Checked())
            C.Traces |= 1 << I;
    C.ClockTime = ClockBox->Checked();
    for (size_t I = 0; I < ADCChannels; ++I)
        C.Limits[I] = LimitOf(Trimmed(LimitEdits[I]->Text()));
    return C;
}

void TMonitorForm::ApplyChoices(const TMonitorChoices& C) {
    IntervalBox->SetValue(C.IntervalMs);
    const auto* Found = std::find(std::begin(TimeWindowsS), std::end(TimeWindowsS), C.WindowS);
    WindowBox->SetItemIndex(
        Found == std::end(TimeWindowsS) ? 1 : static_cast<int>(Found - std::begin(TimeWindowsS)));
    ShowTimeWindow();
    for (size_t I = 0; I < ADCChannels; ++I)
        TraceBoxes[I]->SetChecked((C.Traces >> I) & 1);
    Plot->SetRawLimit(static_cast<size_t>(C.RawReads));
    ClockBox->SetChecked(C.ClockTime);
    Plot->SetClockTime(C.ClockTime);
    for (size_t I = 0; I < ADCChannels; ++I) {
        LimitEdits[I]->SetText(C.Limits[I] ? RangeText(*C.Limits[I]) : "");
        Plot->SetLimit(I, C.Limits[I]);
    }
}

void TMonitorForm::ShowTimeWindow() {
    const int Index = WindowBox->ItemIndex();
    if (Index >= 0 && Index < static_cast<int>(std::size(TimeWindowsS)))
        Plot->SetTimeWindow(static_cast<uint64_t>(TimeWindowsS[Index]) * 1000);
}

void TMonitorForm::ShowFollowing(bool Following) {
    if (FollowButton->Down() == Following)
        FollowButton->SetDown(!Following);
    FollowButton->SetCaption(Following ? "Pause" : "Follow");
}

void TMonitorForm::AxisEdited() {
    const std::string Text = Trimmed(AxisEdit->Text());
    if (Text.empty()) {
        Plot->SetValueAxis(std::nullopt);
        return;
    }
    TRange Range;
    const auto Refusal = ParseRange(Text, Range);
    if (Refusal || Range.Low == Range.High) {
        ShowState(Refusal ? *Refusal : "the value axis needs LO below HI");
        ShowAxis();
        return;
    }
    Plot->SetValueAxis(std::pair<double, double>(Range.Low, Range.High));
}

void TMonitorForm::ShowAxis() {
    const auto Axis = Plot->FixedValueAxis();
    if (!Axis) {
        AxisEdit->SetText("");
        return;
    }
    if (AxisEdit->Focused())
        return; // being typed in
    // A zoomed axis may reach past the counts a range can hold: written as it is, not held to them.
    AxisEdit->SetText(std::to_string(std::lround(Axis->first)) + ".." +
                      std::to_string(std::lround(Axis->second)));
}

void TMonitorForm::LimitEdited(size_t Channel) {
    const std::string Text = Trimmed(LimitEdits[Channel]->Text());
    TRange Range;
    const auto Refusal = Text.empty() ? std::nullopt : ParseRange(Text, Range);
    if (Refusal) {
        const std::string Why = Numbered("ADC", Channel) + " limits: " + *Refusal;
        ShowState(Why);
        // The status line gives way to the next read's; the box keeps saying what is wrong.
        LimitEdits[Channel]->SetTextColour(WarningColour);
        LimitEdits[Channel]->SetHint(Why);
        return;
    }
    LimitEdits[Channel]->SetTextColour(std::nullopt);
    LimitEdits[Channel]->SetHint(LimitTip);
    Plot->SetLimit(Channel, Text.empty() ? std::nullopt : std::optional<TRange>(Range));
    Refresh();
}

void TMonitorForm::UpdateButtons() {
    StartButton->SetEnabled(!Running() && FLink && !FConfiguring);
    StopButton->SetEnabled(Running());
    LinkButton->SetEnabled(!FConfiguring);
    OpenButton->SetEnabled(!Running() && !FConfiguring);
    RecordButton->SetCaption(FRecorder.IsOpen() ? "End recording" : "Record…");
}

void TMonitorForm::ShowState(const std::string& Text) {
    if (StateLabel->Caption() != Text) // every read tells it; most tell what it says already
        StateLabel->SetCaption(Text);
}

void TMonitorForm::StartClick() {
    if (Running() || !FLink || FConfiguring)
        return;
    FReads = FTimeouts = FErrors = FLate = 0;
    FLast.reset();
    FPending.clear();
    FOriginKnown = false;
    FShown.clear();
    StateLabel->SetHint("");
    Plot->Clear();
    FRun = FThread->Start(IntervalBox->Value());
    ShowState("polling");
    // The key that started it stops it: focus goes to Stop, not to the next box in line.
    const bool Focused = StartButton->Focused();
    UpdateButtons();
    if (Focused)
        StopButton->SetFocus();
    Refresh();
}

void TMonitorForm::StopClick() {
    if (!Running())
        return;
    // A read still waiting for its reply is dropped when it comes; nothing waits for it here.
    FThread->Stop();
    FRun = 0;
    DrawPending();
    EndRecording();
    ShowState("stopped");
    const bool Focused = StopButton->Focused();
    UpdateButtons();
    if (Focused)
        StartButton->SetFocus();
    Refresh();
}

void TMonitorForm::ReadDone(const TPollResult& Result) {
    if (Result.Run != FRun || FRun == 0)
        return; // from a run that was stopped
    const TReading& R = Result.Reading;
    if (!FOriginKnown) {
        FOriginKnown = true;
        Plot->SetClockOrigin(R.UtcMs - static_cast<int64_t>(R.TimeMs));
    }
    ++FReads;
    FLate += Result.Late;
    // Failed reads go on the plot too: each is a gap in the traces, not a line across it.
    FPending.push_back(R);
    if (!FFrameTimer->Active())
        FFrameTimer->Start(FrameMs, true);
    if (R.Status == TReadStatus::Ok) {
        FLast = R.Values;
        ShowState("polling");
    } else {
        ++(R.Status == TReadStatus::Timeout ? FTimeouts : FErrors);
        ShowState(Result.Failure);
    }
    if (FRecorder.IsOpen() && !FRecorder.Write(R))
        EndRecording();
    ScheduleRefresh();
}

void TMonitorForm::ScheduleRefresh() {
    if (!FRefreshTimer->Active())
        FRefreshTimer->Start(RefreshMs, true);
}

void TMonitorForm::DrawPending() {
    FFrameTimer->Stop();
    for (const TReading& R : FPending) {
        if (R.Status == TReadStatus::Ok)
            Plot->Append(R.TimeMs, R.Values);
        else
            Plot->AppendFailed(R.TimeMs, R.Status == TReadStatus::Timeout);
    }
    FPending.clear();
}

void TMonitorForm::Refresh() {
    DrawPending();
    for (size_t C = 0; C < ADCChannels; ++C) {
        LastLabels[C]->SetCaption(FLast ? std::to_string((*FLast)[C]) : NoFigure);
        const TTracePlot::TChannelStats S = Plot->Stats(C);
        MinLabels[C]->SetCaption(S.Any ? std::to_string(S.Min) : NoFigure);
        MaxLabels[C]->SetCaption(S.Any ? std::to_string(S.Max) : NoFigure);
        MeanLabels[C]->SetCaption(S.Any ? OneDecimal(S.Mean) : NoFigure);
        OutLabels[C]->SetCaption((Plot->OutsideAtLeast(C) ? "\u2265" : "") +
                                 std::to_string(Plot->Outside(C)));
    }
    ReadsLabel->SetCaption(std::to_string(FReads));
    TimeoutsLabel->SetCaption(std::to_string(FTimeouts));
    ErrorsLabel->SetCaption(std::to_string(FErrors));
    LateLabel->SetCaption(std::to_string(FLate));
}

// The box follows the slider and the slider the box; the value is sent once, by the box.
void TMonitorForm::PWMSliderChanged(size_t Output) {
    if (PWMBoxes[Output]->Value() != PWMSliders[Output]->Position())
        PWMBoxes[Output]->SetValue(PWMSliders[Output]->Position());
}

void TMonitorForm::PWMBoxChanged(size_t Output) {
    if (PWMSliders[Output]->Position() != PWMBoxes[Output]->Value())
        PWMSliders[Output]->SetPosition(PWMBoxes[Output]->Value());
    FThread->SetPWM(static_cast<uint16_t>(PWMBoxes[0]->Value()), static_cast<uint16_t>(PWMBoxes[1]->Value()));
}

void TMonitorForm::LinkClick() {
    if (FConfiguring)
        return;
    StopClick();
    // The worker lets its device go first: a serial device is held by one port at a time.
    FConfiguring = true;
    ShowState("changing the link");
    UpdateButtons();
    FThread->Release();
}

void TMonitorForm::LinkReleased() {
    if (!FConfiguring)
        return;
    const bool FirstRun = FLink && FLink->FirstRun;
    // In English, as the main window shows its dialogs.
    // The kind first, stored where the port's dialog reads it, then that kind's dialog.
    const TTransportKind Current = FLink ? FLink->Kind : TTransportKind::UDP;
    const std::optional<TTransportKind> Kind = AskLinkKind ? AskLinkKind(Current) : Current;
    if (Kind) {
        Guarded([&] {
            if (*Kind != Current || FirstRun)
                WriteLinkKind(ToolSettingsFile(), *Kind);
            // A first run's other UDP values are stored with it, as the window's first start does.
            EditStoredLink(ToolSettingsFile(), 2, FirstRun && *Kind == TTransportKind::UDP);
        });
    }
    FConfiguring = false;
    LoadLink(); // also lets the worker's port go again
}

std::optional<std::string> TMonitorForm::AskFileName(const char* Caption, bool Save, const char* Filter,
                                                     const char* Pattern, const char* Suffix) {
    TFileDialog Dialog{.Caption = Caption,
                       .Save = Save,
                       .Filters = {{Filter, Pattern}, {"All files", "*"}},
                       .DefaultSuffix = Suffix};
    if (std::string(Pattern) == "*.png")
        Dialog.Filters.pop_back(); // a picture is a PNG
    std::optional<std::string> Path = AskFile(this, Dialog);
    if (Path && Path->empty())
        Path.reset();
    return Path;
}

void TMonitorForm::RecordClick() {
    if (FRecorder.IsOpen()) {
        EndRecording();
        return;
    }
    if (const auto Path = AskFileName("Record reads", true, "CSV files", "*.csv", "csv"))
        StartRecording(*Path);
}

bool TMonitorForm::StartRecording(const std::string& Path) {
    EndRecording();
    if (!FRecorder.Open(Path)) {
        ShowMessage("Cannot record to " + Path + ": " + FRecorder.Error());
        return false;
    }
    ShowRecording("recording to " + Path);
    FFlushTimer->Start(FlushMs);
    UpdateButtons();
    return true;
}

void TMonitorForm::EndRecording() {
    if (!FRecorder.IsOpen())
        return;
    FFlushTimer->Stop();
    const std::string Path = FRecorder.Path();
    const bool Ok = FRecorder.Close();
    ShowRecording(Ok ? "" : "recording failed");
    UpdateButtons();
    if (!Ok)
        ShowMessage("The recording " + Path + " is incomplete: " + FRecorder.Error());
}

void TMonitorForm::PictureClick() {
    const auto Path = AskFileName("Save picture", true, "PNG images", "*.png", "png");
    if (!Path)
        return;
    const auto MakeImage = [this](int Width, int Height) { return CreateImage(*this, Width, Height); };
    if (!TitledPicture(*Plot->Picture(), PictureTitle(), MakeImage)->SavePNG(*Path))
        ShowMessage("Cannot write the picture to " + *Path);
}

std::vector<std::string> TMonitorForm::PictureTitle() const {
    // Enough to tell one picture from another on paper: when, from which board, and what the
    // traces held.
    const std::string Source = FShown.empty() ? LinkLabel->Caption() : "recording " + FShown;
    std::vector<std::string> Figures;
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!Plot->TraceVisible(C))
            continue;
        const TTracePlot::TChannelStats S = Plot->Stats(C);
        Figures.push_back(S.Any ? Numbered("ADC", C) + " min " + std::to_string(S.Min) + " max " +
                                      std::to_string(S.Max) + " mean " + OneDecimal(S.Mean)
                                : Numbered("ADC", C) + " no values");
    }
    return {LocalDateTime() + " \u00b7 " + Source, Joined(Figures, " \u00b7 ")};
}

void TMonitorForm::OpenClick() {
    if (Running())
        return;
    if (const auto Path = AskFileName("Open a recording", false, "CSV files", "*.csv", "csv"))
        OpenRecording(*Path);
}

bool TMonitorForm::OpenRecording(const std::string& Path) {
    if (Running())
        return false;
    const TRecording Rec = ReadRecordingFile(Path);
    if (!Rec.Error.empty()) {
        ShowMessage("Cannot show " + Path + ": " + Rec.Error);
        return false;
    }
    FReads = FTimeouts = FErrors = FLate = 0;
    FLast.reset();
    FPending.clear();
    Plot->Clear();
    // From the first row's clock, as a run takes it from its first read.
    if (Rec.HasUtc && !Rec.Readings.empty())
        Plot->SetClockOrigin(Rec.Readings.front().UtcMs - static_cast<int64_t>(Rec.Readings.front().TimeMs));
    for (const TReading& R : Rec.Readings) {
        ++FReads;
        if (R.Status == TReadStatus::Ok) {
            FLast = R.Values;
            Plot->Append(R.TimeMs, R.Values);
        } else {
            // A failed row is a gap, as the same read was while the run was live.
            Plot->AppendFailed(R.TimeMs, R.Status == TReadStatus::Timeout);
            ++(R.Status == TReadStatus::Timeout ? FTimeouts : FErrors);
        }
    }
    FShown = Path;
    std::string State = "showing " + Path + ": " + std::to_string(Rec.Readings.size()) + " reads";
    std::vector<std::string> All;
    if (!Rec.BadRows.empty()) {
        State += ", " + std::to_string(Rec.BadRows.size()) +
                 (Rec.BadRows.size() == 1 ? " row left out, " : " rows left out, ") +
                 DescribeBadRow(Rec.BadRows.front());
        for (size_t I = 0; I < std::min<size_t>(Rec.BadRows.size(), 50); ++I)
            All.push_back(DescribeBadRow(Rec.BadRows[I]));
    }
    StateLabel->SetHint(Joined(All, "\n"));
    ShowState(State);
    Refresh();
    return true;
}

} // namespace vexo
