#include "monitor/MonitorForm.h"

#include "client/Checks.h"
#include "client/RecordingReader.h"
#include "client/SettingsLint.h"
#include "forms/qt/QtCanvas.h"
#include "monitor/PWMStatusLabel.h"
#include "monitor/PlotTools.h"
#include "monitor/PollWorker.h"
#include "monitor/TracePlot.h"
#include "placement/KSavePos.h"
#include "platform/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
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

QString Number(double V) {
    return QString::number(V, 'f', 1);
}

// A small square in the trace's colour, so that the legend reads like the plot.
QIcon Swatch(const QColor& Colour) {
    QPixmap P(12, 12);
    P.fill(Colour);
    QPainter(&P).drawRect(0, 0, 11, 11);
    return QIcon(P);
}

const QString LimitTip = "The channel's low and high limit, as LO..HI (-100..900); empty for none";

// Asks for the link kind with the port's dialog still to come, so that a serial user does not
// have to edit the settings file to leave UDP.
std::optional<TTransportKind> AskKindDialog(QWidget* Parent, TTransportKind Current) {
    QDialog Dialog(Parent);
    Dialog.setObjectName("LinkKindDialog");
    Dialog.setWindowTitle("Link");
    auto* Layout = new QVBoxLayout(&Dialog);
    Layout->addWidget(new QLabel("How is the board connected?"));
    auto* Udp = new QRadioButton("UDP (network)");
    auto* Serial = new QRadioButton("Serial line");
    Udp->setObjectName("UdpKind");
    Serial->setObjectName("SerialKind");
    (Current == TTransportKind::UDP ? Udp : Serial)->setChecked(true);
    Layout->addWidget(Udp);
    Layout->addWidget(Serial);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Layout->addWidget(Buttons);
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Udp->isChecked() ? TTransportKind::UDP : TTransportKind::Serial;
}

QString WindowName(int32_t Seconds) {
    switch (Seconds) {
    case 0:
        return "all";
    case 10:
        return "10 s";
    case 60:
        return "1 min";
    default:
        return QString::number(Seconds / 60) + " min";
    }
}
} // namespace

TMonitorForm::TMonitorForm(TComponent* AOwner)
    : TQtFormWindow(AOwner), FRefreshTimer(new QTimer(this)), FFlushTimer(new QTimer(this)),
      FFrameTimer(new QTimer(this)) {
    Name = "MonitorForm";
    setObjectName("MonitorForm");
    // The title in every name the window system keeps, the older WM_NAME among them.
    setWindowTitle("Vexo Monitor");
    OnShow = [this](TComponent* Sender) { FormShow(Sender); };
    AskLinkKind = [this](TTransportKind Current) { return AskKindDialog(this, Current); };
    BuildControls();
    SavePos1 = new TSavePos(this);
    // Beside the main window's keys in the tool's file, not in a file of the monitor's own.
    SavePos1->IniFileName = ToolSettingsFile();

    // Reads come up to 100 times a second; the plot takes them a frame at a time, so that it
    // is drawn once for several of them.
    FFrameTimer->setSingleShot(true);
    connect(FFrameTimer, &QTimer::timeout, this, [this] { DrawPending(); });
    FRefreshTimer->setSingleShot(true);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
    connect(FFlushTimer, &QTimer::timeout, this, [this] {
        if (FRecorder.IsOpen() && !FRecorder.Flush())
            EndRecording();
    });
    TPollCallbacks Told;
    Told.ReadsDone = [this](const TPollResults& Results) {
        for (const TPollResult& R : Results)
            ReadDone(R);
    };
    Told.Released = [this] { LinkReleased(); };
    Told.PWMFailed = [this](const std::string& Text) { ShowState(QString::fromStdString(Text)); };
    Told.PWMStatusChanged = [this](const TPWMStatus& Status) { ShowPWMStatus(PWMStateLabel, Status); };
    FThread = std::make_unique<TPollThread>(std::move(Told));
    UpdateButtons();
}

