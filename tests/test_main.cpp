// The main window end to end on the offscreen platform, against a peer socket on loopback.
#include "app/Main.h"

#include "placement/KSavePos.h"
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"
#include "tests/GuiSupport.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"
#include "tests/UnreadableSettings.h"

#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vexo;
using test::Bytes;

namespace {

// The encoders return arrays of fixed size, while the peer hands back datagrams as Bytes, so
// frames are copied into Bytes to be compared whole, length included.
template <size_t N> Bytes Frame(const std::array<uint8_t, N>& F) {
    return Bytes(F.begin(), F.end());
}
// The whole request is this one command byte. The braces matter: they make a list of one element.
const Bytes GetADCs{cmdGetADCs};
Bytes SetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    return Frame(EncodeSetPWM(Pwm1, Pwm2));
}
Bytes ADCReply(const TADCValues& Values) {
    return Frame(EncodeADCReply(Values));
}

// Compared byte for byte, so the order of the keys, the CRLF line ends and the final line break
// all count. The first-run test also uses it as the unchanged beginning of the file after the
// placement is added.
const std::string FirstRunLines =
    "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nCOMPORT1_BAUD=5\r\nCOMPORT1_PARITY=2\r\n"
    "COMPORT1_STOPBITS=0\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=192.168.0.1\r\n"
    "COMPORT1_UDPPORT=5020\r\nCOMPORT1_PROTOCOLL=0\r\nCOMPORT1_ID=1\r\n"
    "COMPORT1_DATAALIGNMENT=1\r\n";

// Answers the next request on Peer with Reply after DelayMs (no reply when it is empty).
class Responder {
public:
    // Reply is copied into the thread, but Peer is held by reference and must outlive this object.
    // The thread also keeps this pointer, so a Responder has to stay where it was built.
    Responder(test::UdpPeer& Peer, std::optional<Bytes> Reply, int DelayMs = 0)
        : FThread([&Peer, Reply, DelayMs, this] {
              sockaddr_in From{};
              // Waits at most 3 seconds, so a click that sends nothing fails the test instead of
              // hanging it. From receives the sender's address, which is where the reply must go.
              Request = Peer.Recv(3000, &From);
              // Only an absent Reply means silence. A Reply that is present but holds no bytes is
              // still sent, as a datagram of length zero.
              if (!Request || !Reply)
                  return;
              std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
              Peer.SendTo(*Reply, From);
          }) {}
    // Leaving the scope waits for the thread, because destroying a std::thread that is still
    // joinable ends the program.
    ~Responder() { Join(); }
    // May be called again by the destructor after an explicit call; the joinable test makes the
    // second call do nothing.
    void Join() {
        if (FThread.joinable())
            FThread.join();
    }
    // Written by the thread without a lock, so read it only after Join.
    std::optional<Bytes> Request;

private:
    // Must stay the last member: the thread starts as soon as it is constructed and writes
    // Request, which therefore has to exist already.
    std::thread FThread;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings must name the peer's port before the window is built, because the window
        // takes its port from them.
        Home.SetIni(test::LoopbackIni(Peer.Port()));
        Form = new TMainForm(nullptr);
        // Showing the window is what opens the link, so the tests start with an open one.
        QtOf(Form)->show();
    }
    // Runs before the fixture's members are destroyed, so the settings folder and the peer still
    // exist while the window stores its placement. A test that deletes the window itself must set
    // Form to null.
    void TearDown() override { delete Form; }
    // Puts a known text in the four value boxes, so that a test can tell boxes left alone from
    // boxes written again.
    void SetBoxes(const QString& Text) {
        for (QLineEdit* E : {QtOf(Form->Edit1), QtOf(Form->Edit2), QtOf(Form->Edit3), QtOf(Form->Edit4)})
            E->setText(Text);
    }
    QStringList Boxes() const {
        return {QtOf(Form->Edit1)->text(), QtOf(Form->Edit2)->text(), QtOf(Form->Edit3)->text(),
                QtOf(Form->Edit4)->text()};
    }
    void ClickGetADCs(const std::optional<Bytes>& Reply, int DelayMs = 0) {
        // The peer has to be listening on its own thread before the click, since the click does
        // not return until the reply has come or the wait has run out.
        Responder R(Peer, Reply, DelayMs);
        QtOf(Form->Button2)->click();
        R.Join();
        // Request is empty if nothing arrived, and then this comparison fails too.
        EXPECT_EQ(R.Request, GetADCs);
    }

    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    test::MessageLog Log;
    TMainForm* Form = nullptr;
};

