#pragma once
// The monitor window: polls the four ADCs at an interval and draws them over time, sets the two
// PWM outputs, records the reads to a CSV file, and keeps its choices and placement in the
// tool's settings file. The link works on a thread of its own (PollWorker.h); everything that
// reads or writes the settings file runs here, on the window's thread.
#include "client/LinkChoice.h"
#include "client/Readings.h"
#include "forms/qt/QtForms.h"
#include "monitor/MonitorSettings.h"

#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace vexo {

class TPollThread;
class TSavePos;
class TTracePlot;
struct TPollResult;

class TMonitorForm : public TQtFormWindow {
public:
    explicit TMonitorForm(TComponent* AOwner);
    ~TMonitorForm() override;

    QPushButton *StartButton, *StopButton, *LinkButton, *RecordButton, *OpenButton, *PictureButton,
        *FollowButton;
    QPushButton* AutoscaleButton;
    QCheckBox* ClockBox;
    // The value axis typed in, LO..HI; empty while it follows the data.
    QLineEdit* AxisEdit;
    // Per channel: its limits, LO..HI, and the reads outside them.
    std::array<QLineEdit*, ADCChannels> LimitEdits;
    std::array<QLabel*, ADCChannels> OutLabels;
    QSpinBox* IntervalBox;
    TTracePlot* Plot;
    std::array<QCheckBox*, ADCChannels> TraceBoxes;
    // Per channel: the last value read, and the minimum, maximum and mean of the time shown.
    std::array<QLabel*, ADCChannels> LastLabels, MinLabels, MaxLabels, MeanLabels;
    QComboBox* WindowBox;
    QLabel *ReadsLabel, *TimeoutsLabel, *ErrorsLabel, *LateLabel;
    std::array<QSlider*, 2> PWMSliders;
    std::array<QSpinBox*, 2> PWMBoxes;
    // Beside the sliders: whether the board has the values they show (PollWorker.h).
    QLabel* PWMStateLabel;
    QLabel *LinkLabel, *StateLabel, *RecordLabel;
    // Why a hand-edited settings file is read other than it looks; hidden when nothing is wrong.
    QLabel* SettingsLabel;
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
    QStringList PictureTitle() const;
    // Shows the recording at Path in the plot in place of a run; false (with a message shown)
    // when it cannot be read at all.
    bool OpenRecording(const QString& Path);
    // The link kind a person chose before the port's dialog; nothing when they cancelled.
    // Replaceable, as the dialogs are, for tests.
    std::function<std::optional<TTransportKind>(TTransportKind Current)> AskLinkKind;
    // Starts writing every read to Path; false (with a message shown) when it cannot.
    bool StartRecording(const QString& Path);
    void EndRecording();
    // Puts the statistics and counters on the screen now rather than at the next refresh.
    void Refresh();

private:
    void BuildControls();
    void ReadDone(const TPollResult& Result);
    void LinkReleased();
    void LoadLink();
    void ShowState(const QString& Text);
    void ScheduleRefresh();
    void DrawPending();
    void PWMChanged();
    void UpdateButtons();
    TMonitorChoices Choices() const;
    void ApplyChoices(const TMonitorChoices& C);
    QString AskFile(const QString& Caption, const QString& Filter, const QString& Suffix, bool Save = true);
    void AxisEdited();
    void LimitEdited(size_t Channel);
    void ShowAxis();

    std::unique_ptr<TPollThread> FThread;
    std::optional<TLinkChoice> FLink; // none while the settings file could not be read
    uint64_t FRun = 0;                // the run whose reads are shown; 0 when stopped
    uint64_t FReads = 0, FTimeouts = 0, FErrors = 0, FLate = 0;
    std::optional<TADCValues> FLast;
    std::vector<TReading> FPending; // read, not yet on the plot
    bool FOriginKnown = false;      // the wall clock of the run's start is on the plot
    QString FShown;                 // the recording shown in place of a run; empty for none
    TCsvWriter FRecorder;
    bool FConfiguring = false;
    QTimer* FRefreshTimer;
    QTimer* FFlushTimer;
    QTimer* FFrameTimer;
};

} // namespace vexo