TMonitorForm::~TMonitorForm() {
    FThread->Stop();
    FRun = 0;
    EndRecording();
    FThread.reset(); // the link's thread ends before the window's settings are written
    Guarded([this] { WriteMonitorChoices(ToolSettingsFile(), Choices()); });
    delete Plot; // before its paint box, which goes with the form's components
    // The placement component follows, as the form's components go.
}

void TMonitorForm::BuildControls() {
    auto* Root = new QVBoxLayout(this);
    Root->setContentsMargins(8, 8, 8, 0);

    auto* Bar = new QHBoxLayout;
    StartButton = new QPushButton("Start");
    StopButton = new QPushButton("Stop");
    auto* IntervalLabel = new QLabel("Interval");
    IntervalBox = new QSpinBox;
    IntervalBox->setRange(MinIntervalMs, MaxIntervalMs);
    IntervalBox->setSingleStep(10);
    IntervalBox->setSuffix(" ms");
    IntervalBox->setValue(DefaultIntervalMs);
    IntervalBox->setAccelerated(true);
    IntervalBox->setKeyboardTracking(false); // as the PWM boxes: no poll at 2 ms on the way to 250
    IntervalLabel->setBuddy(IntervalBox);
    LinkButton = new QPushButton("Link…");
    RecordButton = new QPushButton("Record…");
    OpenButton = new QPushButton("Open…");
    OpenButton->setToolTip("Show a recording (CSV) in the plot (Ctrl+O)");
    OpenButton->setShortcut(QKeySequence::Open);
    PictureButton = new QPushButton("Save picture…");
    StartButton->setObjectName("StartButton");
    StopButton->setObjectName("StopButton");
    IntervalBox->setObjectName("IntervalBox");
    LinkButton->setObjectName("LinkButton");
    RecordButton->setObjectName("RecordButton");
    OpenButton->setObjectName("OpenButton");
    PictureButton->setObjectName("PictureButton");
    // Room for each caption whatever the font: a style's hint can leave an ellipsis short.
    for (QPushButton* B : {StartButton, StopButton, LinkButton, RecordButton, OpenButton, PictureButton}) {
        const int Margin = B->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, B);
        const QString Caption = B == RecordButton ? QString("End recording") : B->text(); // its longer one
        const int Longest = B->fontMetrics().horizontalAdvance(Caption);
        B->setMinimumWidth(std::max(B->sizeHint().width(), Longest + 2 * Margin + 8));
    }
    Bar->addWidget(StartButton);
    Bar->addWidget(StopButton);
    Bar->addSpacing(12);
    Bar->addWidget(IntervalLabel);
    Bar->addWidget(IntervalBox);
    Bar->addSpacing(12);
    Bar->addWidget(LinkButton);
    Bar->addStretch(1);
    Bar->addWidget(RecordButton);
    Bar->addWidget(OpenButton);
    Bar->addWidget(PictureButton);
    Root->addLayout(Bar);

    auto* Middle = new QHBoxLayout;
    // The plot draws on a paint box of the widget set, laid out here with the rest.
    auto* Box = new TPaintBox(*this, TControlDescription{.Kind = ckPaintBox, .Name = "Plot", .TabOrder = 0});
    Plot = new TTracePlot(*Box);
    QWidget* PlotWidget = QtWidgetOf(*Box);
    PlotWidget->setObjectName("Plot");
    PlotWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    PlotWidget->setMinimumSize(Plot->MinimumSize().Width, Plot->MinimumSize().Height);
    Middle->addWidget(PlotWidget, 1);

    auto* Side = new QVBoxLayout;
    auto* Channels = new QGroupBox("Channels");
    auto* Grid = new QGridLayout(Channels);
    auto* Limits = new QGroupBox("Limits");
    auto* LimitGrid = new QGridLayout(Limits);
    const char* Heads[] = {"Last", "Min", "Max", "Mean"};
    for (int I = 0; I < 4; ++I) {
        auto* H = new QLabel(Heads[I]);
        H->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->addWidget(H, 0, I + 1);
    }
    const int FigureWidth = fontMetrics().horizontalAdvance("-32768.0") + 4;
    for (size_t C = 0; C < ADCChannels; ++C) {
        const int Row = static_cast<int>(C) + 1;
        auto* Box = new QCheckBox(QString("ADC%1").arg(C + 1));
        Box->setObjectName(QString("TraceBox%1").arg(C + 1));
        Box->setChecked(true);
        Box->setIcon(Swatch(QtColour(TraceColour(C))));
        QPalette Pal = Box->palette();
        Pal.setColor(QPalette::WindowText, QtColour(TraceColour(C)).darker(130));
        Box->setPalette(Pal);
        TraceBoxes[C] = Box;
        Grid->addWidget(Box, Row, 0);
        std::array<QLabel*, ADCChannels>* Columns[] = {&LastLabels, &MinLabels, &MaxLabels, &MeanLabels};
        const char* Names[] = {"Last", "Min", "Max", "Mean"};
        for (int I = 0; I < 4; ++I) {
            auto* L = new QLabel("–");
            L->setObjectName(QString("%1Label%2").arg(Names[I]).arg(C + 1));
            L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A label of a fixed size takes new text without laying the window out again,
            // which ten times a second would cost more than the reads themselves.
            L->setFixedSize(FigureWidth, L->sizeHint().height());
            (*Columns[I])[C] = L;
            Grid->addWidget(L, Row, I + 1);
        }
        connect(Box, &QCheckBox::toggled, this, [this, C](bool On) { Plot->SetTraceVisible(C, On); });
        auto* Out = new QLabel("0");
        Out->setObjectName(QString("OutLabel%1").arg(C + 1));
        Out->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Out->setFixedSize(fontMetrics().horizontalAdvance("000000") + 4, Out->sizeHint().height());
        OutLabels[C] = Out;
        Out->setToolTip(QString("Reads of ADC%1 outside its limits").arg(C + 1));
        auto* LimitName = new QLabel(QString("ADC%1").arg(C + 1));
        auto* Limit = new QLineEdit;
        LimitName->setBuddy(Limit);
        Limit->setObjectName(QString("LimitEdit%1").arg(C + 1));
        Limit->setPlaceholderText("LO..HI");
        Limit->setToolTip(LimitTip);
        Limit->setFixedWidth(fontMetrics().horizontalAdvance("-1000..1000") + 12);
        LimitEdits[C] = Limit;
        LimitGrid->addWidget(LimitName, Row - 1, 0);
        LimitGrid->addWidget(Limit, Row - 1, 1);
        // Beside the limit it counts against, in the channel's row of this box: the figures'
        // box has no room for a column more on a screen 800 pixels wide.
        LimitGrid->addWidget(Out, Row - 1, 2);
        connect(Limit, &QLineEdit::editingFinished, this, [this, C] { LimitEdited(C); });
    }
    Side->addWidget(Channels);

    auto* View = new QGroupBox("View");
    auto* ViewGrid = new QGridLayout(View);
    WindowBox = new QComboBox;
    WindowBox->setObjectName("WindowBox");
    for (int32_t S : TimeWindowsS)
        WindowBox->addItem(WindowName(S), S);
    auto* WindowLabel = new QLabel("Time window");
    WindowLabel->setBuddy(WindowBox);
    FollowButton = new QPushButton("Pause");
    FollowButton->setObjectName("FollowButton");
    FollowButton->setCheckable(true);
    ViewGrid->addWidget(WindowLabel, 0, 0);
    ViewGrid->addWidget(WindowBox, 0, 1);
    ViewGrid->addWidget(FollowButton, 1, 0, 1, 2);
    AxisEdit = new QLineEdit;
    AxisEdit->setObjectName("AxisEdit");
    AxisEdit->setPlaceholderText("counts: auto");
    AxisEdit->setToolTip(
        "The value axis held at LO..HI counts; Ctrl+wheel or a drag on the axis also sets it");
    AutoscaleButton = new QPushButton("Auto");
    AutoscaleButton->setToolTip("The value axis follows the data again (autoscale)");
    AutoscaleButton->setObjectName("AutoscaleButton");
    ClockBox = new QCheckBox("Time of day");
    ClockBox->setObjectName("ClockBox");
    ViewGrid->addWidget(ClockBox, 0, 2, 1, 2);
    ViewGrid->addWidget(AxisEdit, 1, 2);
    ViewGrid->addWidget(AutoscaleButton, 1, 3);
    AxisEdit->setFixedWidth(fontMetrics().horizontalAdvance("counts: auto") + 12);
    connect(AxisEdit, &QLineEdit::editingFinished, this, [this] { AxisEdited(); });
    connect(AutoscaleButton, &QPushButton::clicked, this, [this] { Plot->SetValueAxis(std::nullopt); });
    Plot->OnValueAxisChanged = [this] { ShowAxis(); };
    connect(ClockBox, &QCheckBox::toggled, this, [this](bool On) { Plot->SetClockTime(On); });
    connect(WindowBox, &QComboBox::currentIndexChanged, this,
            [this] { Plot->SetTimeWindow(static_cast<uint64_t>(WindowBox->currentData().toInt()) * 1000); });
    connect(FollowButton, &QPushButton::toggled, this, [this](bool Paused) {
        Plot->SetFollowing(!Paused);
        FollowButton->setText(Paused ? "Follow" : "Pause");
    });
    // A wheel turn or a drag on the plot pauses it too; the button says so.
    Plot->OnFollowingChanged = [this](bool Following) {
        if (FollowButton->isChecked() == Following)
            FollowButton->setChecked(!Following);
    };
    Side->addWidget(View);

    auto* Counts = new QGroupBox("Reads");
    auto* CountGrid = new QGridLayout(Counts);
    ReadsLabel = new QLabel("0");
    TimeoutsLabel = new QLabel("0");
    ErrorsLabel = new QLabel("0");
    LateLabel = new QLabel("0");
    ReadsLabel->setObjectName("ReadsLabel");
    TimeoutsLabel->setObjectName("TimeoutsLabel");
    ErrorsLabel->setObjectName("ErrorsLabel");
    LateLabel->setObjectName("LateLabel");
    const char* CountNames[] = {"Reads", "Timeouts", "Errors", "Late"};
    QLabel* CountLabels[] = {ReadsLabel, TimeoutsLabel, ErrorsLabel, LateLabel};
    for (int I = 0; I < 4; ++I) {
        CountGrid->addWidget(new QLabel(CountNames[I]), I, 0);
        CountLabels[I]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        CountLabels[I]->setFixedSize(fontMetrics().horizontalAdvance("0000000000") + 4,
                                     CountLabels[I]->sizeHint().height());
        CountGrid->addWidget(CountLabels[I], I, 1);
    }
    // Side by side, so that the window needs no more height for the limits.
    auto* Lower = new QHBoxLayout;
    Lower->addWidget(Counts);
    Lower->addWidget(Limits);
    Side->addLayout(Lower);
    Side->addStretch(1);
    Middle->addLayout(Side);
    Root->addLayout(Middle, 1);

    auto* Outputs = new QGroupBox("Outputs");
    auto* OutGrid = new QGridLayout(Outputs);
    for (size_t I = 0; I < 2; ++I) {
        auto* S = new QSlider(Qt::Horizontal);
        S->setRange(0, MaxPWM);
        S->setPageStep(64);
        S->setObjectName(QString("PWMSlider%1").arg(I + 1));
        auto* B = new QSpinBox;
        B->setRange(0, MaxPWM);
        B->setObjectName(QString("PWMBox%1").arg(I + 1));
        // A number typed is sent when it is whole (Enter, or leaving the box), never its first
        // digits on the way: 250 typed over 900 would drive 2 and 25 first. The arrows, Page
        // keys and the wheel still send each step.
        B->setKeyboardTracking(false);
        auto* L = new QLabel(QString("PWM%1").arg(I + 1));
        L->setBuddy(B);
        PWMSliders[I] = S;
        PWMBoxes[I] = B;
        const int Row = static_cast<int>(I);
        OutGrid->addWidget(L, Row, 0);
        OutGrid->addWidget(S, Row, 2);
        OutGrid->addWidget(B, Row, 3);
        connect(S, &QSlider::valueChanged, B, &QSpinBox::setValue);
        connect(B, &QSpinBox::valueChanged, S, &QSlider::setValue);
        // The box follows the slider and the slider the box; the value changes once.
        connect(B, &QSpinBox::valueChanged, this, [this] { PWMChanged(); });
    }
    PWMStateLabel = new QLabel;
    PWMStateLabel->setObjectName("PWMStateLabel");
    ShowPWMStatus(PWMStateLabel, TPWMStatus{});
    OutGrid->addWidget(PWMStateLabel, 0, 1, 2, 1);
    OutGrid->setColumnStretch(2, 1);
    Root->addWidget(Outputs);

    auto* Status = new QStatusBar;
    Status->setSizeGripEnabled(true);
    LinkLabel = new QLabel;
    StateLabel = new QLabel("stopped");
    RecordLabel = new QLabel;
    SettingsLabel = new QLabel;
    SettingsLabel->setObjectName("SettingsLabel");
    SettingsLabel->setStyleSheet("color: #a40000"); // a warning, readable on light and on grey
    SettingsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse); // a path to copy
    SettingsLabel->hide();
    LinkLabel->setObjectName("LinkLabel");
    StateLabel->setObjectName("StateLabel");
    RecordLabel->setObjectName("RecordLabel");
    auto* Bar2 = new QFrame;
    Bar2->setFrameShape(QFrame::VLine);
    Bar2->setFrameShadow(QFrame::Sunken);
    Status->addWidget(LinkLabel);
    Status->addWidget(Bar2);
    Status->addWidget(StateLabel, 1);
    Status->addWidget(SettingsLabel);
    Status->addPermanentWidget(RecordLabel);
    Root->addWidget(Status);

    connect(StartButton, &QPushButton::clicked, this, [this] { Guarded([this] { StartClick(); }); });
    connect(StopButton, &QPushButton::clicked, this, [this] { Guarded([this] { StopClick(); }); });
    connect(LinkButton, &QPushButton::clicked, this, [this] { Guarded([this] { LinkClick(); }); });
    connect(RecordButton, &QPushButton::clicked, this, [this] { Guarded([this] { RecordClick(); }); });
    connect(PictureButton, &QPushButton::clicked, this, [this] { Guarded([this] { PictureClick(); }); });
    connect(OpenButton, &QPushButton::clicked, this, [this] { Guarded([this] { OpenClick(); }); });
    connect(IntervalBox, &QSpinBox::valueChanged, this, [this](int Ms) {
        if (Running())
            FThread->SetInterval(Ms);
    });
    Plot->OnViewChanged = [this] { ScheduleRefresh(); };
    resize(1024, 640);
}