TEST(MainWindowStart, FirstRunWritesThePortThenThePlacement) {
    test::ScopedConfigHome Home;
    test::MessageLog Log;
    auto* Form = new TMainForm(nullptr);
    EXPECT_EQ(Home.Ini(), FirstRunLines) << "the port's lines are there before the window is shown";
    EXPECT_EQ(Form->COMPort1->Language, 2);
    EXPECT_TRUE(Form->COMPort1->GetUDPMode());
    QtOf(Form)->show(); // opens the link; nothing is sent
    EXPECT_TRUE(Form->COMPort1->Active());
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "");
    // 1024 x 768 at 100,100, fitted to the offscreen platform's 800 x 800 screen.
    EXPECT_EQ(QtOf(Form)->frameGeometry(), QRect(0, 32, 800, 768));
    EXPECT_EQ(QtOf(Form)->windowTitle(), "MainForm");
    delete Form;
    // The placement goes after the port's lines, which stay as they were. The top is 32 because a
    // height of 768 fits an 800 high screen only from 800 - 768 = 32; the width is cut from 1024
    // to 800, which forces the left edge to 0.
    EXPECT_EQ(Home.Ini(), FirstRunLines + "MAINFORMSTATE=0\r\nMAINFORMTOP=32\r\nMAINFORMLEFT=0\r\n"
                                          "MAINFORMWIDTH=800\r\nMAINFORMHEIGHT=768\r\n");
    EXPECT_TRUE(Log.Texts.empty());
}

TEST(MainWindowStart, LaterRunsWriteNothingWhileBuilding) {
    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    const std::string Stored = test::LoopbackIni(Peer.Port());
    Home.SetIni(Stored);
    auto* Form = new TMainForm(nullptr);
    // Checked before the window is deleted, since closing it stores the placement and changes the
    // file.
    EXPECT_EQ(Home.Ini(), Stored);
    delete Form;
}

class MainWindowUnreadable : public ::testing::TestWithParam<test::UnreadableSettings> {};

