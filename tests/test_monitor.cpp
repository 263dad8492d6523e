// The monitor window on the offscreen platform, against the board simulator on loopback; and
// its small parts on their own: the pacing of PWM frames and the stored choices.
#include "forms/qt/QtCanvas.h"
#include "monitor/LinkKindDialog.h"
#include "monitor/MonitorForm.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PWMThrottle.h"
#include "monitor/PollWorker.h"
#include "monitor/TraceGaps.h"
#include "monitor/TracePlot.h"
#include "protocol/BoardProtocol.h"

#include "placement/KSavePos.h"
#include "platform/Errors.h"
#include "tests/FormLayout.h"
#include "tests/GuiSupport.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"
#include "tests/UnreadableSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;

namespace {

// --- PWM pacing, on clock readings alone -------------------------------------------------

using namespace std::chrono_literals;
using TTime = TPWMThrottle::TTime;

struct ThrottleStep {
    TTime Now;
    std::optional<TPWMThrottle::TValues> Want; // a wish made at Now, before asking
    std::optional<TPWMThrottle::TValues> Sent; // what Due gives at Now
    TTime WaitAfter;                           // Wait at Now, after asking
    int WaitMsAfter;                           // and what a timer is set to
};
struct ThrottleCase {
    const char* Name;
    TTime Start; // added to every Now
    std::vector<ThrottleStep> Steps;
};
void PrintTo(const ThrottleCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class PWMThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(PWMThrottleTest, KeepsTheGapAndSendsTheNewestWish) {
    TPWMThrottle T(50ms);
    for (const ThrottleStep& S : GetParam().Steps) {
        const TTime Now = GetParam().Start + S.Now;
        if (S.Want)
            T.Want(S.Want->first, S.Want->second);
        EXPECT_EQ(T.Due(Now), S.Sent) << "at " << S.Now.count() << " ns";
        EXPECT_EQ(T.Wait(Now), S.WaitAfter) << "at " << S.Now.count() << " ns";
        EXPECT_EQ(T.WaitMs(Now), S.WaitMsAfter) << "at " << S.Now.count() << " ns";
    }
}

using V = TPWMThrottle::TValues;
// 2^32 ms, where the old 32-bit millisecond tick wrapped.
constexpr TTime OldTickWrap = std::chrono::milliseconds(int64_t{1} << 32);
INSTANTIATE_TEST_SUITE_P(
    Cases, PWMThrottleTest,
    ::testing::Values(
        ThrottleCase{"FirstWishGoesAtOnce", 1s, {{0ms, V{1, 2}, V{1, 2}, 0ms, 0}, {1ms, {}, {}, 0ms, 0}}},
        ThrottleCase{"SecondWaitsOutTheGap",
                     1s,
                     {{0ms, V{1, 2}, V{1, 2}, 0ms, 0},
                      {10ms, V{3, 4}, {}, 40ms, 40},
                      {49ms, {}, {}, 1ms, 1},
                      {50ms, {}, V{3, 4}, 0ms, 0}}},
        // The edge in real time: 49.999999 ms is not yet the gap, and the timer is not set to 0.
        ThrottleCase{"ANanosecondShortIsNotAllowed",
                     1s,
                     {{0ms, V{1, 2}, V{1, 2}, 0ms, 0},
                      {50ms - 1ns, V{3, 4}, {}, 1ns, 1},
                      {50ms, {}, V{3, 4}, 0ms, 0}}},
        // A frame sent late in one millisecond and the next early in another: 50 ticks of a
        // millisecond counter apart, 49.001 ms in time.
        ThrottleCase{"FiftyTicksAreNotFiftyMilliseconds",
                     1s,
                     {{999us, V{1, 2}, V{1, 2}, 0ms, 0},
                      {50ms, V{3, 4}, {}, 999us, 1},
                      {50ms + 999us, {}, V{3, 4}, 0ms, 0}}},
        ThrottleCase{"OnlyTheNewestOfAQuickRunIsSent",
                     1s,
                     {{0ms, V{1, 1}, V{1, 1}, 0ms, 0},
                      {5ms, V{2, 2}, {}, 45ms, 45},
                      {20ms, V{3, 3}, {}, 30ms, 30},
                      {30ms, V{4, 4}, {}, 20ms, 20},
                      {60ms, {}, V{4, 4}, 0ms, 0},
                      {200ms, {}, {}, 0ms, 0}}},
        ThrottleCase{"AWishAfterALongPauseGoesAtOnce",
                     1s,
                     {{0ms, V{1, 1}, V{1, 1}, 0ms, 0}, {5000ms, V{2, 2}, V{2, 2}, 0ms, 0}}},
        ThrottleCase{
            "FromTimeZero", 0ns, {{0ns, V{1, 1}, V{1, 1}, 0ms, 0}, {1ns, V{2, 2}, {}, 50ms - 1ns, 50}}},
        ThrottleCase{"WhereTheOldTickWrapped",
                     OldTickWrap - 16ms,
                     {{0ms, V{1, 1}, V{1, 1}, 0ms, 0},
                      {20ms, V{2, 2}, {}, 30ms, 30},
                      {50ms - 1ns, {}, {}, 1ns, 1},
                      {50ms, {}, V{2, 2}, 0ms, 0}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A send that takes its time (the first opens the port) does not shorten the next gap.
TEST(PWMThrottleSend, TheGapCountsFromWhenTheFrameHasGone) {
    TPWMThrottle T(50ms);
    T.Want(1, 1);
    ASSERT_EQ(T.Due(1s), V(1, 1));
    T.SentAt(1s + 3ms);
    T.Want(2, 2);
    EXPECT_EQ(T.Due(1s + 53ms - 1ns), std::nullopt);
    EXPECT_EQ(T.Wait(1s + 50ms), 3ms);
    EXPECT_EQ(T.Due(1s + 53ms), V(2, 2));
}

// --- Stored choices -----------------------------------------------------------------------

struct ChoicesCase {
    const char* Name;
    std::string Lines; // of section Default
    TMonitorChoices Want;
};
void PrintTo(const ChoicesCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class StoredChoices : public ::testing::TestWithParam<ChoicesCase> {};

TEST_P(StoredChoices, ReadHeldToWhatTheWindowOffers) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\n" + GetParam().Lines);
    const TMonitorChoices C = ReadMonitorChoices(Home.IniPath());
    EXPECT_EQ(C.IntervalMs, GetParam().Want.IntervalMs);
    EXPECT_EQ(C.WindowS, GetParam().Want.WindowS);
    EXPECT_EQ(C.Traces, GetParam().Want.Traces);
    EXPECT_EQ(C.RawReads, GetParam().Want.RawReads);
    EXPECT_EQ(C.ClockTime, GetParam().Want.ClockTime);
    EXPECT_EQ(C.Limits, GetParam().Want.Limits);
}

constexpr int64_t DayReads = 24 * 3600 * 100;

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredChoices,
    ::testing::Values(
        ChoicesCase{"NoneStored", "", {100, 60, 15}},
        ChoicesCase{
            "AsStored", "MONITOR_INTERVAL=250\r\nMONITOR_WINDOW=600\r\nMONITOR_TRACES=5\r\n", {250, 600, 5}},
        ChoicesCase{"AllTheTime", "MONITOR_WINDOW=0\r\n", {100, 0, 15}},
        ChoicesCase{"IntervalBelowItsRange", "MONITOR_INTERVAL=1\r\n", {10, 60, 15}},
        ChoicesCase{"IntervalAboveItsRange", "MONITOR_INTERVAL=$7FFFFFFF\r\n", {10000, 60, 15}},
        ChoicesCase{"NegativeInterval", "MONITOR_INTERVAL=-5\r\n", {10, 60, 15}},
        ChoicesCase{"TextForAnInterval", "MONITOR_INTERVAL=fast\r\n", {100, 60, 15}},
        ChoicesCase{"AWindowNotOffered", "MONITOR_WINDOW=30\r\n", {100, 60, 15}},
        ChoicesCase{"NoTraceShown", "MONITOR_TRACES=0\r\n", {100, 60, 0}},
        ChoicesCase{"TracesBeyondFourBits", "MONITOR_TRACES=16\r\n", {100, 60, 15}},
        ChoicesCase{"NegativeTraces", "MONITOR_TRACES=-1\r\n", {100, 60, 15}},
        ChoicesCase{"LowerCaseKeys", "monitor_interval=20\r\n", {20, 60, 15}},
        ChoicesCase{"RawHours", "MONITOR_RAW_HOURS=2\r\n", {100, 60, 15, 720000}},
        ChoicesCase{"RawReadings", "MONITOR_RAW_READINGS=5000\r\n", {100, 60, 15, 5000}},
        ChoicesCase{"RawReadingsBeforeHours",
                    "MONITOR_RAW_HOURS=2\r\nMONITOR_RAW_READINGS=300\r\n",
                    {100, 60, 15, 300}},
        ChoicesCase{"RawReadingsZeroLeavesHours",
                    "MONITOR_RAW_READINGS=0\r\nMONITOR_RAW_HOURS=1\r\n",
                    {100, 60, 15, 360000}},
        ChoicesCase{
            "RawHoursBeyondAYear", "MONITOR_RAW_HOURS=100000\r\n", {100, 60, 15, int64_t{24 * 366} * 360000}},
        ChoicesCase{"RawHoursNegative", "MONITOR_RAW_HOURS=-3\r\n", {100, 60, 15, DayReads}},
        ChoicesCase{"RawReadingsText", "MONITOR_RAW_READINGS=lots\r\n", {100, 60, 15, DayReads}},
        ChoicesCase{"ClockTimeAndLimits",
                    "MONITOR_CLOCKTIME=1\r\nMONITOR_ADC1_LIMITS=-100..900\r\n"
                    "MONITOR_ADC4_LIMITS=777..777\r\n",
                    {100, 60, 15, DayReads, true, {TRange{-100, 900}, {}, {}, TRange{777, 777}}}},
        // A limit that is not one is none, whatever part of it reads.
        ChoicesCase{"LimitsThatAreNone",
                    "MONITOR_ADC1_LIMITS=900..100\r\nMONITOR_ADC2_LIMITS=0x10..20\r\n"
                    "MONITOR_ADC3_LIMITS=5\r\nMONITOR_ADC4_LIMITS=0..40000\r\n",
                    {100, 60, 15}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StoredChoicesWrite, OneSaveThatLeavesEveryOtherLineAsItWas) {
    test::ScopedConfigHome Home;
    const std::string Before = "; kept\r\n[DEFAULT]\r\nMAINFORMTOP=7\r\nCOMPORT1_UDPPORT=9\r\n"
                               "MONITOR_WINDOW=10\r\n[OTHER]\r\nMONITOR_INTERVAL=1\r\n";
    Home.SetIni(Before);
    WriteMonitorChoices(Home.IniPath(), {250, 600, 9});
    EXPECT_EQ(Home.Ini(),
              "; kept\r\n\r\n[DEFAULT]\r\nMAINFORMTOP=7\r\nCOMPORT1_UDPPORT=9\r\n"
              "MONITOR_WINDOW=600\r\nMONITOR_INTERVAL=250\r\nMONITOR_TRACES=9\r\n"
              "MONITOR_CLOCKTIME=0\r\nMONITOR_ADC1_LIMITS=\r\nMONITOR_ADC2_LIMITS=\r\n"
              "MONITOR_ADC3_LIMITS=\r\nMONITOR_ADC4_LIMITS=\r\n\r\n[OTHER]\r\nMONITOR_INTERVAL=1\r\n");
}

// --- The window against the simulator -----------------------------------------------------

// Waits, handling events and reading the simulator's output so that it never blocks on it.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs, test::BoardProcess* Board = nullptr) {
    QElapsedTimer T;
    T.start();
    while (!Done()) {
        if (T.elapsed() > TimeoutMs)
            return false;
        if (Board)
            (void)Board->Lines();
        QTest::qWait(5);
    }
    return true;
}

std::vector<std::string> Split(const std::string& Text, char Sep) {
    std::vector<std::string> Parts;
    std::string Part;
    std::istringstream In(Text);
    while (std::getline(In, Part, Sep))
        Parts.push_back(Part);
    return Parts;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// Every pixel of Picture, as the saved file holds it: RGB, fully opaque.
QImage ImageOf(const TImageCanvas& Picture) {
    QImage Image(Picture.Width(), Picture.Height(), QImage::Format_RGB32);
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (int X = 0; X < Picture.Width(); ++X) {
            const TColour C = Picture.Pixel(X, Y);
            Image.setPixel(X, Y, qRgb(C.R, C.G, C.B));
        }
    return Image;
}

class MonitorWindow : public ::testing::Test {
protected:
    void TearDown() override { delete Form; }
    // The simulator with Args on a free loopback port, the tool's settings pointing there, and
    // the window shown.
    void Open(std::vector<std::string> Args, const std::string& ExtraLines = "") {
        Args.insert(Args.begin(), {"--udp", "127.0.0.1:0"});
        Board = std::make_unique<test::BoardProcess>(Args);
        SetToolIni(test::LoopbackIni(Board->Port()) + ExtraLines);
        Form = new TMonitorForm(nullptr);
        Form->Show();
        // Never anything but the simulator on loopback.
        ASSERT_TRUE(Form->Link().has_value());
        ASSERT_EQ(Form->Link()->Kind, TTransportKind::UDP);
        ASSERT_EQ(Form->Link()->Address, "127.0.0.1");
    }
    bool WaitForReads(uint64_t N, int TimeoutMs = 10000) {
        return WaitFor([&] { return Form->Reads() >= N; }, TimeoutMs, Board.get());
    }
    QStringList Column(const std::array<TLabel*, ADCChannels>& Labels) {
        Form->Refresh();
        QStringList L;
        for (TLabel* Label : Labels)
            L << QString::fromStdString(Label->Caption());
        return L;
    }
    std::string LinkOfTheBoard() const { return "udp 127.0.0.1:" + std::to_string(Board->Port()); }
    // Answers the file dialog that the next click opens with Path.
    static void SaveAs(const std::string& Path) {
        test::WhenModal([Path](QWidget* W) {
            auto* D = qobject_cast<QFileDialog*>(W);
            auto* Name = D ? D->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!Name) {
                ADD_FAILURE() << "no file dialog with a name box: " << W->metaObject()->className();
                W->close();
                return;
            }
            Name->setText(QString::fromStdString(Path));
            QTest::keyClick(Name, Qt::Key_Return); // as a user ends it
        });
    }
    // Enter in an edit box, as a person ends what they typed.
    static void Enter(TEdit* Box, const std::string& Text) {
        Box->SetText(Text);
        QTest::keyClick(QtOf(Box), Qt::Key_Return);
    }

    // The tool's settings file, which the monitor shares.
    std::string ToolPath() const { return Home.Dir() + "/vexo-test.ini"; }
    std::string ToolIni() const { return test::ReadFile(ToolPath()).value_or(""); }
    void SetToolIni(const std::string& Bytes) const { test::WriteFile(ToolPath(), Bytes); }

    // A program named vexo-monitor: a file of its own would be vexo-monitor.ini.
    test::ScopedConfigHome Home{"vexo-monitor"};
    test::MessageLog Log;
    std::unique_ptr<test::BoardProcess> Board;
    TMonitorForm* Form = nullptr;
};

// A file edited by hand with LF line ends reads as one line: no link, and the status bar says why.
TEST_F(MonitorWindow, HandEditedSettingsAreToldInTheStatusBar) {
    SetToolIni("[DEFAULT]\nCOMPORT1_UDPMODE=1\nCOMPORT1_IPADDRESS=127.0.0.1\nCOMPORT1_UDPPORT=9\n");
    Form = new TMonitorForm(nullptr);
    Form->Show();
    ASSERT_TRUE(Form->Link().has_value());
    EXPECT_TRUE(Form->Link()->FirstRun) << "the rules hold: no link is read from it";
    EXPECT_TRUE(QtOf(Form->SettingsLabel)->isVisible());
    EXPECT_EQ(Form->SettingsLabel->Caption(),
              ToolPath() + ": lines end in LF only; the settings file needs CR LF");
    EXPECT_EQ(QtOf(Form->SettingsLabel)->palette().color(QPalette::WindowText), QColor(0xa4, 0, 0))
        << "in red";
    // Beside the link in the status line, the state after it; none over another.
    const TBounds Link = Form->LinkLabel->Bounds(), Warning = Form->SettingsLabel->Bounds(),
                  State = Form->StateLabel->Bounds();
    EXPECT_GT(Warning.Left, Link.Left + Link.Width);
    EXPECT_GE(State.Left, Warning.Left + Warning.Width);
    EXPECT_EQ(Warning.Top, Link.Top);
    EXPECT_EQ(test::LayoutFaults(*Form, QtOf(Form)->width(), QtOf(Form)->height()),
              std::vector<std::string>{});
    test::Shoot(QtOf(Form), "monitor-settings-warning");
    EXPECT_TRUE(Log.Texts.empty()) << "a warning, not a message box";
}

TEST_F(MonitorWindow, ShowsWhatTheSimulatorSends) {
    Open({"--adc4", "777"});
    Form->PWMBoxes[0]->SetValue(300);
    QtOf(Form->PWMSliders[1])->setValue(700);
    EXPECT_EQ(Form->PWMSliders[0]->Position(), 300) << "the slider follows its box";
    EXPECT_EQ(Form->PWMBoxes[1]->Value(), 700) << "the box follows its slider";
    ASSERT_TRUE(Board->WaitForLine("set PWM 300 700", 5000));
    EXPECT_EQ(Form->LinkLabel->Caption(), LinkOfTheBoard());
    EXPECT_EQ(Form->StateLabel->Caption(), "stopped");
    EXPECT_FALSE(Form->SettingsLabel->Visible()) << Form->SettingsLabel->Caption();
    EXPECT_FALSE(Form->StopButton->Enabled());

    QtOf(Form->StartButton)->click();
    EXPECT_EQ(Form->StateLabel->Caption(), "polling");
    EXPECT_FALSE(Form->StartButton->Enabled());
    ASSERT_TRUE(WaitForReads(5));
    const QStringList Last = Column(Form->LastLabels);
    EXPECT_EQ(Last[0], "300");
    EXPECT_EQ(Last[1], "700");
    EXPECT_EQ(Last[3], "777");
    // ADC3 ramps: between its minimum and maximum of the time shown.
    EXPECT_LE(Column(Form->MinLabels)[2].toInt(), Last[2].toInt());
    EXPECT_GE(Column(Form->MaxLabels)[2].toInt(), Last[2].toInt());
    EXPECT_EQ(Column(Form->MeanLabels)[3], "777.0");
    EXPECT_EQ(Column(Form->MinLabels)[0], "300");
    EXPECT_EQ(Form->Timeouts(), 0u);
    EXPECT_EQ(Form->Errors(), 0u);
    EXPECT_EQ(Form->ReadsLabel->Caption(), std::to_string(Form->Reads()));
    EXPECT_GE(Form->Plot->Points(), 5u);

    // The outputs move while polling; the reads follow.
    QtOf(Form->PWMSliders[0])->setValue(1023);
    ASSERT_TRUE(WaitFor([&] { return Column(Form->LastLabels)[0] == "1023"; }, 5000, Board.get()));
    QtOf(Form->StopButton)->click();
    EXPECT_EQ(Form->StateLabel->Caption(), "stopped");
    EXPECT_TRUE(Form->StartButton->Enabled());
    EXPECT_EQ(test::ClippedOrOverlapping(QtOf(Form)), QStringList{});
    // Pause holds the view; Follow brings it back to the newest read.
    QtOf(Form->FollowButton)->click();
    EXPECT_FALSE(Form->Plot->Following());
    EXPECT_EQ(Form->FollowButton->Caption(), "Follow");
    EXPECT_TRUE(Form->FollowButton->Down());
    QtOf(Form->FollowButton)->click();
    EXPECT_TRUE(Form->Plot->Following());
    EXPECT_EQ(Form->FollowButton->Caption(), "Pause");
    // A turn of the wheel on the plot pauses it as well, and the button follows.
    QWidget* Plot = QtOf(Form->PlotBox);
    const QPoint Mid = Plot->rect().center();
    QWheelEvent Wheel(Mid, Plot->mapToGlobal(Mid), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Plot, &Wheel);
    EXPECT_FALSE(Form->Plot->Following());
    EXPECT_EQ(Form->FollowButton->Caption(), "Follow");
    EXPECT_TRUE(Form->FollowButton->Down());
    QtOf(Form->FollowButton)->click();
    EXPECT_TRUE(Form->Plot->Following());
    test::Shoot(QtOf(Form), "monitor-window");
    EXPECT_TRUE(Log.Texts.empty());
}

// The window at the size it is laid out for, at its smallest and larger: the plot takes what
// the window grows by, the figures keep their size beside it, nothing lies over anything else
// and every text fits its control.
TEST_F(MonitorWindow, TheLayoutHoldsAtEverySize) {
    Open({});
    const TFormDescription& D = MonitorFormDescription();
    QWidget* Window = QtOf(Form);
    EXPECT_EQ(Form->SmallestSize().Width, D.MinClientWidth);
    EXPECT_EQ(Form->SmallestSize().Height, D.MinClientHeight);
    Window->resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(Window->size(), QSize(D.MinClientWidth, D.MinClientHeight))
        << "smaller than the controls' room";
    // The longest texts the figures and the buttons take.
    Form->PWMStateLabel->SetCaption(DescribePWMStatus({TPWMState::NotTaken, MaxPWM, MaxPWM}));
    for (size_t C = 0; C < ADCChannels; ++C) {
        Form->MeanLabels[C]->SetCaption("-32768.0");
        Form->OutLabels[C]->SetCaption("\u2265999999");
    }
    Form->ReadsLabel->SetCaption("4294967296");
    Form->RecordButton->SetCaption("End recording");
    const struct {
        const char* Name;
        QSize Client;
    } Sizes[] = {{"designed", {D.ClientWidth, D.ClientHeight}},
                 {"smallest", {D.MinClientWidth, D.MinClientHeight}},
                 {"large", {1600, 1000}}};
    const auto Described = std::find_if(D.Controls.begin(), D.Controls.end(),
                                        [](const TControlDescription& C) { return C.Name == "Plot"; });
    ASSERT_NE(Described, D.Controls.end());
    const TBounds DesignedPlot = {Described->Left, Described->Top, Described->Width, Described->Height};
    for (const auto& S : Sizes) {
        Window->resize(S.Client);
        QApplication::processEvents();
        ASSERT_EQ(Window->size(), S.Client) << S.Name;
        EXPECT_EQ(test::LayoutFaults(*Form, S.Client.width(), S.Client.height()), std::vector<std::string>{})
            << S.Name;
        EXPECT_EQ(test::ClippedOrOverlapping(Window), QStringList{}) << S.Name;
        const TBounds Plot = Form->PlotBox->Bounds();
        EXPECT_EQ(Plot.Width - DesignedPlot.Width, S.Client.width() - D.ClientWidth) << S.Name;
        EXPECT_EQ(Plot.Height - DesignedPlot.Height, S.Client.height() - D.ClientHeight) << S.Name;
        // The side panel beside the plot, at the window's right edge; the outputs at its bottom.
        EXPECT_EQ(Form->ChannelsGroup->Bounds().Left, Plot.Left + Plot.Width + 8) << S.Name;
        EXPECT_EQ(Form->PictureButton->Bounds().Left + Form->PictureButton->Bounds().Width,
                  S.Client.width() - 8);
        EXPECT_EQ(Form->OutputsGroup->Bounds().Top, Plot.Top + Plot.Height + 6) << S.Name;
        EXPECT_EQ(Form->OutputsGroup->Bounds().Width, S.Client.width() - 16) << S.Name;
        // Room for the value labels, the whole legend and a few ticks, however small the window.
        EXPECT_GE(Plot.Width, Form->Plot->MinimumSize().Width) << S.Name;
        EXPECT_GE(Plot.Height, Form->Plot->MinimumSize().Height) << S.Name;
        test::Shoot(Window, QString("monitor-%1").arg(S.Name));
    }
    EXPECT_TRUE(Log.Texts.empty());
}

TEST_F(MonitorWindow, QuickSliderMovesEndInTheLastValueWithFramesApart) {
    Open({});
    for (int V = 0; V <= 1000; V += 10)
        QtOf(Form->PWMSliders[0])->setValue(V);
    Form->PWMBoxes[1]->SetValue(5);
    ASSERT_TRUE(Board->WaitForLine("set PWM 1000 5", 5000)) << "the last value is always sent";
    QTest::qWait(100);
    int Frames = 0;
    for (const std::string& L : Board->Lines())
        Frames += L.find("set PWM") != std::string::npos;
    EXPECT_LT(Frames, 20) << "102 changes within a few milliseconds are not 102 frames";
}

// --- What was asked and what the board has ------------------------------------------------

struct AwayCase {
    const char* Name;
    bool Restart;      // the board is stopped and a new one started on the same port
    bool SetWhileAway; // PWM2 is moved while no reply comes
};
void PrintTo(const AwayCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class MonitorPWMAway : public MonitorWindow, public ::testing::WithParamInterface<AwayCase> {
protected:
    bool LabelSays(const std::string& Text, int TimeoutMs = 10000) {
        return WaitFor([&] { return Form->PWMStateLabel->Caption() == Text; }, TimeoutMs, Board.get());
    }
    QColor LabelColour() const { return QtOf(Form->PWMStateLabel)->palette().color(QPalette::WindowText); }
};

// A value set while the board is away, and one it had before it went, reach it once it answers
// again; beside the sliders the window says whether the board has them.
TEST_P(MonitorPWMAway, TheAskedValuesGoAgainWhenTheLinkComesBack) {
    const AwayCase& C = GetParam();
    Open({});
    EXPECT_EQ(Form->PWMStateLabel->Caption(), "not set from this window");
    const QColor Plain = LabelColour();
    Form->StartClick();
    ASSERT_TRUE(WaitForReads(3));
    Form->PWMBoxes[0]->SetValue(300);
    ASSERT_TRUE(Board->WaitForLine("set PWM 300 0", 5000));
    ASSERT_TRUE(LabelSays("300 / 0 taken by the board")) << Form->PWMStateLabel->Caption();
    EXPECT_EQ(LabelColour(), Plain);
    const uint16_t Port = Board->Port();
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // Away: stopped for good, or answering no more.
    Board.reset();
    if (!C.Restart)
        Board =
            std::make_unique<test::BoardProcess>(std::vector<std::string>{"--udp", Address, "--no-reply"});
    const uint64_t Timeouts = Form->Timeouts();
    ASSERT_TRUE(WaitFor([&] { return Form->Timeouts() >= Timeouts + 2; }, 10000, Board.get()));
    uint16_t Pwm2 = 0;
    if (C.SetWhileAway) {
        Pwm2 = 500;
        QtOf(Form->PWMSliders[1])->setValue(Pwm2);
    }
    const std::string Asked = "300 / " + std::to_string(Pwm2);
    ASSERT_TRUE(LabelSays(Asked + " not yet taken by the board")) << Form->PWMStateLabel->Caption();
    EXPECT_EQ(LabelColour(), QColor(0xa4, 0, 0)) << "a warning";
    // Back: a new board on the same port, which drives nothing until told.
    Board.reset();
    Board = std::make_unique<test::BoardProcess>(std::vector<std::string>{"--udp", Address});
    const std::string Frame = "set PWM 300 " + std::to_string(Pwm2);
    EXPECT_TRUE(Board->WaitForLine(Frame, 10000)) << "the asked values were not sent again";
    EXPECT_TRUE(LabelSays(Asked + " taken by the board")) << Form->PWMStateLabel->Caption();
    EXPECT_EQ(LabelColour(), Plain);
    EXPECT_EQ(Form->PWMBoxes[0]->Value(), 300);
    EXPECT_EQ(Form->PWMBoxes[1]->Value(), Pwm2);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorPWMAway,
                         ::testing::Values(AwayCase{"StoppedAndRestarted", true, false},
                                           AwayCase{"SetWhileStopped", true, true},
                                           AwayCase{"SetWhileItDoesNotAnswer", false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Typing in a PWM box, against a peer that keeps every frame ----------------------------

test::Bytes PWMFrame(uint16_t Pwm1, uint16_t Pwm2) {
    const auto F = EncodeSetPWM(Pwm1, Pwm2);
    return test::Bytes(F.begin(), F.end());
}

// The window on a peer that records what arrives, PWM1's box holding 900 as sent and the keyboard
// in that box.
class MonitorPWMBox : public MonitorWindow {
protected:
    void SetUp() override {
        SetToolIni(test::LoopbackIni(Peer.Port()));
        Form = new TMonitorForm(nullptr);
        Form->Show();
        ASSERT_EQ(Form->Link()->Address, "127.0.0.1");
        QtOf(Form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(Form)));
        Box = QtOf(Form->PWMBoxes[0]);
        Box->setValue(900);
        ASSERT_EQ(Peer.Recv(2000), PWMFrame(900, 0));
        Box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Box->hasFocus());
    }
    // As a person mends 900 into 250: three backspaces and three digits.
    void Type250() {
        QTest::keyClick(Box, Qt::Key_End);
        for (int I = 0; I < 3; ++I)
            QTest::keyClick(Box, Qt::Key_Backspace);
        QTest::keyClicks(Box, "250");
        ASSERT_EQ(Box->text(), "250");
    }
    test::UdpPeer Peer;
    QSpinBox* Box = nullptr;
};

struct BoxEndCase {
    const char* Name;
    std::function<void(TMonitorForm*)> End; // what the person does after the last digit
};
void PrintTo(const BoxEndCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class MonitorPWMBoxEnds : public MonitorPWMBox, public ::testing::WithParamInterface<BoxEndCase> {};

TEST_P(MonitorPWMBoxEnds, SendTheWholeNumberAndNoneOfItsDigitsOnTheWay) {
    Type250();
    EXPECT_TRUE(Peer.Quiet(300)) << "a number still being typed was sent";
    EXPECT_EQ(Form->PWMSliders[0]->Position(), 900) << "the slider moved, and would send, while typing";
    GetParam().End(Form);
    EXPECT_EQ(Peer.Recv(2000), PWMFrame(250, 0));
    EXPECT_EQ(Form->PWMSliders[0]->Position(), 250);
    EXPECT_TRUE(Peer.Quiet(200)) << "more than the one frame";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorPWMBoxEnds,
    ::testing::Values(
        BoxEndCase{"Return", [](TMonitorForm* F) { QTest::keyClick(QtOf(F->PWMBoxes[0]), Qt::Key_Return); }},
        BoxEndCase{"KeypadEnter",
                   [](TMonitorForm* F) {
                       QTest::keyClick(QtOf(F->PWMBoxes[0]), Qt::Key_Enter, Qt::KeypadModifier);
                   }},
        BoxEndCase{"TabToTheNextControl",
                   [](TMonitorForm* F) { QTest::keyClick(QtOf(F->PWMBoxes[0]), Qt::Key_Tab); }},
        BoxEndCase{"ClickInTheOtherBox",
                   [](TMonitorForm* F) {
                       QSpinBox* Other = QtOf(F->PWMBoxes[1]);
                       QTest::mouseClick(Other, Qt::LeftButton, {}, QPoint(8, Other->height() / 2));
                       ASSERT_TRUE(Other->hasFocus());
                   }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MonitorPWMBox, ArrowsPageKeysAndTheWheelSendEachStep) {
    const auto Step = [&](Qt::Key Key, uint16_t Want) {
        QTest::keyClick(Box, Key);
        EXPECT_EQ(Peer.Recv(2000), PWMFrame(Want, 0)) << "after key " << Key;
    };
    Step(Qt::Key_Up, 901);
    Step(Qt::Key_Down, 900);
    Step(Qt::Key_PageUp, 910);
    Step(Qt::Key_PageDown, 900);
    const QPoint Mid = Box->rect().center();
    QWheelEvent Wheel(Mid, Box->mapToGlobal(Mid), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box, &Wheel);
    EXPECT_EQ(Peer.Recv(2000), PWMFrame(901, 0)) << "after a turn of the wheel";
    // An arrow after typing steps from the number typed, and only that step is sent.
    Type250();
    Step(Qt::Key_Up, 251);
    EXPECT_EQ(Form->PWMSliders[0]->Position(), 251);
    EXPECT_TRUE(Peer.Quiet(200));
}

TEST_F(MonitorPWMBox, TheSliderStillSendsAsItMoves) {
    QSlider* Slider = QtOf(Form->PWMSliders[0]);
    Slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Slider, Qt::Key_Left);
    EXPECT_EQ(Peer.Recv(2000), PWMFrame(899, 0));
    EXPECT_EQ(Box->value(), 899) << "the box follows its slider";
    QTest::keyClick(Slider, Qt::Key_PageDown);
    EXPECT_EQ(Peer.Recv(2000), PWMFrame(835, 0));
    EXPECT_TRUE(Peer.Quiet(200));
}

struct FaultCase {
    const char* Name;
    std::vector<std::string> Args;
    bool Timeouts, Errors; // which of them the faults give
};
void PrintTo(const FaultCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class MonitorFaults : public MonitorWindow, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MonitorFaults, AreCountedAndNeverEndTheRun) {
    Open(GetParam().Args);
    Form->IntervalBox->SetValue(10);
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(30, 20000));
    Form->Refresh();
    EXPECT_TRUE(Form->Running());
    EXPECT_EQ(Form->Timeouts() > 0, GetParam().Timeouts) << Form->Timeouts();
    EXPECT_EQ(Form->Errors() > 0, GetParam().Errors) << Form->Errors();
    EXPECT_EQ(Form->TimeoutsLabel->Caption(), std::to_string(Form->Timeouts()));
    EXPECT_EQ(Form->ErrorsLabel->Caption(), std::to_string(Form->Errors()));
    EXPECT_EQ(Form->Late(), 0u) << "a reply that never comes is not late";
    if (GetParam().Args[0] == "--drop-every") {
        // Every third request goes unanswered: a third of the reads, give or take the one in
        // progress and a late reply dropped.
        const double Share = static_cast<double>(Form->Timeouts()) / static_cast<double>(Form->Reads());
        EXPECT_NEAR(Share, 1.0 / 3, 0.1) << Form->Timeouts() << " of " << Form->Reads();
        ASSERT_TRUE(WaitFor([&] { return Form->Plot->Points() > 0; }, 1000));
    }
    if (GetParam().Errors) {
        const std::string Length = GetParam().Args[1];
        EXPECT_TRUE(
            WaitFor([&] { return Contains(Form->StateLabel->Caption(), "had " + Length + " bytes"); }, 2000))
            << Form->StateLabel->Caption();
    }
    EXPECT_TRUE(Log.Texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorFaults,
                         ::testing::Values(FaultCase{"EveryThirdDropped", {"--drop-every", "3"}, true, false},
                                           FaultCase{"ShortReplies", {"--reply-length", "5"}, false, true},
                                           FaultCase{"LongReplies", {"--reply-length", "12"}, false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Every reply comes 50 ms after its read has timed out (200 ms). Taken by the next read, each
// would be drawn as a good reading with the previous request's values under the newer time.
TEST_F(MonitorWindow, RepliesAfterTheirTimeoutAreCountedAsLateAndNeverDrawn) {
    Open({"--delay", "250"});
    Form->IntervalBox->SetValue(10);
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(6, 20000));
    Form->Refresh();
    EXPECT_EQ(Form->Timeouts(), Form->Reads());
    EXPECT_EQ(Form->Plot->Points(), 0u);
    // Each read after the first dropped the reply owed to the one before.
    EXPECT_EQ(Form->Late(), Form->Reads() - 1);
    EXPECT_EQ(Form->LateLabel->Caption(), std::to_string(Form->Late()));
    EXPECT_TRUE(QtOf(Form->LateLabel)->isVisible());
    // Beside Timeouts, in the box of the reads' counts.
    const TBounds Group = Form->ReadsGroup->Bounds();
    EXPECT_TRUE(test::Inside(Form->LateLabel->Bounds(), Group)) << test::BoxText(Form->LateLabel->Bounds());
    EXPECT_TRUE(test::Inside(Form->TimeoutsLabel->Bounds(), Group));
    EXPECT_TRUE(Form->Running());
}

TEST_F(MonitorWindow, NoReplyNamesTheLinkAndTheWait) {
    Open({"--no-reply"});
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(1, 5000));
    EXPECT_EQ(Form->StateLabel->Caption(), "no reply from " + LinkOfTheBoard() + " within 200 ms");
    EXPECT_EQ(Form->Timeouts(), Form->Reads());
    EXPECT_TRUE(Form->Running());
}

TEST_F(MonitorWindow, StopIsShownAtOnceWhileAReadWaitsOutItsTimeout) {
    Open({"--no-reply"});
    Form->IntervalBox->SetValue(10);
    QWidget* Window = QtOf(Form);
    for (int Round = 0; Round < 3; ++Round) {
        const uint64_t Before = Form->Reads();
        QtOf(Form->StartButton)->click();
        // The worker is inside a read once the simulator has the request: its reply will
        // never come, so the read waits its whole 200 ms.
        ASSERT_TRUE(Board->WaitForLine("get ADCs, not answered", 5000));
        QTest::qWait(20);
        // The window answers while the read waits: a resize and a repaint within a frame.
        QElapsedTimer T;
        T.start();
        Window->resize(Window->width() + 10, Window->height());
        Window->repaint();
        QCoreApplication::processEvents();
        const qint64 Redrawn = T.elapsed();
        T.restart();
        QtOf(Form->StopButton)->click();
        Window->repaint();
        const qint64 Stopped = T.elapsed();
        EXPECT_FALSE(Form->Running());
        EXPECT_EQ(Form->StateLabel->Caption(), "stopped");
        EXPECT_TRUE(Form->StartButton->Enabled());
        // Upper bounds with room for a loaded machine; waiting for the read would take
        // most of its 200 ms.
        EXPECT_LT(Redrawn, 100) << "ms for a resize and a repaint while the read waits";
        EXPECT_LT(Stopped, 100) << "ms from Stop to a stopped window on the screen";
        // The read that was waiting ends in its time-out; its result is nobody's.
        QTest::qWait(350);
        EXPECT_EQ(Form->Reads(), Before) << "a read of a stopped run was counted";
        EXPECT_EQ(Form->StateLabel->Caption(), "stopped");
        (void)Board->Lines();
    }
}

TEST_F(MonitorWindow, RecordingHoldsEveryReadShown) {
    Open({"--drop-every", "4", "--adc4", "-5"});
    Form->IntervalBox->SetValue(20);
    Form->PWMBoxes[0]->SetValue(42);
    ASSERT_TRUE(Board->WaitForLine("set PWM 42 0", 5000));
    const std::string Path = Home.Dir() + "/run.csv";
    SaveAs(Path);
    QtOf(Form->RecordButton)->click();
    ASSERT_EQ(Form->RecordButton->Caption(), "End recording");
    EXPECT_EQ(Form->RecordLabel->Caption(), "recording to " + Path);
    EXPECT_TRUE(Form->RecordLabel->Visible());
    const int64_t StartedUtc = WallClockMs();
    QtOf(Form->StartButton)->click();
    // Rows reach the file while the run goes on, at least once a second.
    ASSERT_TRUE(WaitForReads(10));
    QTest::qWait(1300);
    const size_t RowsSoFar = Split(test::ReadFile(Path).value_or(""), '\n').size();
    EXPECT_GE(RowsSoFar, 10u) << "rows not flushed within a second";
    EXPECT_EQ(test::LayoutFaults(*Form, QtOf(Form)->width(), QtOf(Form)->height()),
              std::vector<std::string>{})
        << "the status line with a recording";
    ASSERT_TRUE(WaitForReads(60));
    QtOf(Form->StopButton)->click();
    const int64_t StoppedUtc = WallClockMs();
    EXPECT_EQ(Form->RecordButton->Caption(), "Record…");
    EXPECT_FALSE(Form->RecordLabel->Visible());

    const std::vector<std::string> Lines = Split(test::ReadFile(Path).value_or(""), '\n');
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines[0], CsvHeader);
    ASSERT_EQ(Lines.size() - 1, Form->Reads()) << "one row per read shown";
    uint64_t Timeouts = 0, Ok = 0;
    double LastTime = -1;
    for (size_t I = 1; I < Lines.size(); ++I) {
        const std::vector<std::string> F = Split(Lines[I], ',');
        ASSERT_EQ(F.size(), 7u) << Lines[I];
        const double Time = std::stod(F[0]);
        // The clock time of the read, and the same distance from the start as time_s says.
        const std::optional<int64_t> Utc = ParseUtcText(F[6]);
        ASSERT_TRUE(Utc) << Lines[I];
        EXPECT_GE(*Utc, StartedUtc - 1) << Lines[I];
        EXPECT_LE(*Utc, StoppedUtc) << Lines[I];
        EXPECT_NEAR(static_cast<double>(*Utc - StartedUtc) / 1000.0, Time, 0.5) << Lines[I];
        EXPECT_GE(Time, LastTime) << Lines[I];
        LastTime = Time;
        if (F[5] == "ok") {
            ++Ok;
            EXPECT_EQ(F[1], "42") << Lines[I];
            EXPECT_EQ(F[2], "0") << Lines[I];
            EXPECT_EQ(F[4], "-5") << Lines[I];
        } else {
            EXPECT_EQ(F[5], "timeout") << Lines[I];
            EXPECT_EQ(Lines[I].substr(Lines[I].find(','), 13), ",,,,,timeout,");
            ++Timeouts;
        }
    }
    EXPECT_EQ(Timeouts, Form->Timeouts());
    EXPECT_EQ(Ok, Form->Plot->Points());
    EXPECT_GT(Timeouts, 0u);
    EXPECT_TRUE(Log.Texts.empty());
}

TEST_F(MonitorWindow, ClosingTheWindowCompletesTheRecording) {
    Open({});
    const std::string Path = Home.Dir() + "/closed.csv";
    ASSERT_TRUE(Form->StartRecording(Path));
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(3));
    const uint64_t Reads = Form->Reads();
    delete Form;
    Form = nullptr;
    const std::vector<std::string> Lines = Split(test::ReadFile(Path).value_or(""), '\n');
    // The reads counted, and perhaps one that came while the window was going.
    EXPECT_GE(Lines.size() - 1, Reads);
    EXPECT_LE(Lines.size() - 1, Reads + 1);
}

TEST_F(MonitorWindow, ARecordingThatCannotBeWrittenIsTold) {
    Open({});
    EXPECT_FALSE(Form->StartRecording(Home.Dir() + "/no/such/folder/x.csv"));
    ASSERT_EQ(Log.Texts.size(), 1u);
    EXPECT_NE(Log.Texts[0].find("Cannot record to"), std::string::npos) << Log.Texts[0];
    EXPECT_EQ(Form->RecordButton->Caption(), "Record…");
}

// The file-size limit stands in for a full disk: the rows stop fitting while the run goes on.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit New = FOld;
        New.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &New);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};

TEST_F(MonitorWindow, ARecordingThatRunsOutOfRoomIsToldAndThePollingGoesOn) {
    Open({});
    Form->IntervalBox->SetValue(10);
    const std::string Path = Home.Dir() + "/full.csv";
    {
        ScopedFileSizeLimit Limit(1024);
        ASSERT_TRUE(Form->StartRecording(Path));
        QtOf(Form->StartButton)->click();
        ASSERT_TRUE(WaitFor([&] { return !Log.Texts.empty(); }, 10000, Board.get()))
            << "1 KiB holds about 50 rows: a flush within a second of that fails";
    }
    EXPECT_NE(Log.Texts[0].find("is incomplete"), std::string::npos) << Log.Texts[0];
    EXPECT_EQ(Form->RecordLabel->Caption(), "recording failed");
    EXPECT_TRUE(Form->RecordLabel->Visible());
    EXPECT_EQ(Form->RecordButton->Caption(), "Record…");
    const uint64_t Reads = Form->Reads();
    ASSERT_TRUE(WaitForReads(Reads + 5)) << "the run goes on";
    EXPECT_TRUE(Form->Running());
    EXPECT_LE(test::ReadFile(Path).value_or("").size(), 1024u);
}

TEST_F(MonitorWindow, SavesThePlotAsPNG) {
    Open({});
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(5));
    QtOf(Form->StopButton)->click();
    const std::string Path = Home.Dir() + "/plot.png";
    SaveAs(Path);
    QtOf(Form->PictureButton)->click();
    QImage Saved(QString::fromStdString(Path));
    ASSERT_FALSE(Saved.isNull());
    // The plot as drawn, under a title of two lines: the date and link, then the figures.
    const QImage Plot = ImageOf(*Form->Plot->Picture());
    ASSERT_EQ(Saved.width(), Plot.width());
    const int Title = Saved.height() - Plot.height();
    EXPECT_GE(Title, 2 * QtOf(Form)->fontMetrics().height());
    EXPECT_EQ(Saved.convertToFormat(QImage::Format_RGB32).copy(0, Title, Plot.width(), Plot.height()), Plot);
    int Inked = 0;
    for (int Y = 0; Y < Title; ++Y)
        for (int X = 0; X < Saved.width(); ++X)
            Inked += Saved.pixel(X, Y) != qRgb(255, 255, 255);
    EXPECT_GT(Inked, 200) << "no title drawn";
    const std::vector<std::string> Lines = Form->PictureTitle();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_TRUE(Contains(Lines[0], QDate::currentDate().toString("yyyy-MM-dd").toStdString())) << Lines[0];
    EXPECT_TRUE(Contains(Lines[0], Form->LinkLabel->Caption())) << Lines[0];
    const TTracePlot::TChannelStats Ramp = Form->Plot->Stats(2);
    EXPECT_EQ(Lines[1], "ADC1 min 0 max 0 mean 0.0 · ADC2 min 0 max 0 mean 0.0 · ADC3 min " +
                            std::to_string(Ramp.Min) + " max " + std::to_string(Ramp.Max) + " mean " +
                            QString::number(Ramp.Mean, 'f', 1).toStdString() +
                            " · ADC4 min 512 max 512 mean 512.0");
    EXPECT_EQ(test::ReadFile(Path).value_or("").substr(1, 3), "PNG");
}

TEST_F(MonitorWindow, ChoicesAndPlacementGoUnderTheirOwnKeysBesideTheOthers) {
    // The main window's and the port's lines, and a section of someone else's.
    const std::string Others = "MAINFORMSTATE=0\r\nMAINFORMTOP=11\r\nMAINFORMLEFT=12\r\n"
                               "MAINFORMWIDTH=500\r\nMAINFORMHEIGHT=400\r\nCOMPORT1_ID=1\r\n";
    Open({}, Others + "\r\n[ELSEWHERE]\r\nMONITOR_INTERVAL=3\r\n");
    const std::string Before = ToolIni();
    EXPECT_EQ(Before, test::LoopbackIni(Board->Port()) + Others + "\r\n[ELSEWHERE]\r\nMONITOR_INTERVAL=3\r\n")
        << "showing the window writes nothing";
    Form->IntervalBox->SetValue(250);
    QComboBox* Windows = QtOf(Form->WindowBox);
    Windows->setCurrentIndex(Windows->findText("10 min"));
    QtOf(Form->TraceBoxes[2])->click();
    EXPECT_FALSE(Form->Plot->TraceVisible(2));
    EXPECT_EQ(Form->Plot->TimeWindow(), 600000u);
    // Above the window's smallest, and on the test's screen, which is 800 pixels wide.
    Form->SetLeft(4);
    Form->SetTop(130);
    Form->SetWidth(796);
    Form->SetHeight(600);
    delete Form;
    Form = nullptr;

    const std::string After = ToolIni();
    EXPECT_EQ(After, test::LoopbackIni(Board->Port()) + Others +
                         "MONITOR_INTERVAL=250\r\nMONITOR_WINDOW=600\r\nMONITOR_TRACES=11\r\n"
                         "MONITOR_CLOCKTIME=0\r\nMONITOR_ADC1_LIMITS=\r\nMONITOR_ADC2_LIMITS=\r\n"
                         "MONITOR_ADC3_LIMITS=\r\nMONITOR_ADC4_LIMITS=\r\n"
                         "MONITORFORMSTATE=0\r\nMONITORFORMTOP=130\r\nMONITORFORMLEFT=4\r\n"
                         "MONITORFORMWIDTH=796\r\nMONITORFORMHEIGHT=600\r\n"
                         "\r\n[ELSEWHERE]\r\nMONITOR_INTERVAL=3\r\n");
    EXPECT_FALSE(test::ReadFile(Home.Dir() + "/vexo-monitor.ini"))
        << "nothing in a file of the monitor's own";

    // The next window comes back with them.
    Form = new TMonitorForm(nullptr);
    Form->Show();
    EXPECT_EQ(Form->IntervalBox->Value(), 250);
    EXPECT_EQ(QtOf(Form->WindowBox)->currentText(), "10 min");
    EXPECT_EQ(Form->Plot->TimeWindow(), 600000u);
    EXPECT_FALSE(Form->TraceBoxes[2]->Checked());
    EXPECT_FALSE(Form->Plot->TraceVisible(2));
    EXPECT_TRUE(Form->TraceBoxes[3]->Checked());
    EXPECT_EQ(QtOf(Form)->frameGeometry(), QRect(4, 130, 796, 600));
    EXPECT_TRUE(Log.Texts.empty());
}

TEST_F(MonitorWindow, TheIntervalIsKeptWhilePolling) {
    Open({});
    Form->IntervalBox->SetValue(500);
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(1));
    QTest::qWait(1100);
    EXPECT_LE(Form->Reads(), 4u) << "at 500 ms, about three reads in 1.1 s";
    Form->IntervalBox->SetValue(10);
    const uint64_t Before = Form->Reads();
    QTest::qWait(1000);
    EXPECT_GE(Form->Reads(), Before + 10) << "the new interval applies to the run going on";
}

TEST_F(MonitorWindow, ATypedIntervalAppliesOnceItIsWhole) {
    Open({});
    QtOf(Form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(Form)));
    QSpinBox* Box = QtOf(Form->IntervalBox);
    Box->setFocus(Qt::TabFocusReason); // which selects the text, as Tab does
    QTest::keyClicks(Box, "250");
    EXPECT_EQ(Form->IntervalBox->Value(), 100) << "the interval changed to its first digits on the way";
    QTest::keyClick(Box, Qt::Key_Return);
    EXPECT_EQ(Form->IntervalBox->Value(), 250);
    EXPECT_EQ(Box->suffix(), " ms");
}

// Answers the next modal dialog, which must be the one of the link kind: Kind (0 UDP, 1 serial)
// is chosen and OK clicked, then Then runs; no Kind (-1) cancels it.
void AnswerPortDialog(QString& Shown, std::function<void(QLineEdit*)> Fill);

void AnswerKindDialog(int Kind, std::function<void()> Then) {
    test::WhenModal([Kind, Then](QWidget* W) {
        if (W->objectName() != "LinkKindDialog") {
            ADD_FAILURE() << "not the dialog of the link kind: " << W->metaObject()->className();
            W->close();
            return;
        }
        EXPECT_EQ(W->windowTitle(), "Link");
        auto* Item = W->findChild<QRadioButton*>("KindGroupItem" + QString::number(std::max(Kind, 0)));
        auto* Ok = W->findChild<QPushButton*>("OkButton");
        auto* Cancel = W->findChild<QPushButton*>("CancelButton");
        if (!Item || !Ok || !Cancel) {
            ADD_FAILURE() << "no item " << Kind << ", OK or Cancel";
            W->close();
            return;
        }
        if (Kind < 0) {
            Cancel->click();
            return;
        }
        Item->click();
        if (Then)
            Then();
        Ok->click();
    });
}

// Answers the next two modal dialogs: the link kind with UDP, then the UDP one: its title goes
// to Shown, Fill sees each of its two edit boxes, then Ok is clicked.
void AnswerUDPDialog(QString& Shown, std::function<void(QLineEdit*)> Fill) {
    AnswerKindDialog(0, [&Shown, Fill] { AnswerPortDialog(Shown, Fill); });
}

void AnswerPortDialog(QString& Shown, std::function<void(QLineEdit*)> Fill) {
    test::WhenModal([&Shown, Fill](QWidget* W) {
        Shown = W->windowTitle();
        auto Edits = W->findChildren<QLineEdit*>();
        if (Edits.size() != 2) {
            ADD_FAILURE() << "not the UDP dialog: " << W->metaObject()->className();
            W->close();
            return;
        }
        for (QLineEdit* E : Edits)
            Fill(E);
        for (QPushButton* B : W->findChildren<QPushButton*>())
            if (test::Shown(B->text()) == "Ok") {
                B->click();
                return;
            }
        ADD_FAILURE() << "no Ok button";
        W->close();
    });
}

TEST_F(MonitorWindow, LinkButtonEditsTheStoredLinkAndPollsThere) {
    // The stored link names a port where nobody answers; the dialog moves it to the simulator.
    test::UdpPeer Nobody;
    Board =
        std::make_unique<test::BoardProcess>(std::vector<std::string>{"--udp", "127.0.0.1:0", "--adc4", "9"});
    SetToolIni(test::LoopbackIni(Nobody.Port()) + "MAINFORMTOP=5\r\n");
    Form = new TMonitorForm(nullptr);
    Form->Show();
    QtOf(Form->StartButton)->click();
    QString Shown;
    AnswerUDPDialog(Shown, [&](QLineEdit* E) {
        if (E->text() == QString::number(Nobody.Port()))
            E->setText(QString::number(Board->Port()));
    });
    QtOf(Form->LinkButton)->click();
    EXPECT_FALSE(Form->Running()) << "the link is changed on a stopped run";
    ASSERT_TRUE(WaitFor([&] { return !Shown.isEmpty() && Form->StartButton->Enabled(); }, 5000));
    EXPECT_EQ(Shown, "UDP settings");
    const std::string Ini = ToolIni();
    EXPECT_NE(Ini.find("COMPORT1_UDPPORT=" + std::to_string(Board->Port()) + "\r\n"), std::string::npos)
        << Ini;
    EXPECT_NE(Ini.find("MAINFORMTOP=5\r\n"), std::string::npos) << Ini;
    EXPECT_EQ(Form->LinkLabel->Caption(), LinkOfTheBoard());
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(2));
    EXPECT_EQ(Column(Form->LastLabels)[3], "9");
}

// The kind of link is chosen in the window: serial is stored in the key the port reads, and its
// own dialog follows; a cancelled choice changes nothing.
struct KindCase {
    const char* Name;
    int Kind; // the item clicked (0 UDP, 1 serial); -1 cancels
    const char* StoredMode;
    const char* Dialog; // the title of the dialog that follows; none when none does
    const char* Label;  // how the link reads after
};
void PrintTo(const KindCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class MonitorLinkKind : public MonitorWindow, public ::testing::WithParamInterface<KindCase> {};

TEST_P(MonitorLinkKind, IsChosenBeforeThePortsDialog) {
    Board = std::make_unique<test::BoardProcess>(std::vector<std::string>{"--udp", "127.0.0.1:0"});
    SetToolIni(test::LoopbackIni(Board->Port()));
    Form = new TMonitorForm(nullptr);
    Form->Show();
    QString Shown;
    bool Closed = false;
    AnswerKindDialog(GetParam().Kind, [&] {
        test::WhenModal([&](QWidget* W) {
            Shown = W->windowTitle();
            W->close(); // cancelled: the kind stays as chosen, the rest as it was
            Closed = true;
        });
    });
    QtOf(Form->LinkButton)->click();
    ASSERT_TRUE(WaitFor([&] { return Form->LinkButton->Enabled() && (Closed || !GetParam().Dialog); }, 5000));
    EXPECT_EQ(Shown, GetParam().Dialog ? GetParam().Dialog : "");
    const std::string Ini = ToolIni();
    EXPECT_NE(Ini.find(std::string("COMPORT1_UDPMODE=") + GetParam().StoredMode + "\r\n"), std::string::npos)
        << Ini;
    EXPECT_EQ(Form->LinkLabel->Caption().rfind(GetParam().Label, 0), 0u) << Form->LinkLabel->Caption();
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorLinkKind,
                         ::testing::Values(KindCase{"Serial", 1, "0", "Serial interface settings", "serial "},
                                           KindCase{"Cancelled", -1, "1", nullptr, "udp 127.0.0.1:"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The question on its own, by the keys: it opens on the kind in use, the arrows choose, Enter
// takes the choice and Esc cancels.
struct KindKeysCase {
    const char* Name;
    TTransportKind Current;
    std::vector<Qt::Key> Keys;
    std::optional<TTransportKind> Want;
};
void PrintTo(const KindKeysCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class LinkKindKeys : public ::testing::TestWithParam<KindKeysCase> {};

TEST_P(LinkKindKeys, ChooseAndEnd) {
    const KindKeysCase& C = GetParam();
    bool Checked = false;
    test::WhenModal([&](QWidget* W) {
        const bool Serial = C.Current == TTransportKind::Serial;
        EXPECT_TRUE(W->findChild<QRadioButton*>(Serial ? "KindGroupItem1" : "KindGroupItem0")->isChecked());
        QWidget* Focus = W->focusWidget();
        ASSERT_TRUE(Focus && Focus->objectName().startsWith("KindGroupItem")) << "the focus on the kinds";
        EXPECT_EQ(test::ClippedOrOverlapping(W), QStringList{});
        test::Shoot(W, "monitor-link-kind");
        Checked = true;
        for (Qt::Key K : C.Keys)
            QTest::keyClick(W->focusWidget(), K);
    });
    EXPECT_EQ(AskLinkKindDialog(nullptr, C.Current), C.Want);
    EXPECT_TRUE(Checked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkKindKeys,
    ::testing::Values(
        KindKeysCase{"EnterTakesTheKindInUse", TTransportKind::UDP, {Qt::Key_Return}, TTransportKind::UDP},
        KindKeysCase{"DownThenEnterIsSerial",
                     TTransportKind::UDP,
                     {Qt::Key_Down, Qt::Key_Return},
                     TTransportKind::Serial},
        KindKeysCase{
            "UpFromSerialIsUdp", TTransportKind::Serial, {Qt::Key_Up, Qt::Key_Return}, TTransportKind::UDP},
        KindKeysCase{"EscCancels", TTransportKind::Serial, {Qt::Key_Down, Qt::Key_Escape}, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class MonitorUnreadable : public ::testing::TestWithParam<test::UnreadableSettings> {};

TEST_P(MonitorUnreadable, SettingsAreToldInAMessageAndNothingIsPolled) {
    test::ScopedConfigHome Home{"vexo-monitor"};
    test::MessageLog Log;
    const std::string Path = Home.Dir() + "/vexo-test.ini";
    GetParam().Make(Path);
    auto* Form = new TMonitorForm(nullptr);
    Form->Show();
    ASSERT_FALSE(Log.Texts.empty());
    EXPECT_NE(Log.Texts[0].find(Path), std::string::npos) << Log.Texts[0];
    EXPECT_TRUE(QtOf(Form)->isVisible());
    // Asserted: a window that fell back to the default peer must not be started here.
    ASSERT_FALSE(Form->Link().has_value());
    ASSERT_FALSE(Form->StartButton->Enabled()) << "no link to poll: not the default peer either";
    EXPECT_EQ(Form->LinkLabel->Caption(), "no link");
    Form->StartClick();
    EXPECT_FALSE(Form->Running());
    delete Form; // its choices and placement cannot be written either: told, not raised
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorUnreadable,
                         ::testing::Values(test::SettingsLinkToItself, test::SettingsFifo,
                                           test::SettingsFolder, test::SettingsLinkToFolder),
                         test::UnreadableName);

} // namespace

namespace {

TEST_F(MonitorWindow, OnAFirstRunLinkShowsTheUDPDialogAndStoresTheLinkAsTheWindowWould) {
    Board =
        std::make_unique<test::BoardProcess>(std::vector<std::string>{"--udp", "127.0.0.1:0", "--adc4", "3"});
    ASSERT_FALSE(test::ReadFile(ToolPath())) << "no settings file yet";
    Form = new TMonitorForm(nullptr);
    Form->Show();
    ASSERT_TRUE(Form->Link().has_value());
    EXPECT_TRUE(Form->Link()->FirstRun);
    QString Shown;
    AnswerUDPDialog(Shown, [&](QLineEdit* E) {
        E->setText(E->text().contains('.') ? "127.0.0.1" : QString::number(Board->Port()));
    });
    QtOf(Form->LinkButton)->click();
    ASSERT_TRUE(WaitFor([&] { return !Shown.isEmpty() && Form->StartButton->Enabled(); }, 5000));
    EXPECT_EQ(Shown, "UDP settings");
    const std::string Ini = ToolIni();
    EXPECT_NE(Ini.find("COMPORT1_UDPMODE=1\r\n"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("COMPORT1_IPADDRESS=127.0.0.1\r\n"), std::string::npos) << Ini;
    ASSERT_EQ(Form->LinkLabel->Caption(), LinkOfTheBoard());
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(2));
    EXPECT_EQ(Column(Form->LastLabels)[3], "3");
}

} // namespace

namespace {

TEST_F(MonitorWindow, OpensARecordingAndNamesTheRowsThatDoNotParse) {
    Open({"--adc4", "5"});
    const std::string Path = Home.Dir() + "/old.csv";
    // As an earlier version wrote it, without the utc column, with two rows spoiled by hand.
    test::WriteFile(Path, "time_s,adc1,adc2,adc3,adc4,status\n0.000,1,2,3,4,ok\n"
                          "0.100,,,,,timeout\n0.2OO,1,2,3,4,ok\n0.300,5,6,7,800,ok\n"
                          "0.400,1,2,3\n0.500,9,9,9,9,error\n");
    Enter(Form->LimitEdits[3], "0..10");
    ASSERT_TRUE(Form->OpenRecording(Path));
    EXPECT_EQ(Form->StateLabel->Caption(),
              "showing " + Path + ": 3 reads, 3 rows left out, line 4: '0.2OO' is not a time in seconds");
    const QString Tip = QtOf(Form->StateLabel)->toolTip();
    EXPECT_TRUE(Tip.contains("line 6: 4 fields where a row has 6")) << Tip.toStdString();
    EXPECT_TRUE(Tip.contains("line 7: a failed read with a value")) << Tip.toStdString();
    EXPECT_EQ(Form->Reads(), 3u);
    EXPECT_EQ(Form->Timeouts(), 1u);
    EXPECT_EQ(Form->Plot->Points(), 2u);
    Form->Refresh();
    // The timed-out row is a gap marked on the time axis, as it was while the run was live.
    const auto Picture = Form->Plot->Picture();
    const TColour Mark = FailureColour(TTraceStore::TKind::Timeout);
    int Marked = 0;
    for (int Y = 0; Y < Picture->Height(); ++Y)
        for (int X = 0; X < Picture->Width(); ++X) {
            const TColour P = Picture->Pixel(X, Y);
            Marked += P.R == Mark.R && P.G == Mark.G && P.B == Mark.B;
        }
    EXPECT_GT(Marked, 0);
    EXPECT_EQ(Column(Form->LastLabels)[3], "800");
    EXPECT_EQ(Column(Form->MaxLabels)[0], "5");
    EXPECT_EQ(Form->OutLabels[3]->Caption(), "1") << "800 is outside 0..10";
    EXPECT_TRUE(Contains(Form->PictureTitle()[0], "recording " + Path));
    // A file that is no recording is told, and what is shown stays.
    const std::string Other = Home.Dir() + "/notes.txt";
    test::WriteFile(Other, "shopping list\n");
    test::MessageLog Log;
    EXPECT_FALSE(Form->OpenRecording(Other));
    ASSERT_EQ(Log.Texts.size(), 1u);
    EXPECT_NE(Log.Texts[0].find("line 1 is not the header of a recording"), std::string::npos)
        << Log.Texts[0];
    EXPECT_EQ(Form->Plot->Points(), 2u);
    // While a run goes on, nothing is opened; a run after a recording shows its own reads.
    QtOf(Form->StartButton)->click();
    EXPECT_FALSE(Form->OpenButton->Enabled());
    EXPECT_FALSE(Form->OpenRecording(Path));
    ASSERT_TRUE(WaitForReads(3));
    Form->Refresh();
    EXPECT_EQ(Column(Form->LastLabels)[3], "5");
}

TEST_F(MonitorWindow, LimitsAndTheValueAxisAreTypedAsRanges) {
    Open({"--adc4", "777"});
    QtOf(Form->StartButton)->click();
    ASSERT_TRUE(WaitForReads(5));
    // A limit that is not one is refused and says why; nothing is counted against it.
    QLineEdit* Limit4 = QtOf(Form->LimitEdits[3]);
    const QColor Plain = Limit4->palette().color(QPalette::Text);
    Enter(Form->LimitEdits[3], "800..700");
    EXPECT_EQ(Form->StateLabel->Caption(), "ADC4 limits: '800..700': 800 is above 700");
    EXPECT_EQ(Limit4->toolTip().toStdString(), Form->StateLabel->Caption()) << "said where it stays";
    EXPECT_EQ(Limit4->palette().color(QPalette::Text), QColor(0xa4, 0, 0)) << "in red";
    Enter(Form->LimitEdits[3], "700..770");
    EXPECT_EQ(Limit4->palette().color(QPalette::Text), Plain);
    const uint64_t Reads = Form->Reads();
    ASSERT_TRUE(WaitForReads(Reads + 3));
    QtOf(Form->StopButton)->click();
    Form->Refresh();
    EXPECT_EQ(Form->OutLabels[3]->Caption(), std::to_string(Form->Plot->Points())) << "every 777 is outside";
    EXPECT_EQ(Form->OutLabels[0]->Caption(), "0");
    // The value axis typed in holds; empty, or Auto, gives it back to the data.
    Enter(Form->AxisEdit, "-100..900");
    ASSERT_TRUE(Form->Plot->FixedValueAxis());
    EXPECT_EQ(*Form->Plot->FixedValueAxis(), std::make_pair(-100.0, 900.0));
    Enter(Form->AxisEdit, "0x10..20");
    EXPECT_EQ(Form->StateLabel->Caption(), "'0x10..20': '0x10' is not a decimal number");
    EXPECT_EQ(Form->AxisEdit->Text(), "-100..900") << "the axis held shown again";
    QtOf(Form->AutoscaleButton)->click();
    EXPECT_FALSE(Form->Plot->FixedValueAxis());
    EXPECT_EQ(Form->AxisEdit->Text(), "");
    // Kept under the monitor's keys.
    QtOf(Form->ClockBox)->click();
    EXPECT_TRUE(Form->Plot->ClockTime());
    delete Form;
    Form = nullptr;
    const std::string Ini = ToolIni();
    EXPECT_NE(Ini.find("MONITOR_ADC4_LIMITS=700..770\r\n"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("MONITOR_ADC1_LIMITS=\r\n"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("MONITOR_CLOCKTIME=1\r\n"), std::string::npos) << Ini;
}

} // namespace