void TMonitorForm::FormShow(TComponent*) {
    // Each of these is one cycle of the store; a file that cannot be read is told in a message
    // box, and the window goes on with what it has.
    Guarded([this] { ApplyChoices(ReadMonitorChoices(ToolSettingsFile())); });
    LoadLink();
    if (StartAtShow)
        QTimer::singleShot(0, this, [this] { Guarded([this] { StartClick(); }); });
}

void TMonitorForm::LoadLink() {
    FLink.reset();
    const bool Read = Guarded([this] { FLink = StoredLink(ToolSettingsFile()); });
    const std::vector<std::string> Warnings =
        FLink ? LintSettingsFile(FLink->Source) : std::vector<std::string>{};
    QStringList Lines;
    for (const std::string& W : Warnings)
        Lines << QString::fromStdString(W);
    SettingsLabel->setText(Lines.join("\n"));
    SettingsLabel->setToolTip(Lines.join("\n"));
    SettingsLabel->setVisible(!Lines.isEmpty());
    if (FLink) {
        FThread->SetLink(*FLink);
        LinkLabel->setText(QString::fromStdString(DescribeLink(*FLink)));
        ShowState("stopped");
    } else {
        LinkLabel->setText("no link");
        ShowState(Read ? "stopped" : "the settings file cannot be read; try Link… once it can");
    }
    UpdateButtons();
}