// Every store cycle of a start and a close raises the same error: the person reads it once.
TEST_P(MainWindowUnreadable, SettingsAreShownOnceAndTheWindowStillComesUp) {
    test::ScopedConfigHome Home;
    test::MessageLog Log;
    // The settings path has to be unreadable before the window is built, as the constructor
    // already goes through the store.
    GetParam().Make(Home.IniPath());
    SetUnattended(true); // as the application object has it while the window starts and closes
    auto* Form = new TMainForm(nullptr);
    QtOf(Form)->show();
    SetUnattended(false);
    EXPECT_TRUE(QtOf(Form)->isVisible());
    SetUnattended(true);
    delete Form;
    SetUnattended(false);
    // Exactly one message for construction, showing and closing together: none would hide the
    // fault, and more would repeat it.
    ASSERT_EQ(Log.Texts.size(), 1u) << testing::PrintToString(Log.Texts);
    EXPECT_NE(Log.Texts[0].find("\"" + Home.IniPath() + "\""), std::string::npos) << Log.Texts[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainWindowUnreadable,
                         ::testing::Values(test::SettingsLinkToItself, test::SettingsFifo,
                                           test::SettingsFolder, test::SettingsLinkToFolder),
                         test::UnreadableName);

TEST_F(MainWindow, Layout) {
    const std::pair<QWidget*, QRect> Geometry[] = {
        {QtOf(Form->Button1), {16, 16, 105, 25}}, {QtOf(Form->Button2), {16, 72, 105, 25}},
        {QtOf(Form->Edit1), {16, 128, 105, 24}},  {QtOf(Form->Edit2), {16, 184, 105, 24}},
        {QtOf(Form->Edit3), {16, 240, 105, 24}},  {QtOf(Form->Edit4), {16, 296, 105, 24}},
        {QtOf(Form->Edit5), {152, 72, 121, 24}},
    };
    for (const auto& [W, R] : Geometry)
        EXPECT_EQ(W->geometry(), R) << W->objectName().toStdString();
    EXPECT_EQ(QtOf(Form->Label1)->pos(), QPoint(16, 112));
    EXPECT_EQ(QtOf(Form->Label7)->text(), "Info");
    EXPECT_EQ(QtOf(Form->Button1)->text(), "Settings");
    EXPECT_EQ(QtOf(Form->Button2)->text(), "Get ADCs");
    // The font actually used: 13 pixels high, and a face that leaves every caption whole.
    EXPECT_EQ(QFontInfo(QtOf(Form)->font()).pixelSize(), 13);
    EXPECT_EQ(test::ClippedOrOverlapping(QtOf(Form)), QStringList{});

    for (QSlider* S : {QtOf(Form->TrackBar1), QtOf(Form->TrackBar2)}) {
        EXPECT_EQ(S->minimum(), 0);
        EXPECT_EQ(S->maximum(), 1023);
        EXPECT_EQ(S->value(), 500);
        EXPECT_EQ(S->singleStep(), 10);
        EXPECT_EQ(S->pageStep(), 100);
        EXPECT_EQ(S->tickInterval(), 100);
        EXPECT_EQ(S->tickPosition(), QSlider::TicksBothSides);
        EXPECT_EQ(S->orientation(), Qt::Horizontal);
    }
    // The sliders are anchored left, top and right.
    const QRect Before = QtOf(Form->TrackBar1)->geometry();
    // With both sides anchored, the 100 pixels added to the window all go to the sliders' width,
    // while left, top and height stay.
    QtOf(Form)->resize(QtOf(Form)->width() + 100, QtOf(Form)->height());
    EXPECT_EQ(QtOf(Form->TrackBar1)->geometry(), Before.adjusted(0, 0, 100, 0));
    // Measured against the first slider's old width, so this also requires that both sliders began
    // equally wide.
    EXPECT_EQ(QtOf(Form->TrackBar2)->width(), Before.width() + 100);
    EXPECT_TRUE(Peer.Quiet(20)) << "start-up sends no PWM command";

    // The order that Tab really takes, round to the start.
    QtOf(Form)->activateWindow();
    // Without an active window focusWidget() may be null, and the lines below dereference it;
    // hence an assertion that stops the test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(Form)));
    QtOf(Form->Button1)->setFocus(Qt::TabFocusReason);
    QStringList Order{QApplication::focusWidget()->objectName()};
    // Nine controls take the focus, so the ninth Tab must come back to Button1, the first entry in
    // the list.
    for (int I = 0; I < 9; ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(Order.join(","), "Button1,Button2,Edit1,Edit2,Edit3,Edit4,TrackBar1,TrackBar2,Edit5,Button1");
    test::Shoot(QtOf(Form), "main-window");
}

TEST_F(MainWindow, GetADCsShowsFourSignedValues) {
    // -1 and -32768 show that the values are read as signed 16-bit numbers; read as unsigned, they
    // would appear as 65535 and 32768.
    ClickGetADCs(ADCReply({-1, -32768, 1, 1023}));
    EXPECT_EQ(Boxes(), (QStringList{"-1", "-32768", "1", "1023"}));
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "");
}

TEST_F(MainWindow, RepliesOfAnotherLengthAreErrors) {
    // One byte short, one byte long and a datagram with no bytes. The last one is an answer of the
    // wrong length, so it gives "Error" and not "Timeout".
    for (const Bytes& Reply : {Bytes(ADCReplyLength - 1, 1), Bytes(ADCReplyLength + 1, 1), Bytes{}}) {
        SetBoxes("kept");
        ClickGetADCs(Reply);
        EXPECT_EQ(QtOf(Form->Edit5)->text(), "Error") << Reply.size();
        // A reply of the wrong length must not be decoded in part: all four boxes keep their text.
        EXPECT_EQ(Boxes(), (QStringList{"kept", "kept", "kept", "kept"}));
    }
}

TEST_F(MainWindow, NoReplyIsATimeoutAndALateReplyIsTakenNextTime) {
    SetBoxes("kept");
    {
        // The closing brace joins the thread, so the late reply has certainly been sent before the
        // next click.
        Responder R(Peer, ADCReply({1, 2, 3, 4}), 400); // after the 200 ms have run out
        QtOf(Form->Button2)->click();
        EXPECT_EQ(QtOf(Form->Edit5)->text(), "Timeout");
        EXPECT_EQ(Boxes(), (QStringList{"kept", "kept", "kept", "kept"}));
    }
    // The peer takes this second request but stays silent, so the values 1 to 4 can only come from
    // the late reply to the first one.
    ClickGetADCs(std::nullopt);
    EXPECT_EQ(Boxes(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "");
}

TEST_F(MainWindow, ClosedLinkGivesErrorAtOnce) {
    Form->COMPort1->Close();
    const auto Start = std::chrono::steady_clock::now();
    QtOf(Form->Button2)->click();
    // 150 ms is less than the 200 ms wait for a reply, so passing proves that the click did not
    // wait at all.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(150));
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "Error");
    EXPECT_TRUE(Peer.Quiet(20));
}

TEST_F(MainWindow, SlidersSendBothValuesAndPause) {
    // The clock starts 32 ticks before the 32-bit wrap, so the first pause of 50 ticks ends at 18.
    test::FakeTickClock Clock(0xFFFFFFE0u, 0, 1); // the pause counts ticks, across the wrap
    Clock.Install();
    QtOf(Form->Edit5)->setText("old");
    QtOf(Form->TrackBar2)->setValue(1023);
    EXPECT_EQ(Peer.Recv(1000), SetPWM(500, 1023));
    // Unsigned subtraction gives the right distance across the wrap: 18 - 0xFFFFFFE0 is 50.
    EXPECT_EQ(Clock.Ticks - 0xFFFFFFE0u, 50u);
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "");
    QtOf(Form->TrackBar1)->setValue(0);
    EXPECT_EQ(Peer.Recv(1000), SetPWM(0, 1023));
    QtOf(Form->TrackBar2)->setValue(0);
    EXPECT_EQ(Peer.Recv(1000), SetPWM(0, 0));
    // A notification that leaves both positions as they were still sends a frame and pauses.
    emit QtOf(Form->TrackBar1)->sliderReleased();
    EXPECT_EQ(Peer.Recv(1000), SetPWM(0, 0));
    // Four notifications so far, three changed values and one release, at 50 ticks each.
    EXPECT_EQ(Clock.Ticks - 0xFFFFFFE0u, 200u);
    EXPECT_TRUE(Peer.Quiet(20));
}

