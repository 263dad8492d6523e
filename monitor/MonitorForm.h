#pragma once
// The monitor window: polls the four ADCs at an interval and draws them over time, sets the two
// PWM outputs, records the reads to a CSV file, and keeps its choices and placement in the
// tool's settings file. The link works on a thread of its own (PollWorker.h); everything that
// reads or writes the settings file runs here, on the window's thread. A form description and
// its handlers, free of any toolkit, as the main window is: the same code on every system.
#include "client/LinkChoice.h"
#include "client/Readings.h"
#include "forms/Controls.h"
#include "monitor/MonitorSettings.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo {

class TPollThread;
class TSavePos;
class TTracePlot;
struct TPollResult;

class TMonitorForm : public TForm {
public:
    explicit TMonitorForm(TComponent* AOwner);
    ~TMonitorForm() override;

    TButton *StartButton, *StopButton, *LinkButton, *RecordButton, *OpenButton, *PictureButton;
    TSpinBox* IntervalBox;
    // The plot's control; the plot draws on it and takes its mouse and keys.
    TPaintBox* PlotBox;
    TTracePlot* Plot;
    TGroupBox *ChannelsGroup, *ViewGroup, *ReadsGroup, *LimitsGroup, *OutputsGroup;
    std::array<TCheckBox*, ADCChannels> TraceBoxes;
    // Per channel: the last value read, and the minimum, maximum and mean of the time shown.
    std::array<TLabel*, ADCChannels> LastLabels, MinLabels, MaxLabels, MeanLabels;
    TComboBox* WindowBox;
    TCheckBox* ClockBox;
    // Down: the view holds still (its caption says "Follow"); up, it follows the newest read.
    TButton* FollowButton;
    // The value axis typed in, LO..HI; empty while it follows the data.
    TEdit* AxisEdit;
    TButton* AutoscaleButton;
    TLabel *ReadsLabel, *TimeoutsLabel, *ErrorsLabel, *LateLabel;
    // Per channel: its limits, LO..HI, and the reads outside them.
    std::array<TEdit*, ADCChannels> LimitEdits;
    std::array<TLabel*, ADCChannels> OutLabels;
    std::array<TTrackBar*, 2> PWMSliders;
    std::array<TSpinBox*, 2> PWMBoxes;
    // Beside the sliders: whether the board has the values they show (PollWorker.h).
    TLabel* PWMStateLabel;
    // The status line.
    TLabel *LinkLabel, *StateLabel, *RecordLabel;
    // Why a hand-edited settings file is read other than it looks; hidden when nothing is wrong.
    TLabel* SettingsLabel;
    TSavePos* SavePos1;

    // Starts polling once the window is shown, as if Start were clicked.
    bool StartAtShow = false;

    bool Running() const { return FRun != 0; }
    uint64_t Reads() const { return FReads; }
    uint64_t Timeouts() const { return FTimeouts; }
    uint64_t Errors() const { return FErrors; }
    // Replies that came after their read had timed out: dropped, never drawn.
    uint64_t Late() const { return FLate; }
    const std::optional<TLinkChoice>& Link() const { return FLink; }

    void FormShow(TComponent* Sender);
    void StartClick();
    void StopClick();
    void LinkClick();
    void RecordClick();
    void PictureClick();
    void OpenClick();
    // The lines above a saved picture: the date, time and link (or recording), then each shown
    // channel's minimum, maximum and mean of the time shown.
    std::vector<std::string> PictureTitle() const;
    // Shows the recording at Path in the plot in place of a run; false (with a message shown)
    // when it cannot be read at all.
    bool OpenRecording(const std::string& Path);
    // The link kind a person chose before the port's dialog; nothing when they cancelled.
    // Replaceable, as the dialogs are, for tests.
    std::function<std::optional<TTransportKind>(TTransportKind Current)> AskLinkKind;
    // Starts writing every read to Path; false (with a message shown) when it cannot.
    bool StartRecording(const std::string& Path);
    void EndRecording();
    // Puts the statistics and counters on the screen now rather than at the next refresh.
    void Refresh();

private:
    void TakeControls();
    void ReadDone(const TPollResult& Result);
    void LinkReleased();
    void LoadLink();
    void ShowState(const std::string& Text);
    void ShowSettingsWarnings(const std::vector<std::string>& Warnings);
    void ShowRecording(const std::string& Text);
    void FlowStatusLine();
    void ScheduleRefresh();
    void DrawPending();
    void PWMBoxChanged(size_t Output);
    void PWMSliderChanged(size_t Output);
    void UpdateButtons();
    void ShowFollowing(bool Following);
    TMonitorChoices Choices() const;
    void ApplyChoices(const TMonitorChoices& C);
    std::optional<std::string> AskFileName(const char* Caption, bool Save, const char* Filter,
                                           const char* Pattern, const char* Suffix);
    void AxisEdited();
    void LimitEdited(size_t Channel);
    void ShowAxis();
    void ShowTimeWindow();

    std::unique_ptr<TTracePlot> FPlot;
    std::unique_ptr<TPollThread> FThread;
    std::optional<TLinkChoice> FLink; // none while the settings file could not be read
    uint64_t FRun = 0;                // the run whose reads are shown; 0 when stopped
    uint64_t FReads = 0, FTimeouts = 0, FErrors = 0, FLate = 0;
    std::optional<TADCValues> FLast;
    std::vector<TReading> FPending; // read, not yet on the plot
    bool FOriginKnown = false;      // the wall clock of the run's start is on the plot
    std::string FShown;             // the recording shown in place of a run; empty for none
    TCsvWriter FRecorder;
    bool FConfiguring = false;
    TTimer* FRefreshTimer;
    TTimer* FFlushTimer;
    TTimer* FFrameTimer;
    TTimer* FStartTimer;
};

// The window as laid out: 1024 x 640 pixels of client area, at least MinClientWidth x
// MinClientHeight; the plot grows with the window, the figures beside it move with its right
// edge, the outputs and the status line with its bottom.
const TFormDescription& MonitorFormDescription();

} // namespace vexo