TMonitorChoices TMonitorForm::Choices() const {
    TMonitorChoices C;
    C.IntervalMs = IntervalBox->value();
    C.WindowS = WindowBox->currentData().toInt();
    C.Traces = 0;
    for (size_t I = 0; I < ADCChannels; ++I)
        if (TraceBoxes[I]->isChecked())
            C.Traces |= 1 << I;
    C.ClockTime = ClockBox->isChecked();
    for (size_t I = 0; I < ADCChannels; ++I)
        C.Limits[I] = LimitOf(LimitEdits[I]->text().trimmed().toStdString());
    return C;
}

void TMonitorForm::ApplyChoices(const TMonitorChoices& C) {
    IntervalBox->setValue(C.IntervalMs);
    const int Index = WindowBox->findData(C.WindowS);
    WindowBox->setCurrentIndex(Index < 0 ? 1 : Index);
    Plot->SetTimeWindow(static_cast<uint64_t>(WindowBox->currentData().toInt()) * 1000);
    for (size_t I = 0; I < ADCChannels; ++I)
        TraceBoxes[I]->setChecked((C.Traces >> I) & 1);
    Plot->SetRawLimit(static_cast<size_t>(C.RawReads));
    ClockBox->setChecked(C.ClockTime);
    Plot->SetClockTime(C.ClockTime);
    for (size_t I = 0; I < ADCChannels; ++I) {
        LimitEdits[I]->setText(C.Limits[I] ? QString::fromStdString(RangeText(*C.Limits[I])) : "");
        Plot->SetLimit(I, C.Limits[I]);
    }
}