TEST_F(MainWindow, SliderOnAClosedLinkSendsNothingButStillPauses) {
    test::FakeTickClock Clock(0, 0, 1);
    Clock.Install();
    Form->COMPort1->Close();
    // The new value must differ from the initial 500, or the slider would report no change and
    // nothing would be tested.
    QtOf(Form->TrackBar1)->setValue(10);
    EXPECT_EQ(Clock.Ticks, 50u);
    EXPECT_TRUE(Peer.Quiet(20));
}

TEST_F(MainWindow, SettingsClosedWithoutOkShowsOpenError) {
    const std::string Before = Home.Ini();
    // Has to be arranged before the click, which does not return until the modal dialog has ended.
    test::WhenModal([](QWidget* W) { W->close(); });
    QtOf(Form->Button1)->click();
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "Open error!");
    // Leaving the dialog without OK leaves the link closed, although it was open before.
    EXPECT_FALSE(Form->COMPort1->Active());
    EXPECT_EQ(Home.Ini(), Before);

    // Confirmed and reopened: the earlier text stays until the next command clears it.
    test::WhenModal([](QWidget* W) {
        EXPECT_EQ(W->windowTitle(), "UDP settings");
        W->findChild<QPushButton*>("Button1")->click();
    });
    QtOf(Form->Button1)->click();
    EXPECT_TRUE(Form->COMPort1->Active());
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "Open error!");
    // The command that clears the old text is also proof that the reopened link carries data both
    // ways.
    ClickGetADCs(ADCReply({5, 6, 7, 8}));
    EXPECT_EQ(QtOf(Form->Edit5)->text(), "");
    EXPECT_EQ(Boxes(), (QStringList{"5", "6", "7", "8"}));
}

TEST_F(MainWindow, EnterOrSpaceOnAFocusedButtonClicksIt) {
    for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QtOf(Form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(Form)));
        QtOf(Form->Button2)->setFocus(Qt::TabFocusReason);
        // The silent peer makes the click end in "Timeout", a text that differs from the one the
        // Settings button leaves, so each key press is seen to have its own effect.
        Responder R(Peer, std::nullopt);
        QTest::keyClick(QtOf(Form->Button2), Key);
        R.Join();
        EXPECT_EQ(R.Request, GetADCs) << "Get ADCs by key " << Key;
        EXPECT_EQ(QtOf(Form->Edit5)->text(), "Timeout");

        bool Shown = false;
        test::WhenModal([&](QWidget* W) {
            Shown = true;
            W->close();
        });
        QtOf(Form->Button1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QtOf(Form->Button1), Key);
        EXPECT_TRUE(Shown) << "Settings by key " << Key;
        EXPECT_EQ(QtOf(Form->Edit5)->text(), "Open error!");
        // The cancelled dialog left the link closed; without reopening it, the next key's Get ADCs
        // request would never be sent.
        ASSERT_TRUE(Form->COMPort1->Open());
    }
}

