// The serial settings dialog: the port list from sysfs, the shown and stored values, the
// texts by language, and the ways out.
#include "dialogs/DCOMPort.h"

#include "platform/SerialApi.h"
#include "port/KCOMPort.h"
#include "tests/GuiSupport.h"
#include "tests/TestSupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;
namespace fs = std::filesystem;

namespace {

// A fixture sysfs tty folder: Name -> the "type" file's text ("" for none); "-" for an entry
// without a device (a virtual terminal).
void MakeSysfs(const std::string& Root, const std::vector<std::pair<std::string, std::string>>& Entries) {
    for (const auto& [Name, Type] : Entries) {
        fs::create_directories(fs::path(Root) / Name);
        // Without the device folder the entry stands for something that is no port, and the list
        // has to leave it out.
        if (Type == "-")
            continue;
        fs::create_directories(fs::path(Root) / Name / "device");
        // A missing type file is a case of its own, as with the USB entries below. The text ends
        // in a newline, as sysfs files do, so the reader has to cope with it.
        if (!Type.empty())
            test::WriteFile((fs::path(Root) / Name / "type").string(), Type + "\n");
    }
}

QStringList Items(QComboBox* C) {
    QStringList L;
    for (int I = 0; I < C->count(); ++I)
        L << C->itemText(I);
    return L;
}

TEST(SerialPortList, FromSysfs) {
    test::TempDir Dir;
    const auto List = [&](const std::vector<std::pair<std::string, std::string>>& Entries) {
        // Each call gets a folder of its own; in a shared one the entries of earlier calls would
        // turn up in later lists.
        const std::string Root = Dir / std::to_string(rand());
        MakeSysfs(Root, Entries);
        return ListSerialPorts(Root);
    };
    using V = std::vector<std::string>;
    // ttyS numbers count from 0 and COM numbers from 1, so ttyS2 becomes COM3.
    EXPECT_EQ(List({{"ttyS0", "4"}, {"ttyS2", "4"}}), (V{"COM1", "COM3"}));
    // The entries are made in reverse, and the result is in numeric order. Sorted as text, COM10
    // would come before COM2.
    EXPECT_EQ(List({{"ttyS9", "4"}, {"ttyS1", "4"}}), (V{"COM2", "COM10"}));
    EXPECT_EQ(List({{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS3", ""}}), (V{"COM1", "COM4"}))
        << "placeholders left out";
    // COM names come first, then the other devices under their full path. Numbers inside a name
    // are compared as numbers here too, so ttyUSB2 stands before ttyUSB10.
    EXPECT_EQ(List({{"ttyUSB10", ""},
                    {"ttyS0", "4"},
                    {"ttyUSB2", ""},
                    {"ttyACM0", ""},
                    {"tty0", "-"},
                    {"console", "-"}}),
              (V{"COM1", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    EXPECT_EQ(List({{"ttyS99", "4"}, {"ttyS98", "4"}}), (V{"COM99"})) << "COM100 and above are never listed";
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(ListSerialPorts(Dir / "missing").empty());
}

class DlgSerial : public ::testing::Test {
protected:
    // Sets up three ports that count as present and one placeholder, ttyS1. The stored name COM7
    // is not among them, so tests can tell the stored name from the listed ones. The port needs
    // its name before ReadSettings, as that picks the keys beginning with COMPORT1_.
    void SetUp() override {
        MakeSysfs(Sysfs.Path(), {{"ttyS0", "4"}, {"ttyS2", "4"}, {"ttyS1", "0"}, {"ttyUSB0", ""}});
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=COM7\r\n");
        Port.Name = "COMPort1";
        Port.ReadSettings();
        Dialog = std::make_unique<TDlgCOMPort>(nullptr, Sysfs.Path());
        // The dialog works on the port through a plain pointer and does not own it. OK writes into
        // this same object, which is where the tests look for the result.
        Dialog->COMPort = &Port;
    }
    // Declared in order of dependence: the dialog comes last so that it is destroyed before the
    // port it points to, and the settings folder first so that it outlives both.
    test::ScopedConfigHome Home;
    test::TempDir Sysfs;
    TCOMPort Port{nullptr};
    std::unique_ptr<TDlgCOMPort> Dialog;
};

// Checks the form as built, before any FormShow. The port's values and language have not been
// applied yet, so the baud group has no selection and the caption is the built-in German one.
TEST_F(DlgSerial, FormDescription) {
    TDlgCOMPort& D = *Dialog;
    EXPECT_EQ(QtOf(&D)->windowTitle(), "Einstellungen serielle Schnittstelle");
    EXPECT_EQ(QtOf(&D)->size(), QSize(411, 324));
    EXPECT_EQ(QtOf(D.ComboBox1)->geometry(), QRect(16, 24, 129, 21));
    EXPECT_TRUE(QtOf(D.ComboBox1)->isEditable());
    EXPECT_EQ(QtOf(D.RadioGroup1)->geometry(), QRect(160, 16, 105, 233));
    EXPECT_EQ(QtOf(D.RadioGroup2)->geometry(), QRect(280, 16, 105, 97));
    EXPECT_EQ(QtOf(D.RadioGroup3)->geometry(), QRect(280, 152, 105, 97));
    EXPECT_EQ(QtOf(D.Button1)->geometry(), QRect(160, 280, 105, 25));
    EXPECT_EQ(QtOf(D.Button2)->geometry(), QRect(288, 280, 105, 25));
    EXPECT_TRUE(QtOf(D.Button1)->isDefault());
    EXPECT_EQ(QtOf(D.RadioGroup1)->title(), "Baudrate");
    EXPECT_EQ(D.RadioGroup1->Count(), 9);
    EXPECT_EQ(D.RadioGroup1->ItemIndex(), -1) << "none selected in the description";
    // The ampersand marks the access key, and in these items it stands inside the number. A
    // comparison with the plain rate would fail.
    EXPECT_EQ(QtItemOf(D.RadioGroup1, 1)->text(), "120&0");
    EXPECT_EQ(QtItemOf(D.RadioGroup1, 5)->text(), "1&9200");
    EXPECT_EQ(D.RadioGroup2->ItemIndex(), 0);
    EXPECT_EQ(QtItemOf(D.RadioGroup3, 1)->text(), "1.5 Stop-Bits");
    EXPECT_EQ(QFontInfo(QtOf(&D)->font()).pixelSize(), 11) << "the size of the font actually used";
}

// Where focus goes, key by key, through the shown dialog; the name of each focus in turn.
QStringList FocusWalk(QWidget* Dialog, const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& Keys) {
    // The walk begins with the focus before any key, so the result has one entry more than there
    // are keys.
    QStringList Seen{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"};
    for (const auto& [Key, Mods] : Keys) {
        // The focused widget is looked up anew for each key, because the key before may have moved
        // the focus. Sending the keys to one fixed widget would not follow the tab order.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Dialog, Key, Mods);
        Seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none");
    }
    return Seen;
}

struct TabCase {
    const char* Name;
    // Indexes put into the port before the dialog is shown; they decide which item of each group
    // is selected and so takes the focus.
    uint8_t Baud, Parity, Stop;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
    QStringList Focus; // the first focus, then one after each key
    int BaudAfter;     // the rate selected at the end
};

// Focus names are the group's name plus the index of the item. A group is one tab stop, entered on
// its selected item: with rate 5, parity 1 and stop bits 2, six tabs pass through the groups, the
// combo and both buttons and end where they began. Arrow keys move the selection as well as the
// focus, so Down from item 5 leaves 6 selected, and going back with Backtab lands on 6.
const TabCase TabCases[] = {
    {"TabsOnceRound",
     5,
     1,
     2,
     std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>(6, {Qt::Key_Tab, {}}),
     {"RadioGroup1Item5", "RadioGroup2Item1", "RadioGroup3Item2", "ComboBox1", "Button1", "Button2",
      "RadioGroup1Item5"},
     5},
    {"BacktabsFromTheFirst",
     0,
     2,
     0,
     {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}},
     {"RadioGroup1Item0", "Button2", "Button1"},
     0},
    {"SpaceKeepsTheSelection",
     5,
     0,
     0,
     {{Qt::Key_Space, {}}, {Qt::Key_Tab, {}}},
     {"RadioGroup1Item5", "RadioGroup1Item5", "RadioGroup2Item0"},
     5},
    {"ArrowsMoveInsideAndTabLeaves",
     5,
     0,
     0,
     {{Qt::Key_Down, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Backtab, Qt::ShiftModifier}},
     {"RadioGroup1Item5", "RadioGroup1Item6", "RadioGroup2Item0", "RadioGroup1Item6"},
     6},
    {"TopOfTheListStaysATabStop",
     8,
     0,
     0,
     {{Qt::Key_Up, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Backtab, Qt::ShiftModifier}},
     {"RadioGroup1Item8", "RadioGroup1Item7", "RadioGroup2Item0", "RadioGroup1Item7"},
     7},
};

void PrintTo(const TabCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class DlgSerialTab : public ::testing::TestWithParam<TabCase> {};

TEST_P(DlgSerialTab, FocusEntersEachGroupOnItsSelectedItem) {
    const TabCase& C = GetParam();
    // The fixture above cannot be used, since this test takes parameters, so the same parts are
    // built here. The sysfs folder stays empty because no port has to be listed, and the settings
    // are not read because the indexes are set directly.
    test::ScopedConfigHome Home;
    test::TempDir Sysfs;
    TCOMPort Port(nullptr);
    Port.Name = "COMPort1";
    Port.BaudIndex = C.Baud;
    Port.ParityIndex = C.Parity;
    Port.StopBitsIndex = C.Stop;
    TDlgCOMPort D(nullptr, Sysfs.Path());
    D.COMPort = &Port;
    QStringList Seen;
    bool Marked = false;
    // Has to be arranged before ShowModal, which does not return until the dialog is closed. The
    // callback runs while the dialog is up.
    test::WhenModal([&](QWidget* W) {
        // The first focus is drawn with its focus mark.
        if (auto* B = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
            QStyleOptionButton Opt;
            // Copies the widget's present state into the option, including whether its window
            // shows focus by keyboard.
            Opt.initFrom(B);
            // Taken before the walk: the first Tab would turn on the keyboard focus mark by itself
            // and hide that it was missing at the start.
            Marked = (Opt.state & QStyle::State_HasFocus) && (Opt.state & QStyle::State_KeyboardFocusChange);
        }
        Seen = FocusWalk(W, C.Keys);
        // Without this ShowModal would not return. Closing the window counts as Cancel.
        W->close();
    });
    EXPECT_EQ(D.ShowModal(), mrCancel);
    EXPECT_EQ(Seen, C.Focus);
    EXPECT_TRUE(Marked) << "the first focus shows a focus mark";
    // The selection can still be read after the dialog has closed. Cancelling keeps it from
    // reaching the port but does not reset the group.
    EXPECT_EQ(D.RadioGroup1->ItemIndex(), C.BaudAfter);
}

INSTANTIATE_TEST_SUITE_P(Keys, DlgSerialTab, ::testing::ValuesIn(TabCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DlgSerial, ShowsThePresentPortsAndTheStoredName) {
    // Text left in the combo from before has to give way to the stored name when the form is
    // shown.
    QtOf(Dialog->ComboBox1)->setEditText("junk");
    Dialog->FormShow(Dialog.get());
    // ttyS1 is missing because its type is 0. COM7 is not added to the list although the edit
    // field shows it.
    EXPECT_EQ(Items(QtOf(Dialog->ComboBox1)), (QStringList{"COM1", "COM3", "/dev/ttyUSB0"}));
    EXPECT_EQ(QtOf(Dialog->ComboBox1)->currentText(), "COM7") << "shown though not present";
    // The settings hold just the port name, so these are the defaults: index 5 for 19200, 2 for
    // even parity, 0 for one stop bit.
    EXPECT_EQ(Dialog->RadioGroup1->ItemIndex(), 5);
    EXPECT_EQ(Dialog->RadioGroup2->ItemIndex(), 2);
    EXPECT_EQ(Dialog->RadioGroup3->ItemIndex(), 0);
    // A second showing that appended to the list would give six entries.
    Dialog->FormShow(Dialog.get());
    EXPECT_EQ(QtOf(Dialog->ComboBox1)->count(), 3) << "built anew on each showing";
}

// Stored indexes are bytes and can exceed the lists: a rate of 20 or 255 shows as 8, a parity of 5
// as 2. The values 4, 0 and 2 are in range and have to pass unchanged.
TEST_F(DlgSerial, IndexesAreClampedToTheLastItem) {
    const struct {
        uint8_t Baud, Parity, Stop;
        int ShownBaud, ShownParity, ShownStop;
    } Cases[] = {{4, 0, 2, 4, 0, 2}, {20, 5, 3, 8, 2, 2}, {255, 255, 255, 8, 2, 2}};
    for (const auto& C : Cases) {
        Port.BaudIndex = C.Baud;
        Port.ParityIndex = C.Parity;
        Port.StopBitsIndex = C.Stop;
        Dialog->FormShow(Dialog.get());
        EXPECT_EQ(Dialog->RadioGroup1->ItemIndex(), C.ShownBaud);
        EXPECT_EQ(Dialog->RadioGroup2->ItemIndex(), C.ShownParity);
        EXPECT_EQ(Dialog->RadioGroup3->ItemIndex(), C.ShownStop);
        // OK writes back what is shown, so an index out of range is replaced in the port by the
        // clamped one.
        Dialog->Button1Click();
        EXPECT_EQ(Port.BaudIndex, C.ShownBaud);
        EXPECT_EQ(Port.ParityIndex, C.ShownParity);
        EXPECT_EQ(Port.StopBitsIndex, C.ShownStop);
    }
    Port.BaudIndex = 4;
    Dialog->FormShow(Dialog.get());
    EXPECT_EQ(QtItemOf(Dialog->RadioGroup1, Dialog->RadioGroup1->ItemIndex())->text(), "&9600");
}

TEST_F(DlgSerial, TypedNamesAreStoredAsTyped) {
    // None of these is corrected: lower case, an empty name, blanks at both ends and a number
    // above those the list offers are stored as they are.
    for (const char* Typed : {"com3", "", " /dev/ttyUSB0 ", "COM123"}) {
        Dialog->FormShow(Dialog.get());
        QtOf(Dialog->ComboBox1)->setEditText(Typed);
        Dialog->Button1Click();
        EXPECT_EQ(Port.PortName, Typed);
        // The line end is part of the search, so the value has to stop exactly there. For the
        // empty name this asks for a key with nothing after it.
        EXPECT_NE(Home.Ini().find(std::string("COMPORT1_PORT=") + Typed + "\r\n"), std::string::npos);
    }
}

TEST_F(DlgSerial, OnlyThePortNameWhenAsked) {
    // Has to be set before FormShow, which is where the groups are disabled.
    Port.OnlyCOMPortSelectable = true;
    // Differs from the default 5, so if OK put back a default rate, the last check would show it.
    Port.BaudIndex = 2;
    Dialog->FormShow(Dialog.get());
    for (const TRadioGroup* G : {Dialog->RadioGroup1, Dialog->RadioGroup2, Dialog->RadioGroup3})
        EXPECT_FALSE(QtOf(G)->isEnabled());
    EXPECT_TRUE(QtOf(Dialog->ComboBox1)->isEnabled());
    EXPECT_TRUE(QtOf(Dialog->Button1)->isEnabled());
    EXPECT_TRUE(QtOf(Dialog->Button2)->isEnabled());
    QtOf(Dialog->ComboBox1)->setEditText("COM3");
    Dialog->Button1Click();
    EXPECT_EQ(Port.PortName, "COM3");
    EXPECT_EQ(Port.BaudIndex, 2);
}

// Languages 1 to 3 have texts of their own; 0 and 4 lie outside that range and get the German ones
// of language 1.
TEST_F(DlgSerial, Languages) {
    const struct {
        uint8_t Language;
        const char *Cancel, *Caption, *Parity, *Item0, *Item1, *Item2;
    } Cases[] = {
        {1, "&Abbruch", "Einstellungen serielle Schnittstelle", "Parität", "Keine (N)", "Ungerade (O)",
         "Gerade (E)"},
        {2, "&Cancel", "Serial interface settings", "Parity", "None (N)", "Odd (O)", "Even (E)"},
        {3, "&Annulla", "Gestione UART", "Parità", "Non (N)", "Dispari (O)", "Pari (E)"},
        {0, "&Abbruch", "Einstellungen serielle Schnittstelle", "Parität", "Keine (N)", "Ungerade (O)",
         "Gerade (E)"},
        {4, "&Abbruch", "Einstellungen serielle Schnittstelle", "Parität", "Keine (N)", "Ungerade (O)",
         "Gerade (E)"},
    };
    for (const auto& C : Cases) {
        // A new dialog for each language, so that a text left unset shows the built-in one and not
        // that of the language before.
        TDlgCOMPort D(nullptr, Sysfs.Path());
        Port.Language = C.Language;
        // The middle item is selected, because replacing the item texts could lose the selection
        // or move it to the first item.
        Port.ParityIndex = 1;
        D.COMPort = &Port;
        D.FormShow(&D);
        EXPECT_EQ(QtOf(D.Button2)->text(), QString::fromUtf8(C.Cancel)) << int(C.Language);
        EXPECT_EQ(QtOf(&D)->windowTitle(), QString::fromUtf8(C.Caption));
        EXPECT_EQ(QtOf(D.RadioGroup2)->title(), QString::fromUtf8(C.Parity));
        EXPECT_EQ(QtItemOf(D.RadioGroup2, 0)->text(), QString::fromUtf8(C.Item0));
        EXPECT_EQ(QtItemOf(D.RadioGroup2, 1)->text(), QString::fromUtf8(C.Item1));
        EXPECT_EQ(QtItemOf(D.RadioGroup2, 2)->text(), QString::fromUtf8(C.Item2));
        EXPECT_EQ(D.RadioGroup2->ItemIndex(), 1) << "replacing texts keeps the selection";
        // These four texts are the same in every language, so the loop has to find them unchanged
        // each time.
        EXPECT_EQ(QtOf(D.Button1)->text(), "&Ok");
        EXPECT_EQ(QtOf(D.RadioGroup1)->title(), "Baudrate");
        EXPECT_EQ(QtOf(D.RadioGroup3)->title(), "Stop-Bits");
        EXPECT_EQ(QtItemOf(D.RadioGroup3, 0)->text(), "1 Stop-Bit");
    }
}

TEST_F(DlgSerial, OkRewritesTheSettings) {
    // Lower-case names and a blank line, which the rewritten file has to replace with its own form
    // even though the port name itself does not change.
    Home.SetIni("[default]\r\n\r\ncomport1_port=COM7\r\n");
    test::WhenModal([](QWidget* W) { W->findChild<QPushButton*>("Button1")->click(); });
    EXPECT_EQ(Dialog->ShowModal(), mrOk);
    // A reverse search limited to position 0 asks whether the file begins with this text. The rate
    // was absent before and is now written with its default.
    EXPECT_EQ(Home.Ini().rfind("[DEFAULT]\r\nCOMPORT1_PORT=COM7\r\nCOMPORT1_BAUD=5\r\n", 0), 0u);
}

TEST_F(DlgSerial, EnterInTheComboIsOk) {
    test::WhenModal([](QWidget* W) {
        auto* C = W->findChild<QComboBox*>("ComboBox1");
        C->setFocus();
        C->setEditText("COM3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // where a typed key goes
        // Tied to the dialog, so the timer is dropped once that is gone. If it does fire,
        // ShowModal gives mrCancel and the check below fails.
        QTimer::singleShot(2000, W, [W] { W->close(); });             // left open: a failure, not a hang
    });
    EXPECT_EQ(Dialog->ShowModal(), mrOk);
    EXPECT_EQ(Port.PortName, "COM3");
}

TEST_F(DlgSerial, EnterPressesTheFocusedButtonElseOk) {
    // Enter presses a button only while that button has the focus; from anywhere else it means OK.
    // The two AfterCancel rows focus Cancel first and then move on, so they would fail if the
    // button last focused kept Enter for itself. Return and keypad Enter are separate keys in Qt,
    // so both are tried.
    const struct {
        const char* Name;
        std::vector<const char*> Focus; // focused in turn; empty: the first focus
        Qt::Key Key;
        int Result;
    } Cases[] = {
        {"ReturnOnCancel", {"Button2"}, Qt::Key_Return, mrCancel},
        {"KeypadEnterOnCancel", {"Button2"}, Qt::Key_Enter, mrCancel},
        {"ReturnOnOk", {"Button1"}, Qt::Key_Return, mrOk},
        {"KeypadEnterOnOk", {"Button1"}, Qt::Key_Enter, mrOk},
        {"ReturnOnTheFirstFocus", {}, Qt::Key_Return, mrOk},
        {"KeypadEnterOnTheFirstFocus", {}, Qt::Key_Enter, mrOk},
        {"ReturnOnARadioItemAfterCancel", {"Button2", "RadioGroup3Item0"}, Qt::Key_Return, mrOk},
        {"ReturnInTheComboAfterCancel", {"Button2", "ComboBox1"}, Qt::Key_Return, mrOk},
        {"ReturnInTheCombo", {"ComboBox1"}, Qt::Key_Return, mrOk},
    };
    for (const auto& C : Cases) {
        // Rows that end in OK write COM3 to the file, so it is put back before each row.
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=COM7\r\n");
        const std::string Before = Home.Ini();
        TDlgCOMPort D(nullptr, Sysfs.Path());
        D.COMPort = &Port;
        test::WhenModal([&C](QWidget* W) {
            W->findChild<QComboBox*>("ComboBox1")->setEditText("COM3");
            QWidget* F = QApplication::focusWidget();
            for (const char* Name : C.Focus) {
                F = W->findChild<QWidget*>(Name);
                // Gives the reason a Tab key would give, since widgets can react differently to
                // focus set by other means.
                F->setFocus(Qt::TabFocusReason);
            }
            // Keys go where focus is (the combo's own line edit for the combo).
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : F, C.Key);
            QTimer::singleShot(2000, W, [W] { W->close(); }); // left open: a failure, not a hang
        });
        const std::string Name = C.Name;
        EXPECT_EQ(D.ShowModal(), C.Result) << Name;
        // Cancel is judged by two things: the file is unchanged and the port still has its old
        // name, although COM3 was typed in every row.
        if (C.Result == mrCancel) {
            EXPECT_EQ(Home.Ini(), Before) << Name;
            EXPECT_EQ(Port.PortName, "COM7") << Name;
        } else {
            EXPECT_EQ(Port.PortName, "COM3") << Name;
        }
        // The port is shared by all rows and is not read again from the file, so its name has to
        // be reset by hand.
        Port.PortName = "COM7";
    }
}

TEST_F(DlgSerial, PastedPortNameLosesItsLineBreaks) {
    // Written as it stands, this text would end the port's line and start a section and a key of
    // its own in the settings file.
    QGuiApplication::clipboard()->setText("/dev/ttyUSB0\r\n[JUNK]\r\nZZINJECT=1\n");
    test::WhenModal([](QWidget* W) {
        QLineEdit* E = W->findChild<QComboBox*>("ComboBox1")->lineEdit();
        E->setFocus(Qt::TabFocusReason);
        // Selects the COM7 already in the field, so the paste replaces it and is not added to it.
        QTest::keyClick(E, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(E, Qt::Key_Return);
    });
    ASSERT_EQ(Dialog->ShowModal(), mrOk);
    // Just the line breaks go; the characters around them are joined and stay part of the name.
    EXPECT_EQ(Port.PortName, "/dev/ttyUSB0[JUNK]ZZINJECT=1");
    const std::string Ini = Home.Ini();
    // The file's own section header is its first line and has no line end before it, so a match
    // could come only from the pasted text.
    EXPECT_EQ(Ini.find("\r\n["), std::string::npos) << Ini;
    EXPECT_EQ(Ini.find("\nZZINJECT"), std::string::npos) << Ini;
    // A second port reads the file from scratch. If the name had opened a new section, the rate
    // written after it would belong there and not be found.
    TCOMPort Again(nullptr);
    Again.Name = "COMPort1";
    Again.ReadSettings();
    EXPECT_EQ(Again.BaudIndex, Port.BaudIndex) << "the keys after the name are still in their section";
    EXPECT_EQ(Again.PortName, Port.PortName);
}

TEST_F(DlgSerial, TextsFitAndStayClearOfTheFramesInEveryLanguage) {
    for (const uint8_t Language : {1, 2, 3, 0}) {
        TDlgCOMPort D(nullptr, Sysfs.Path());
        Port.Language = Language;
        Port.BaudIndex = 5;
        D.COMPort = &Port;
        // Shown without a modal loop, so the checks can run directly; the layout is measured on a
        // visible window in the font really used.
        QtOf(&D)->show();
        EXPECT_EQ(test::ClippedOrOverlapping(QtOf(&D)), QStringList{}) << int(Language);
        test::Shoot(QtOf(&D), QString("serial-language-%1").arg(Language));
    }
}

// Shown on a real X server, the keys come from the end-to-end script as a user's would: Tab
// to "&Cancel", then Enter. Left after 30 s, the dialog is closed and the test fails.
TEST_F(DlgSerial, EnterOnTheFocusedCancelTypedOnTheXServer) {
    if (!getenv("VEXO_KEYS_FROM_OUTSIDE"))
        GTEST_SKIP() << "the keys come from e2e_xvfb.sh under a window manager";
    // Language 2 gives the button the text "&Cancel" that the script expects.
    Port.Language = 2;
    Port.BaudIndex = 5;
    const std::string Before = Home.Ini();
    // Needed because the result cannot tell the cases apart: Cancel and a window closed by the
    // timer both give mrCancel.
    bool LeftAlone = false;
    QTimer::singleShot(30000, [&LeftAlone] {
        if (QWidget* W = QApplication::activeModalWidget()) {
            LeftAlone = true;
            W->close();
        }
    });
    EXPECT_EQ(Dialog->ShowModal(), mrCancel);
    EXPECT_FALSE(LeftAlone) << "no Enter came";
    EXPECT_EQ(Home.Ini(), Before) << "Cancel stores nothing";
    EXPECT_EQ(Port.PortName, "COM7");
}

TEST_F(DlgSerial, EscCancelAndTheCloseBoxStoreNothing) {
    const std::string Before = Home.Ini();
    // Escape is sent both to whatever has the focus and straight to the combo's line edit, which
    // might keep the key for itself. Alt+A is the access key of "&Abbruch", so it relies on the
    // German texts; in English it would have to be Alt+C.
    const std::function<void(QWidget*)> Ways[] = {
        [](QWidget* W) {
            W->findChild<QComboBox*>("ComboBox1")->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        },
        [](QWidget* W) {
            QTest::keyClick(W->findChild<QComboBox*>("ComboBox1")->lineEdit(), Qt::Key_Escape);
        },
        [](QWidget* W) { W->findChild<QPushButton*>("Button2")->click(); },
        [](QWidget* W) { QTest::keyClick(W, Qt::Key_A, Qt::AltModifier); },
        [](QWidget* W) { W->close(); },
    };
    for (const auto& Way : Ways) {
        TDlgCOMPort D(nullptr, Sysfs.Path());
        D.COMPort = &Port;
        test::WhenModal([Way](QWidget* W) {
            // The name is changed first, as otherwise a way out that stored the field would leave
            // no visible difference.
            W->findChild<QComboBox*>("ComboBox1")->setEditText("changed");
            Way(W);
        });
        EXPECT_EQ(D.ShowModal(), mrCancel);
        EXPECT_EQ(Port.PortName, "COM7");
        EXPECT_EQ(Home.Ini(), Before);
    }
}

TEST_F(DlgSerial, ConfigureOfASerialPortShowsItAndReopens) {
    // A pseudo-terminal serves as a real serial device that can be opened without hardware.
    // O_NOCTTY keeps it from becoming the controlling terminal of the test.
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Master, 0);
    // Both calls have to come before the other end can be opened, here by the port when the dialog
    // is accepted.
    grantpt(Master);
    unlockpt(Master);
    // Copied at once into a string, because ptsname returns a buffer that a later call may
    // overwrite.
    const std::string Pty = ptsname(Master);
    test::WhenModal([&](QWidget* W) {
        // Configure builds a dialog of its own, not the one in the fixture, so it is recognised by
        // its object name.
        EXPECT_EQ(W->objectName(), "DlgCOMPort");
        W->findChild<QComboBox*>("ComboBox1")->setEditText(QString::fromStdString(Pty));
        W->findChild<QPushButton*>("Button1")->click();
    });
    // True needs two things here: the dialog was accepted and the port opened under the new name.
    // The message shows the name that was tried.
    EXPECT_TRUE(Port.Configure()) << Port.PortName;
    EXPECT_TRUE(Port.Active());
    Port.Close();
    // The port still holds the valid name from the first round, so a false result can only come
    // from cancelling: the closed port has to stay closed.
    test::WhenModal([](QWidget* W) { W->close(); });
    EXPECT_FALSE(Port.Configure());
    EXPECT_FALSE(Port.Active());
    // Kept open up to here, since closing this end earlier would hang up the line under the port.
    close(Master);
}

} // namespace