void TMonitorForm::AxisEdited() {
    const std::string Text = AxisEdit->text().trimmed().toStdString();
    if (Text.empty()) {
        Plot->SetValueAxis(std::nullopt);
        return;
    }
    TRange Range;
    const auto Refusal = ParseRange(Text, Range);
    if (Refusal || Range.Low == Range.High) {
        ShowState(QString::fromStdString(Refusal ? *Refusal : "the value axis needs LO below HI"));
        ShowAxis();
        return;
    }
    Plot->SetValueAxis(std::pair<double, double>(Range.Low, Range.High));
}

void TMonitorForm::ShowAxis() {
    const auto Axis = Plot->FixedValueAxis();
    if (!Axis) {
        AxisEdit->clear();
        return;
    }
    if (AxisEdit->hasFocus())
        return; // being typed in
    // A zoomed axis may reach past the counts a range can hold: written as it is, not held to them.
    AxisEdit->setText(QString("%1..%2").arg(std::lround(Axis->first)).arg(std::lround(Axis->second)));
}

void TMonitorForm::LimitEdited(size_t Channel) {
    const std::string Text = LimitEdits[Channel]->text().trimmed().toStdString();
    TRange Range;
    const auto Refusal = Text.empty() ? std::nullopt : ParseRange(Text, Range);
    if (Refusal) {
        const QString Why = QString("ADC%1 limits: ").arg(Channel + 1) + QString::fromStdString(*Refusal);
        ShowState(Why);
        // The status line gives way to the next read's; the box keeps saying what is wrong.
        LimitEdits[Channel]->setStyleSheet("color: #a40000");
        LimitEdits[Channel]->setToolTip(Why);
        return;
    }
    LimitEdits[Channel]->setStyleSheet("");
    LimitEdits[Channel]->setToolTip(LimitTip);
    Plot->SetLimit(Channel, Text.empty() ? std::nullopt : std::optional<TRange>(Range));
    Refresh();
}