TEST_F(MainWindow, PastedLineBreaksAreDroppedFromTheBoxes) {
    QGuiApplication::clipboard()->setText("12\r\n34\n");
    QtOf(Form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(Form)));
    for (QLineEdit* E : {QtOf(Form->Edit1), QtOf(Form->Edit5)}) {
        E->setFocus(Qt::TabFocusReason);
        QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
        // Both the break between the digits and the one at the end vanish, with no space put in
        // their place.
        EXPECT_EQ(E->text(), "1234") << E->objectName().toStdString();
    }
}

// A termination signal while a dialog is open: the dialog ends as through its close box, and
// then the window closes the ordinary way. With no dialog open the window closes at once.
class MainWindowSignal : public MainWindow, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(MainWindowSignal, CancelsAnOpenDialogThenClosesTheWindow) {
    const auto [Sig, WithDialog] = GetParam();
    const std::string Before = Home.Ini();
    InstallTerminationHandler(QtOf(Form));
    bool DialogUp = false;
    if (WithDialog) {
        // Sig is a structured binding, which a C++17 lambda may not capture by reference through
        // the default, so it gets a copy of its own.
        test::WhenModal([&, Sig = Sig](QWidget* W) {
            DialogUp = true;
            W->findChild<QLineEdit*>("Edit2")->setText("1"); // must not be stored
            raise(Sig);
            // Should the signal not end the dialog, end it here so that the test can go on.
            QTimer::singleShot(3000, W, [W] { W->close(); });
        });
        const auto Start = std::chrono::steady_clock::now();
        QtOf(Form->Button1)->click();
        // The limit lies below the 3000 ms fallback, so a dialog that only the fallback closed
        // fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500))
            << "the dialog stayed open";
        EXPECT_TRUE(DialogUp);
        EXPECT_EQ(QtOf(Form->Edit5)->text(), "Open error!") << "left without OK";
        EXPECT_EQ(Home.Ini(), Before);
    } else {
        raise(Sig);
    }
    // The window closes through the event loop, so the loop is run in steps of 10 ms for up to
    // about 2 seconds, ending as soon as the window is hidden.
    for (int I = 0; I < 200 && QtOf(Form)->isVisible(); ++I)
        QTest::qWait(10);
    EXPECT_FALSE(QtOf(Form)->isVisible()) << "the window was not closed";
    // The handler was given this window, so it is reset before the window is deleted.
    InstallTerminationHandler(nullptr);
    delete Form;
    // TearDown deletes Form again, which is harmless only when it is null.
    Form = nullptr;
    EXPECT_NE(Home.Ini().find("MAINFORMSTATE=0\r\n"), std::string::npos) << "the placement is stored";
}

INSTANTIATE_TEST_SUITE_P(Signals, MainWindowSignal,
                         ::testing::Values(std::pair{SIGTERM, true}, std::pair{SIGINT, true},
                                           std::pair{SIGHUP, true}, std::pair{SIGTERM, false}),
                         [](const auto& Info) {
                             const char* Name = Info.param.first == SIGTERM  ? "Term"
                                                : Info.param.first == SIGINT ? "Int"
                                                                             : "Hup";
                             // SIGTERM occurs twice in the list, and gtest needs unique names; the
                             // suffix tells "TermWithDialog" from "TermAlone".
                             return std::string(Name) + (Info.param.second ? "WithDialog" : "Alone");
                         });

TEST_F(MainWindow, FloodOfGarbageFromThePeerStaysWithinTheWait) {
    // The peer answers with junk of every length; each click still ends within its wait.
    for (int Length : {0, 1, 8, 255, 256, 2048}) {
        // Parentheses, not braces: this is Length bytes of 0xA5, whereas braces would make a list
        // of two.
        Bytes Junk(static_cast<size_t>(Length), 0xA5);
        ClickGetADCs(Junk);
        // Only the length decides: junk that happens to be as long as a real reply is taken as
        // values and leaves the info box empty.
        EXPECT_EQ(QtOf(Form->Edit5)->text(), static_cast<size_t>(Length) == ADCReplyLength ? "" : "Error")
            << Length;
    }
}

} // namespace
