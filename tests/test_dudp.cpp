// The UDP settings dialog: texts by language, the values shown, what OK stores, and the keys.
#include "dialogs/DUDP.h"

#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"
#include "tests/GuiSupport.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// A port set up from an ini file that names a loopback peer, and the dialog bound to that port.
// Members are destroyed in reverse order, so the dialog goes before the port it points to.
class DlgUdp : public ::testing::Test {
protected:
    void SetUp() override {
        // The file must be written and the port named before ReadSettings: the name selects the
        // keys, as COMPORT1_IPADDRESS for COMPort1.
        Home.SetIni(test::LoopbackIni(Peer.Port()));
        Port.Name = "COMPort1";
        Port.ReadSettings();
        // The dialog works on this very object, so the tests read what OK stored directly from
        // Port.
        Dialog.COMPort = &Port;
    }
    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    TCOMPort Port{nullptr};
    TDlgUDP Dialog{nullptr};
};

// FormShow is not called here, so these are the texts and places the form is built with, before a
// language is applied.
TEST_F(DlgUdp, FormDescription) {
    EXPECT_EQ(QtOf(&Dialog)->windowTitle(), "UDP Einstellungen");
    EXPECT_EQ(QtOf(Dialog.Label1)->text(), "IP-Adresse");
    EXPECT_EQ(QtOf(Dialog.Label2)->text(), "Port");
    EXPECT_EQ(QtOf(Dialog.Button1)->text(), "&Ok");
    EXPECT_TRUE(QtOf(Dialog.Button1)->isDefault());
    EXPECT_EQ(QtOf(&Dialog)->size(), QSize(266, 138));
    EXPECT_EQ(QtOf(Dialog.Edit1)->geometry(), QRect(16, 32, 105, 21));
    EXPECT_EQ(QtOf(Dialog.Edit2)->geometry(), QRect(144, 32, 105, 21));
    EXPECT_EQ(QtOf(Dialog.Button1)->geometry(), QRect(88, 96, 89, 25));
    EXPECT_FALSE(QtOf(&Dialog)->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(QtOf(&Dialog)->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(QtOf(&Dialog)->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(QFontInfo(QtOf(&Dialog)->font()).pixelSize(), 11) << "the size of the font actually used";
}

TEST_F(DlgUdp, Languages) {
    // Only 2 and 3 give the English texts. 0, 4 and 255 lie outside the known languages and fall
    // back to the German ones, like 1.
    const struct {
        uint8_t Language;
        const char* Caption;
        const char* Label;
    } Cases[] = {{1, "UDP Einstellungen", "IP-Adresse"}, {2, "UDP settings", "IP-Address"},
                 {3, "UDP settings", "IP-Address"},      {0, "UDP Einstellungen", "IP-Adresse"},
                 {4, "UDP Einstellungen", "IP-Adresse"}, {255, "UDP Einstellungen", "IP-Adresse"}};
    for (const auto& C : Cases) {
        // A new dialog for each row, so a text set for the row before cannot satisfy the check.
        TDlgUDP Fresh(nullptr);
        Port.Language = C.Language;
        Fresh.COMPort = &Port;
        Fresh.FormShow(&Fresh);
        // The cast prints the language as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(QtOf(&Fresh)->windowTitle(), C.Caption) << int(C.Language);
        EXPECT_EQ(QtOf(Fresh.Label1)->text(), C.Label) << int(C.Language);
        EXPECT_EQ(QtOf(Fresh.Label2)->text(), "Port");
        EXPECT_EQ(QtOf(Fresh.Button1)->text(), "&Ok");
    }
}

TEST_F(DlgUdp, ShowsThePortsValues) {
    Port.IPAddress = "192.168.0.1";
    Port.UDPPort = 5020;
    Dialog.FormShow(&Dialog);
    EXPECT_EQ(QtOf(Dialog.Edit1)->text(), "192.168.0.1");
    EXPECT_EQ(QtOf(Dialog.Edit2)->text(), "5020");
    // The second FormShow must replace the values of the first. The address keeps its outer
    // spaces, and 65535 is the highest port 16 bits hold.
    Port.IPAddress = " 10.1.2.3 ";
    Port.UDPPort = 65535;
    Dialog.FormShow(&Dialog);
    EXPECT_EQ(QtOf(Dialog.Edit1)->text(), " 10.1.2.3 ");
    EXPECT_EQ(QtOf(Dialog.Edit2)->text(), "65535");
}

TEST_F(DlgUdp, PortTextsAndTheNumberStored) {
    // Text that does not convert gives 5020: a trailing space, nothing at all, letters, or a
    // number too large. Leading spaces and the hex prefixes 0x and $ do convert, 0x139D being
    // 5021. A number that converts is cut to its low 16 bits, so -1 becomes 65535 and 65536
    // becomes 0.
    const std::pair<const char*, uint16_t> Cases[] = {
        {"5021", 5021}, {" 5021", 5021}, {"5021 ", 5020},  {"", 5020},      {"abc", 5020},
        {"-1", 65535},  {"65536", 0},    {"0x139D", 5021}, {"$139d", 5021}, {"99999999999", 5020}};
    // Port is not reset between rows. The 5020 expected for "5021 " follows a stored 5021, so the
    // fallback has to be written and is not just left over.
    for (const auto& [Text, Stored] : Cases) {
        QtOf(Dialog.Edit2)->setText(Text);
        Dialog.Button1Click();
        EXPECT_EQ(Port.UDPPort, Stored) << '"' << Text << '"';
    }
}

TEST_F(DlgUdp, OkStoresTheAddressAsTypedAndRewritesTheFile) {
    // Lower-case keys and blank lines, neither of which may survive: the check at the end wants
    // upper-case keys directly under the section, from position 0 of the file.
    Home.SetIni("[default]\r\n\r\n\r\ncomport1_udpmode=1\r\n");
    // Fills both boxes from Port, so that OK has a port number to store beside the address typed
    // next.
    Dialog.FormShow(&Dialog);
    QtOf(Dialog.Edit1)->setText("  127.0.0.1 ");
    Dialog.Button1Click();
    EXPECT_EQ(Port.IPAddress, "  127.0.0.1 ");
    EXPECT_NE(Home.Ini().find("COMPORT1_IPADDRESS=  127.0.0.1 \r\n"), std::string::npos);
    EXPECT_EQ(Home.Ini().find("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_PORT="), 0u) << "rewritten whole";
}

TEST_F(DlgUdp, EnterInEitherEditOrOnTheButtonIsOk) {
    for (const char* Focused : {"Edit1", "Edit2", "Button1"}) {
        // Key_Return is the main key and Key_Enter the one on the numeric keypad; Qt reports them
        // as different keys.
        for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
            TDlgUDP Fresh(nullptr);
            Fresh.COMPort = &Port;
            // The hook has to be set before ShowModal, which does not return until the dialog is
            // closed.
            test::WhenModal([Focused, Key](QWidget* W) {
                W->findChild<QLineEdit*>("Edit2")->setText("6001");
                auto* F = W->findChild<QWidget*>(Focused);
                F->setFocus(Qt::TabFocusReason);
                QTest::keyClick(F, Key);
            });
            EXPECT_EQ(Fresh.ShowModal(), mrOk) << Focused << " " << Key;
            EXPECT_EQ(Port.UDPPort, 6001);
            // Takes the stored 6001 away again, so the next round passes only if its own key press
            // stores it.
            Port.UDPPort = 1;
        }
    }
}

// Text pasted into a box with Ctrl+V, with the caret where a user left it.
struct PasteCase {
    const char* Name;
    const char* Before;
    int Caret; // -1: everything selected
    const char* Clipboard;
    const char* After;
    // Counted in the text without its line breaks: the caret stands after the last character that
    // was really inserted.
    int CaretAfter;
};

// In the row that pastes into the middle, ".0\n.0" goes in after "127" as the four characters
// ".0.0", so the caret moves from 3 to 7. Line breaks alone insert nothing and leave it at 9.
const PasteCase AddressPastes[] = {
    {"TrailingNewlineOfATerminalCopy", "0.0.0.0", -1, "127.0.0.1\n", "127.0.0.1", 9},
    {"SectionAfterCrLf", "0.0.0.0", -1, "127.0.0.1\r\n[JUNK]", "127.0.0.1[JUNK]", 15},
    {"KeyAfterLf", "0.0.0.0", -1, "127.0.0.1\nZZINJECT=1", "127.0.0.1ZZINJECT=1", 19},
    {"LoneCrAndLeadingBreaks", "0.0.0.0", -1, "\r\n\n127.0\r.0.1", "127.0.0.1", 9},
    {"IntoTheMiddleKeepsTheCaretAfterIt", "127.1", 3, ".0\n.0", "127.0.0.1", 7},
    {"OnlyLineBreaks", "127.0.0.1", 9, "\r\n", "127.0.0.1", 9},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const PasteCase& C, std::ostream* Os) {
    *Os << C.Name;
}

// DlgUdp is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class DlgUdpPaste : public DlgUdp, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(DlgUdpPaste, IntoTheAddressLosesItsLineBreaksAndTheFileKeepsItsLines) {
    const PasteCase& C = GetParam();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(C.Clipboard));
    QString Shown;
    // A value no caret has, so a hook that never ran cannot pass for a correct position.
    int Caret = -2;
    test::WhenModal([&](QWidget* W) {
        auto* E = W->findChild<QLineEdit*>("Edit1");
        E->setText(C.Before);
        E->setFocus(Qt::TabFocusReason);
        // With everything selected the paste replaces the old text; otherwise it goes in at the
        // caret.
        if (C.Caret < 0)
            QTest::keyClick(E, Qt::Key_A, Qt::ControlModifier);
        else
            E->setCursorPosition(C.Caret);
        QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
        // Text and caret are taken before Enter, which closes the dialog.
        Shown = E->text();
        Caret = E->cursorPosition();
        QTest::keyClick(E, Qt::Key_Return);
    });
    // Nothing is stored on cancel, so the checks below mean something only after mrOk.
    ASSERT_EQ(Dialog.ShowModal(), mrOk);
    EXPECT_EQ(Shown, C.After);
    EXPECT_EQ(Caret, C.CaretAfter);
    EXPECT_EQ(Port.IPAddress, C.After);
    // Every line of the file is ended by CR LF, none is a section of its own making, and the
    // keys written after the address are read back from the same section.
    const std::string Ini = Home.Ini();
    // I > 0 guards the look at the character before, for a file that begins with a line feed.
    for (size_t I = Ini.find('\n'); I != std::string::npos; I = Ini.find('\n', I + 1))
        EXPECT_TRUE(I > 0 && Ini[I - 1] == '\r') << "bare LF at " << I;
    // The file's own section stands on its first line and has no line break before it. A match
    // here would be a pasted "[JUNK]" that had reached the start of a line.
    EXPECT_EQ(Ini.find("\r\n["), std::string::npos) << Ini;
    EXPECT_EQ(Ini.find("\nZZINJECT"), std::string::npos) << Ini;
    // A second port reads the file afresh, so the comparison is with what was written and not with
    // what Port still holds in memory.
    TCOMPort Again(nullptr);
    Again.Name = "COMPort1";
    Again.ReadSettings();
    EXPECT_EQ(Again.UDPPort, Peer.Port());
    EXPECT_EQ(Again.IPAddress, C.After);
}