void TMonitorForm::UpdateButtons() {
    StartButton->setEnabled(!Running() && FLink && !FConfiguring);
    StopButton->setEnabled(Running());
    LinkButton->setEnabled(!FConfiguring);
    OpenButton->setEnabled(!Running() && !FConfiguring);
    RecordButton->setText(FRecorder.IsOpen() ? "End recording" : "Record…");
}

void TMonitorForm::ShowState(const QString& Text) {
    if (StateLabel->text() != Text) // every read tells it; most tell what it says already
        StateLabel->setText(Text);
}

void TMonitorForm::StartClick() {
    if (Running() || !FLink || FConfiguring)
        return;
    FReads = FTimeouts = FErrors = FLate = 0;
    FLast.reset();
    FPending.clear();
    FOriginKnown = false;
    FShown.clear();
    Plot->Clear();
    FRun = FThread->Start(IntervalBox->value());
    ShowState("polling");
    // The key that started it stops it: focus goes to Stop, not to the next box in line.
    const bool Focused = StartButton->hasFocus();
    UpdateButtons();
    if (Focused)
        StopButton->setFocus();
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
    const bool Focused = StopButton->hasFocus();
    UpdateButtons();
    if (Focused)
        StartButton->setFocus();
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
    if (!FFrameTimer->isActive())
        FFrameTimer->start(FrameMs);
    if (R.Status == TReadStatus::Ok) {
        FLast = R.Values;
        ShowState("polling");
    } else {
        ++(R.Status == TReadStatus::Timeout ? FTimeouts : FErrors);
        ShowState(QString::fromStdString(Result.Failure));
    }
    if (FRecorder.IsOpen() && !FRecorder.Write(R))
        EndRecording();
    ScheduleRefresh();
}

void TMonitorForm::ScheduleRefresh() {
    if (!FRefreshTimer->isActive())
        FRefreshTimer->start(RefreshMs);
}

void TMonitorForm::DrawPending() {
    FFrameTimer->stop();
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
        LastLabels[C]->setText(FLast ? QString::number((*FLast)[C]) : "–");
        const TTracePlot::TChannelStats S = Plot->Stats(C);
        MinLabels[C]->setText(S.Any ? QString::number(S.Min) : "–");
        MaxLabels[C]->setText(S.Any ? QString::number(S.Max) : "–");
        MeanLabels[C]->setText(S.Any ? Number(S.Mean) : "–");
        OutLabels[C]->setText((Plot->OutsideAtLeast(C) ? QString::fromUtf8("\u2265") : QString()) +
                              QString::number(Plot->Outside(C)));
    }
    ReadsLabel->setText(QString::number(FReads));
    TimeoutsLabel->setText(QString::number(FTimeouts));
    ErrorsLabel->setText(QString::number(FErrors));
    LateLabel->setText(QString::number(FLate));
}

void TMonitorForm::PWMChanged() {
    FThread->SetPWM(static_cast<uint16_t>(PWMBoxes[0]->value()), static_cast<uint16_t>(PWMBoxes[1]->value()));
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

QString TMonitorForm::AskFile(const QString& Caption, const QString& Filter, const QString& Suffix,
                              bool Save) {
    // Qt's own dialog, the same on every desktop.
    QFileDialog Dialog(this, Caption, QString(), Filter);
    Dialog.setObjectName("FileDialog");
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!Save)
        Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setDefaultSuffix(Suffix);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
    return Dialog.selectedFiles().first();
}