INSTANTIATE_TEST_SUITE_P(Pastes, DlgUdpPaste, ::testing::ValuesIn(AddressPastes),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DlgUdp, PastedPortWithANewlineIsTheNumber) {
    // As "5021 " shows in the table of port texts, one stray character after the digits gives
    // 5020, so the break has to be gone before OK reads the box.
    QGuiApplication::clipboard()->setText("6001\r\n");
    test::WhenModal([](QWidget* W) {
        auto* E = W->findChild<QLineEdit*>("Edit2");
        E->setFocus(Qt::TabFocusReason);
        QTest::keyClick(E, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(E, Qt::Key_Return);
    });
    ASSERT_EQ(Dialog.ShowModal(), mrOk);
    EXPECT_EQ(Port.UDPPort, 6001) << "not the 5020 of a text that does not convert";
}

TEST_F(DlgUdp, FocusAndOwnerWhileShown) {
    QWidget Owner;
    Owner.show();
    Owner.activateWindow();
    Port.Language = 2;
    // These are filled in by the hook, because the native window, its parent and the focus have to
    // be looked at while the dialog is open.
    QWindow* Parent = nullptr;
    bool FocusMark = false;
    QString FirstFocus;
    QRect Frame;
    test::WhenModal([&](QWidget* W) {
        Frame = W->frameGeometry();
        Parent = W->windowHandle()->transientParent();
        FocusMark = W->testAttribute(Qt::WA_KeyboardFocusChange);
        // focusWidget is null when nothing has the focus; the empty name then fails the check
        // instead of crashing.
        FirstFocus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
        W->close();
    });
    EXPECT_EQ(Dialog.ShowModal(), mrCancel);
    EXPECT_EQ(Parent, Owner.windowHandle()) << "transient for the window it was opened from";
    EXPECT_TRUE(FocusMark) << "the first focus shows its mark";
    EXPECT_EQ(FirstFocus, "Edit1");
    EXPECT_EQ(Frame.center(), Owner.screen()->availableGeometry().center()) << "centred on the screen";
}

TEST_F(DlgUdp, TextsFitInEveryLanguage) {
    for (const uint8_t Language : {1, 2, 3, 0}) {
        TDlgUDP Fresh(nullptr);
        Port.Language = Language;
        Fresh.COMPort = &Port;
        // Shown without ShowModal, so the loop runs on and no hook is needed to close the dialog.
        QtOf(&Fresh)->show();
        EXPECT_EQ(test::ClippedOrOverlapping(QtOf(&Fresh)), QStringList{}) << int(Language);
        test::Shoot(QtOf(&Fresh), QString("udp-language-%1").arg(Language));
    }
}

TEST_F(DlgUdp, EscDoesNothingAndTheCloseBoxCancels) {
    const std::string Before = Home.Ini();
    bool StillOpenAfterEsc = false;
    test::WhenModal([&](QWidget* W) {
        W->findChild<QLineEdit*>("Edit2")->setText("1");
        // Esc is sent to the dialog itself and then to an edit box, since a key the box does not
        // use is passed on to its parent.
        QTest::keyClick(W, Qt::Key_Escape);
        QTest::keyClick(W->findChild<QLineEdit*>("Edit1"), Qt::Key_Escape);
        StillOpenAfterEsc = W->isVisible();
        W->close(); // the close box
    });
    EXPECT_EQ(Dialog.ShowModal(), mrCancel);
    EXPECT_TRUE(StillOpenAfterEsc);
    // The "1" typed before must reach neither the port nor the file.
    EXPECT_EQ(Port.UDPPort, Peer.Port());
    EXPECT_EQ(Home.Ini(), Before);
}

TEST_F(DlgUdp, AltOPressesOk) {
    // Alt+O comes from the ampersand in the button's caption "&Ok".
    test::WhenModal([](QWidget* W) { QTest::keyClick(W, Qt::Key_O, Qt::AltModifier); });
    EXPECT_EQ(Dialog.ShowModal(), mrOk);
}

TEST_F(DlgUdp, ConfigureShowsItAndReopensAfterOk) {
    test::UdpPeer Other;
    ASSERT_TRUE(Port.Open());
    test::WhenModal([&](QWidget* W) {
        // Configure has closed the open port by the time the dialog appears, and opens it again
        // after OK.
        EXPECT_FALSE(Port.Active());
        W->findChild<QLineEdit*>("Edit2")->setText(QString::number(Other.Port()));
        W->findChild<QPushButton*>("Button1")->click();
    });
    EXPECT_TRUE(Port.Configure());
    // The byte must arrive at Other and not at Peer, which shows that the reopened port uses the
    // number just typed.
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port.Send(1));
    EXPECT_EQ(Other.Recv(1000), test::Bytes{cmdGetADCs});
}

} // namespace