void TMonitorForm::RecordClick() {
    if (FRecorder.IsOpen()) {
        EndRecording();
        return;
    }
    const QString Path = AskFile("Record reads", "CSV files (*.csv);;All files (*)", "csv");
    if (!Path.isEmpty())
        StartRecording(Path);
}

bool TMonitorForm::StartRecording(const QString& Path) {
    EndRecording();
    if (!FRecorder.Open(Path.toStdString())) {
        ShowMessage("Cannot record to " + Path.toStdString() + ": " + FRecorder.Error());
        return false;
    }
    RecordLabel->setText("recording to " + Path);
    FFlushTimer->start(FlushMs);
    UpdateButtons();
    return true;
}

void TMonitorForm::EndRecording() {
    if (!FRecorder.IsOpen())
        return;
    FFlushTimer->stop();
    const std::string Path = FRecorder.Path();
    const bool Ok = FRecorder.Close();
    RecordLabel->setText(Ok ? "" : "recording failed");
    UpdateButtons();
    if (!Ok)
        ShowMessage("The recording " + Path + " is incomplete: " + FRecorder.Error());
}

void TMonitorForm::PictureClick() {
    const QString Path = AskFile("Save picture", "PNG images (*.png)", "png");
    if (Path.isEmpty())
        return;
    std::vector<std::string> Title;
    for (const QString& Line : PictureTitle())
        Title.push_back(Line.toStdString());
    const auto Picture =
        TitledPicture(*Plot->Picture(), Title, [this](int W, int H) { return CreateImage(*this, W, H); });
    if (!Picture->SavePNG(Path.toStdString()))
        ShowMessage("Cannot write the picture to " + Path.toStdString());
}

QStringList TMonitorForm::PictureTitle() const {
    // Enough to tell one picture from another on paper: when, from which board, and what the
    // traces held.
    const QString Source = FShown.isEmpty() ? LinkLabel->text() : "recording " + FShown;
    QStringList Lines{QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss t") + " · " + Source};
    QStringList Figures;
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!Plot->TraceVisible(C))
            continue;
        const TTracePlot::TChannelStats S = Plot->Stats(C);
        Figures << (S.Any ? QString("ADC%1 min %2 max %3 mean %4")
                                .arg(C + 1)
                                .arg(S.Min)
                                .arg(S.Max)
                                .arg(Number(S.Mean))
                          : QString("ADC%1 no values").arg(C + 1));
    }
    Lines << Figures.join(" · ");
    return Lines;
}

void TMonitorForm::OpenClick() {
    if (Running())
        return;
    const QString Path = AskFile("Open a recording", "CSV files (*.csv);;All files (*)", "csv", false);
    if (!Path.isEmpty())
        OpenRecording(Path);
}

bool TMonitorForm::OpenRecording(const QString& Path) {
    if (Running())
        return false;
    const TRecording Rec = ReadRecordingFile(Path.toStdString());
    if (!Rec.Error.empty()) {
        ShowMessage("Cannot show " + Path.toStdString() + ": " + Rec.Error);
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
    QString State = QString("showing %1: %2 reads").arg(Path).arg(Rec.Readings.size());
    if (!Rec.BadRows.empty()) {
        State += QString(Rec.BadRows.size() == 1 ? ", %1 row left out, " : ", %1 rows left out, ")
                     .arg(Rec.BadRows.size()) +
                 QString::fromStdString(DescribeBadRow(Rec.BadRows.front()));
        QStringList All;
        for (const TBadRow& B : Rec.BadRows)
            All << QString::fromStdString(DescribeBadRow(B));
        StateLabel->setToolTip(All.mid(0, 50).join("\n"));
    } else {
        StateLabel->setToolTip({});
    }
    ShowState(State);
    Refresh();
    return true;
}

} // namespace vexo
