// The component classes over the Qt widget set: forms built from a description, their controls
// taken by name and kind, events guarded, anchors kept as the form is resized.
#include "forms/Controls.h"
#include "forms/qt/QtCanvas.h"
#include "forms/qt/QtForms.h"
#include "tests/GuiSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QWheelEvent>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vexo;

namespace {

// Waits are bounded generously: a busy machine delays a timer or an event, never loses it.
constexpr int WaitMs = 10000;

// The smallest form with something to click and something to stretch. Box leaves 300 - 10 - 200 =
// 90 free on its right, a distance the anchor tests count on, and they reach it as Controls[1], so
// the order of the list matters. Tests that need another frame or other anchors change a copy.
const TFormDescription Small{
    .Name = "Small",
    .Caption = "Small",
    .ClientWidth = 300,
    .ClientHeight = 200,
    .BorderStyle = bsDialog,
    .FontName = "MS Sans Serif",
    .FontHeight = 11,
    .Controls = {{.Kind = ckButton,
                  .Name = "Ok",
                  .Caption = "&Ok",
                  .Left = 10,
                  .Top = 10,
                  .Width = 80,
                  .Height = 25,
                  .TabOrder = 1,
                  .ModalResult = mrOk},
                 {.Kind = ckEdit,
                  .Name = "Box",
                  .Left = 10,
                  .Top = 50,
                  .Width = 200,
                  .Height = 21,
                  .TabOrder = 0,
                  .Anchors = akLeft | akTop | akRight}},
};

TEST(Forms, ControlsAreTakenByNameAndKind) {
    TFormDialog Form(nullptr, Small);
    EXPECT_EQ(Form.Control<TButton>("Ok")->Caption(), "&Ok");
    EXPECT_EQ(Form.Control<TEdit>("Box")->Name, "Box");
    // A control that exists but is of another kind raises the same error as a name that does not
    // exist, so a caller never gets a null pointer or a wrongly typed one.
    EXPECT_THROW(Form.Control<TEdit>("Ok"), std::logic_error) << "a button is no edit box";
    EXPECT_THROW(Form.Control<TButton>("Gone"), std::logic_error);
}

TEST(Forms, OnlyADialogFrameIsShownModally) {
    // Small is shared by many tests, so the border style is changed in a copy. The constructor
    // itself refuses it, before there is anything to show.
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    EXPECT_THROW(TFormDialog(nullptr, Window), std::logic_error);
}

// A handler that raises is shown in a message box, and the dialog stays open.
TEST(Forms, AButtonWhoseHandlerRaisesDoesNotEndTheDialog) {
    // Collects the texts of message boxes, so the error can be compared afterwards.
    test::MessageLog Log;
    TFormDialog Form(nullptr, Small);
    auto* Ok = Form.Control<TButton>("Ok");
    bool Raise = true;
    // The button's description carries ModalResult mrOk, so a click normally ends the dialog. An
    // exception from the handler must keep that result from taking effect.
    Ok->OnClick = [&](TComponent*) {
        if (Raise)
            throw std::runtime_error("cannot write");
    };
    test::WhenModal([&](QWidget*) {
        QtOf(Ok)->click();
        EXPECT_TRUE(QtOf(&Form)->isVisible()) << "left open";
        // The second click goes through without raising and ends the dialog; without it ShowModal
        // would not return.
        Raise = false;
        QtOf(Ok)->click();
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_EQ(Log.Texts, std::vector<std::string>{"cannot write"});
}

TEST(Forms, AControlAnchoredRightGrowsWithTheForm) {
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    TForm Form(nullptr, Window);
    Form.Show();
    // The form becomes 100 wider. Box holds both its left and its right edge and grows from 200 to
    // 300, while the button, described without anchors, stays where it is.
    QtOf(&Form)->resize(400, 200);
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Box"))->geometry(), QRect(10, 50, 300, 21))
        << "90 from the right edge";
    EXPECT_EQ(QtOf(Form.Control<TButton>("Ok"))->geometry(), QRect(10, 10, 80, 25));
}

// The rows of the tables by their names in failure messages.
template <class TCase>
requires requires(const TCase& C) {
    // Restricts the template to types with a Name, so that it does not take over the printing of
    // everything else in this namespace.
    C.Name;
}
// One printer for all the case structs below. GoogleTest finds it by argument-dependent lookup and
// would otherwise dump a row's bytes.
void PrintTo(const TCase& Case, std::ostream* Os) {
    *Os << Case.Name;
}

// --- The kinds the monitor is made of --------------------------------------------------

// One of each, as a monitor's bar and plot have them. The group box comes after the check box
// inside it, as a form designer may list them.
const TFormDescription Kinds{
    .Name = "Kinds",
    .Caption = "Kinds",
    .ClientWidth = 400,
    .ClientHeight = 300,
    .FontName = "MS Sans Serif",
    .FontHeight = 11,
    .Controls = {{.Kind = ckLabel,
                  .Name = "IntervalLabel",
                  .Caption = "&Interval",
                  .Left = 10,
                  .Top = 12,
                  .Width = 60,
                  .Height = 16,
                  .Alignment = taRightJustify,
                  .FocusControl = "Interval"},
                 {.Kind = ckSpinBox,
                  .Name = "Interval",
                  .Left = 80,
                  .Top = 10,
                  .Width = 100,
                  .Height = 22,
                  .TabOrder = 0,
                  .Hint = "How often the inputs are read",
                  .Min = 2,
                  .Max = 1000,
                  .Position = 100,
                  .Suffix = " ms",
                  .LineSize = 10},
                 {.Kind = ckCheckBox,
                  .Name = "Trace",
                  .Caption = "ADC1",
                  .Left = 20,
                  .Top = 60,
                  .Width = 80,
                  .Height = 20,
                  .TabOrder = 1,
                  .Checked = true},
                 {.Kind = ckGroupBox,
                  .Name = "Traces",
                  .Caption = "Traces",
                  .Left = 10,
                  .Top = 40,
                  .Width = 200,
                  .Height = 50},
                 {.Kind = ckEdit,
                  .Name = "Limit",
                  .Left = 220,
                  .Top = 60,
                  .Width = 100,
                  .Height = 21,
                  .TabOrder = 2,
                  .TextHint = "LO..HI"},
                 {.Kind = ckComboBox,
                  .Name = "Link",
                  .Left = 220,
                  .Top = 10,
                  .Width = 100,
                  .Height = 22,
                  .TabOrder = 3,
                  .Items = {"UDP", "Serial", "Simulator"},
                  .ItemIndex = 1,
                  .Style = csDropDownList},
                 {.Kind = ckButton,
                  .Name = "Follow",
                  .Caption = "Follow",
                  .Left = 10,
                  .Top = 100,
                  .Width = 80,
                  .Height = 25,
                  .TabOrder = 4,
                  .Toggle = true},
                 {.Kind = ckButton,
                  .Name = "Open",
                  .Caption = "O&pen...",
                  .Left = 100,
                  .Top = 100,
                  .Width = 80,
                  .Height = 25,
                  .TabOrder = 5,
                  .ShortCut = "Ctrl+O"},
                 {.Kind = ckPaintBox,
                  .Name = "Plot",
                  .Left = 10,
                  .Top = 140,
                  .Width = 200,
                  .Height = 100,
                  .TabOrder = 6,
                  .Anchors = akLeft | akTop | akRight | akBottom},
                 {.Kind = ckPaintBox, .Name = "Swatch", .Left = 220, .Top = 140, .Width = 20, .Height = 20},
                 {.Kind = ckLabel,
                  .Name = "Warning",
                  .Caption = "Not taken",
                  .Left = 250,
                  .Top = 140,
                  .Width = 100,
                  .Height = 16,
                  .Visible = false}},
};

// The form shown and active, so that the keyboard's focus and shortcuts work as for a person.
class ShownKinds : public ::testing::Test {
protected:
    // Focus and shortcuts work only in the active window, and activation arrives through events,
    // hence the wait. When the ASSERT fails in SetUp, GoogleTest does not run the test body.
    void SetUp() override {
        Form.Show();
        QtOf(&Form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(QtOf(&Form)));
    }
    // Built before the members of derived fixtures, which may therefore look up their controls in
    // their own initialisers, as PaintBoxEvents does with Plot.
    TForm Form{nullptr, Kinds};
};

// How many times each control told of a change.
struct Counted {
    int Changes = 0;
    // The handler keeps a pointer to this object, so the object must stay where it is for as long
    // as a control can still call it.
    TNotifyEvent Count() {
        return [this](TComponent*) { ++Changes; };
    }
};

struct CheckBoxCase {
    const char* Name;
    // Receives the component, not the Qt widget, so a row can either act as a person would or set
    // the property from the program.
    std::function<void(TCheckBox*)> Act;
    int Changes;
    bool Checked;
};

class CheckBoxChanges : public ShownKinds, public ::testing::WithParamInterface<CheckBoxCase> {};

TEST_P(CheckBoxChanges, AreToldOncePerChange) {
    auto* Box = Form.Control<TCheckBox>("Trace");
    // The rows' numbers start from a checked box: one change leaves it unchecked and two bring it
    // back.
    ASSERT_TRUE(Box->Checked()) << "as described";
    Counted C;
    // Attached after the form is built, so the check mark from the description is not counted.
    Box->OnChange = C.Count();
    GetParam().Act(Box);
    EXPECT_EQ(C.Changes, GetParam().Changes);
    EXPECT_EQ(Box->Checked(), GetParam().Checked);
}

// A change made by the program is told just like a click. What counts is that the state differs:
// setting true on a checked box tells nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, CheckBoxChanges,
    ::testing::Values(
        CheckBoxCase{"Clicked", [](TCheckBox* B) { QTest::mouseClick(QtOf(B), Qt::LeftButton); }, 1, false},
        CheckBoxCase{"Space", [](TCheckBox* B) { QTest::keyClick(QtOf(B), Qt::Key_Space); }, 1, false},
        CheckBoxCase{"ClickedTwice",
                     [](TCheckBox* B) {
                         // Two whole clicks take the box from checked to unchecked and back, so
                         // two changes are told although the state ends as it began.
                         QTest::mouseClick(QtOf(B), Qt::LeftButton);
                         QTest::mouseClick(QtOf(B), Qt::LeftButton);
                     },
                     2, true},
        CheckBoxCase{"Set", [](TCheckBox* B) { B->SetChecked(false); }, 1, false},
        CheckBoxCase{"SetAsItIs", [](TCheckBox* B) { B->SetChecked(true); }, 0, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A spin box's number counts once it is whole; the arrows, the Page keys and the wheel step at
// once.
struct SpinCase {
    const char* Name;
    const char* Typed; // over the whole text, before Finish
    // Completes the entry or makes a step. Elsewhere is another control of the form, there to take
    // the focus away.
    std::function<void(QSpinBox*, QWidget* Elsewhere)> Finish;
    int Changes;
    int Value;
};

// Turns the wheel over the middle of a widget. Delta is in Qt's units, 120 for one notch, and
// positive away from the person. sendEvent delivers at once, so the effect can be checked on
// return.
void Wheel(QWidget* W, int Delta) {
    const QPointF At(W->width() / 2.0, W->height() / 2.0);
    // The first QPoint is the distance in pixels, left empty as a plain mouse wheel reports it;
    // the second carries the vertical turn.
    QWheelEvent E(At, W->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(W, &E);
}

// Works on Interval, which is described with the range 2 to 1000, the value 100 and a step of 10.
// The numbers expected in the rows follow from these.
class SpinBoxChanges : public ShownKinds, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SpinBoxChanges, CountWholeNumbersOnly) {
    const SpinCase& Case = GetParam();
    auto* Spin = Form.Control<TSpinBox>("Interval");
    QSpinBox* Box = QtOf(Spin);
    Counted C;
    Spin->OnChange = C.Count();
    Spin->SetFocus();
    // The focus arrives through the event loop, and the keys below are meant for a box that
    // already has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Spin->Focused(); }, WaitMs));
    // An empty Typed leaves the box alone: those rows step with keys or the wheel and have no
    // unfinished number to look at.
    if (*Case.Typed) {
        // Selects the old text so that typing replaces it; otherwise the digits would be added to
        // the 100 already there.
        QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Box, Case.Typed);
        EXPECT_EQ(C.Changes, 0) << "told of a number still being typed";
        // While a number is being typed, the old one remains the value, so a program reading it
        // meanwhile does not see the 2 or 25 of a 250.
        EXPECT_EQ(Spin->Value(), 100);
    }
    Case.Finish(Box, QtOf(Form.Control<TEdit>("Limit")));
    EXPECT_EQ(C.Changes, Case.Changes);
    EXPECT_EQ(Spin->Value(), Case.Value);
}

// Typing "5000" leaves 500, because the last digit would exceed 1000. A "1" is below 2 and is
// raised to it on Enter. "\b" deletes the selected text, and with no number left the box returns
// to 100 without telling. PageUp makes ten steps of 10, from 100 to 200, and tells once.
INSTANTIATE_TEST_SUITE_P(
    Forms, SpinBoxChanges,
    ::testing::Values(
        SpinCase{"TypedThenEnter", "250", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); },
                 1, 250},
        SpinCase{"TypedThenFocusLeaves", "250",
                 [](QSpinBox* B, QWidget* Elsewhere) {
                     // Leaving the box completes the number just as Enter does. The wait is needed
                     // because the changes are counted as soon as this returns.
                     Elsewhere->setFocus(Qt::TabFocusReason);
                     EXPECT_TRUE(QTest::qWaitFor([&] { return !B->hasFocus(); }, WaitMs));
                 },
                 1, 250},
        // The digit that would take the number above Max is refused as it is typed.
        SpinCase{"TypedAboveMax", "5000", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); },
                 1, 500},
        SpinCase{"TypedBelowMin", "1", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); }, 1,
                 2},
        SpinCase{"Emptied", "\b", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); }, 0, 100},
        SpinCase{"TypedWithSuffix", "40 ms",
                 [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); }, 1, 40},
        SpinCase{"TypedAsItWas", "100", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Return); }, 0,
                 100},
        SpinCase{"Up", "", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_Up); }, 1, 110},
        SpinCase{"DownTwice", "",
                 [](QSpinBox* B, QWidget*) {
                     // 100 goes to 90 and then to 80; each step is told by itself.
                     QTest::keyClick(B, Qt::Key_Down);
                     QTest::keyClick(B, Qt::Key_Down);
                 },
                 2, 80},
        SpinCase{"PageUp", "", [](QSpinBox* B, QWidget*) { QTest::keyClick(B, Qt::Key_PageUp); }, 1, 200},
        SpinCase{"WheelAway", "", [](QSpinBox* B, QWidget*) { Wheel(B, 120); }, 1, 110}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ShownKinds, ASpinBoxSetIsHeldToItsRangeAndToldOnce) {
    auto* Spin = Form.Control<TSpinBox>("Interval");
    Counted C;
    Spin->OnChange = C.Count();
    // -5 is raised to the lower limit 2, which is one change from 100. Setting 2 again alters
    // nothing, so the count stays at 1.
    Spin->SetValue(-5);
    EXPECT_EQ(Spin->Value(), 2);
    Spin->SetValue(2);
    EXPECT_EQ(C.Changes, 1);
    // The suffix belongs to the display alone; Value gives the bare number.
    EXPECT_EQ(QtOf(Spin)->suffix(), " ms");
}

// A list to choose from only: what is chosen, by the person or by the program, is told once; a
// new list chooses nothing and tells nothing.
struct ListCase {
    const char* Name;
    // Receives the component, so the same row type serves for keys pressed and for calls from the
    // program.
    std::function<void(TComboBox*)> Act;
    int Changes;
    int ItemIndex;
};

class DropDownListChanges : public ShownKinds, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DropDownListChanges, AreToldOncePerChoice) {
    auto* List = Form.Control<TComboBox>("Link");
    // The list is UDP, Serial, Simulator, and the description chooses index 1. Every row's
    // expected index and count start from there.
    ASSERT_EQ(List->ItemIndex(), 1) << "as described";
    // csDropDownList allows choosing but not typing, so the text is always one of the items or
    // nothing.
    EXPECT_FALSE(QtOf(List)->isEditable());
    Counted C;
    List->OnChange = C.Count();
    GetParam().Act(List);
    EXPECT_EQ(C.Changes, GetParam().Changes);
    EXPECT_EQ(List->ItemIndex(), GetParam().ItemIndex);
}

// -1 stands for no choice. An index beyond the three items, as 3, ends as -1 and is told once,
// since the choice did change from 1. Setting the text "UDP" looks the item up and chooses index
// 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, DropDownListChanges,
    ::testing::Values(ListCase{"Set", [](TComboBox* L) { L->SetItemIndex(2); }, 1, 2},
                      ListCase{"SetAsItIs", [](TComboBox* L) { L->SetItemIndex(1); }, 0, 1},
                      ListCase{"SetToNone", [](TComboBox* L) { L->SetItemIndex(-1); }, 1, -1},
                      ListCase{"SetBeyondTheList", [](TComboBox* L) { L->SetItemIndex(3); }, 1, -1},
                      ListCase{"KeyDown", [](TComboBox* L) { QTest::keyClick(QtOf(L), Qt::Key_Down); }, 1, 2},
                      ListCase{"NewList",
                               [](TComboBox* L) {
                                   // The new list has an item at index 1 too, but the old choice
                                   // is not carried over to it: the list ends with nothing chosen,
                                   // and no change is told.
                                   L->SetItems({"COM1", "COM2"});
                               },
                               0, -1},
                      ListCase{"ByText", [](TComboBox* L) { L->SetText("UDP"); }, 1, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ShownKinds, AToggleButtonIsDownWhenItsClickIsTold) {
    auto* Follow = Form.Control<TButton>("Follow");
    std::vector<bool> DownAtClick;
    // Down is read inside the handler, so the list shows the state at the moment the click is
    // told: already switched over, down after the first click and up after the second.
    Follow->OnClick = [&](TComponent*) { DownAtClick.push_back(Follow->Down()); };
    EXPECT_FALSE(Follow->Down());
    QTest::mouseClick(QtOf(Follow), Qt::LeftButton);
    QTest::mouseClick(QtOf(Follow), Qt::LeftButton);
    EXPECT_EQ(DownAtClick, (std::vector<bool>{true, false}));
    // Setting the state from the program moves the button without calling OnClick, so a handler
    // that sets it does not call itself again.
    Follow->SetDown(true);
    EXPECT_TRUE(Follow->Down());
    EXPECT_EQ(DownAtClick.size(), 2u) << "setting it is no click";
}

// A button's shortcut clicks it wherever the focus is in its window, beside its access key.
struct KeyCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

// The focus is put in an edit box and the key is sent there, so the click has to come from the
// window's handling of shortcuts and not from the button having the focus.
class ButtonKeys : public ShownKinds, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ButtonKeys, ClickTheButton) {
    auto* Open = Form.Control<TButton>("Open");
    int Clicks = 0;
    Open->OnClick = [&](TComponent*) { ++Clicks; };
    auto* Limit = Form.Control<TEdit>("Limit");
    Limit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Limit->Focused(); }, WaitMs));
    QTest::keyClick(QtOf(Limit), GetParam().Key, GetParam().Modifiers);
    // Waits for the first click, because a shortcut may be handled through the event loop. The
    // exact count after it catches a key that clicks twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Clicks > 0; }, WaitMs));
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(Limit->Text(), "") << "the key went to the box as well";
}

// Ctrl+O is the ShortCut of the description; Alt+P comes from the ampersand in the caption
// "O&pen...".
INSTANTIATE_TEST_SUITE_P(Forms, ButtonKeys,
                         ::testing::Values(KeyCase{"ShortCut", Qt::Key_O, Qt::ControlModifier},
                                           KeyCase{"AccessKey", Qt::Key_P, Qt::AltModifier}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ShownKinds, EveryKindTakesItsDescribedLook) {
    auto* Label = Form.Control<TLabel>("IntervalLabel");
    // The label is listed before the spin box its FocusControl names, so the two can be joined
    // only once all controls exist.
    EXPECT_EQ(QtOf(Label)->buddy(), QtOf(Form.Control<TSpinBox>("Interval")));
    // taRightJustify decides the horizontal side alone; the text is centred vertically in any
    // case.
    EXPECT_EQ(QtOf(Label)->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(QtOf(Form.Control<TSpinBox>("Interval"))->toolTip(), "How often the inputs are read");
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Limit"))->placeholderText(), "LO..HI");
    EXPECT_EQ(Form.Control<TGroupBox>("Traces")->Caption(), "Traces");
    auto* Warning = Form.Control<TLabel>("Warning");
    EXPECT_FALSE(Warning->Visible());
    // Showing a form shows its children as well, so a control described as not visible has to be
    // hidden explicitly to stay out of sight.
    EXPECT_FALSE(QtOf(Warning)->isVisible()) << "shown with its form";
    Warning->SetVisible(true);
    EXPECT_TRUE(QtOf(Warning)->isVisible());
    auto* Trace = Form.Control<TCheckBox>("Trace");
    // This control was described without a hint, so the text must also reach the tool tip when it
    // is set later.
    Trace->SetHint("The first input");
    EXPECT_EQ(QtOf(Trace)->toolTip(), "The first input");
}

// A warning in red, in whatever the kind draws its text with; then the form's colour again.
TEST_F(ShownKinds, TextColoursAreSetAndGoBack) {
    const TColour Red{164, 0, 0};
    const QColor Usual = QtOf(&Form)->palette().color(QPalette::WindowText);
    // Were the form's usual colour this very red, the checks below could not tell a set colour
    // from one taken back.
    ASSERT_NE(Usual, QColor(164, 0, 0));
    // The casts give the list one element type: three different pointer types would not let the
    // compiler deduce it.
    for (TControl* C : {static_cast<TControl*>(Form.Control<TLabel>("Warning")),
                        static_cast<TControl*>(Form.Control<TEdit>("Limit")),
                        static_cast<TControl*>(Form.Control<TCheckBox>("Trace"))}) {
        C->SetTextColour(Red);
        // Both palette roles are checked, since Qt draws a label with WindowText and the content
        // of an edit box with Text.
        EXPECT_EQ(QtWidgetOf(*C)->palette().color(QPalette::WindowText), QColor(164, 0, 0)) << C->Name;
        EXPECT_EQ(QtWidgetOf(*C)->palette().color(QPalette::Text), QColor(164, 0, 0)) << C->Name;
        // No value means the form's own colour again, not black or any other fixed one.
        C->SetTextColour(std::nullopt);
        EXPECT_EQ(QtWidgetOf(*C)->palette().color(QPalette::WindowText), Usual) << C->Name;
    }
}

// The check box lies inside the group box, which comes after it: the frame is drawn under the
// check box, and the mouse reaches the check box.
TEST_F(ShownKinds, AGroupBoxLiesUnderTheControlsInsideIt) {
    auto* Trace = Form.Control<TCheckBox>("Trace");
    // The centre of Trace, about 60,70, also lies inside Traces, which covers 10 to 210 across and
    // 40 to 90 down. Both widgets therefore compete for this point.
    const QPoint Centre = QtOf(Trace)->geometry().center();
    // childAt gives the topmost child. Qt puts a later sibling above an earlier one, so the group
    // box, made after the check box, has to be moved underneath.
    EXPECT_EQ(QtOf(&Form)->childAt(Centre), QtOf(Trace));
    // Positions in a description are the form's, so a control inside a frame needs no conversion
    // to the frame's own coordinates.
    EXPECT_EQ(QtOf(Trace)->parentWidget(), QtOf(&Form)) << "the form's, not the frame's";
}

TEST_F(ShownKinds, AnEditBoxTellsOfItsTextEnteredOnce) {
    auto* Limit = Form.Control<TEdit>("Limit");
    int Done = 0;
    Limit->OnEditingDone = [&](TComponent*) { ++Done; };
    Limit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Limit->Focused(); }, WaitMs));
    QTest::keyClicks(QtOf(Limit), "1..9");
    // Characters alone are not a finished entry, so a handler does not see a half-typed text.
    EXPECT_EQ(Done, 0);
    QTest::keyClick(QtOf(Limit), Qt::Key_Return);
    EXPECT_EQ(Done, 1);
}

// --- The paint box -----------------------------------------------------------------------

// What the box was told, one line each, in the box's own pixels.
class PaintBoxEvents : public ShownKinds {
protected:
    // The base sets up first, because the events need the shown and active form.
    void SetUp() override {
        ShownKinds::SetUp();
        // Builds the handler for one kind of mouse event. What is copied into it as the first word
        // of the line, so four events share one format, such as "down 5,7 left held shift".
        auto Mouse = [this](const char* What) {
            return [this, What](const TMouseEvent& E) {
                std::ostringstream S;
                S << What << ' ' << E.X << ',' << E.Y << ' ' << Button(E.Button)
                  << (E.LeftDown ? " held" : "") << Shift(E.Shift);
                Told.push_back(S.str());
            };
        };
        Plot->OnMouseDown = Mouse("down");
        Plot->OnMouseMove = Mouse("move");
        Plot->OnMouseUp = Mouse("up");
        Plot->OnDoubleClick = Mouse("double");
        Plot->OnMouseLeave = [this] { Told.push_back("leave"); };
        Plot->OnWheel = [this](const TWheelEvent& E) {
            std::ostringstream S;
            S << "wheel " << E.X << ',' << E.Y << ' ' << E.Delta << Shift(E.Shift);
            Told.push_back(S.str());
        };
        // The answer says whether the box took the key. Every key but Tab is taken; for Tab the
        // answer is Take, so a test can choose.
        Plot->OnKeyDown = [this](const TKeyEvent& E) {
            std::ostringstream S;
            // The character is added only when the event has one, so an arrow key gives just its
            // number.
            S << "key " << static_cast<int>(E.Key) << (E.Char ? std::string(1, ' ') + E.Char : "")
              << Shift(E.Shift);
            Told.push_back(S.str());
            return E.Key != TKey::Tab || Take;
        };
    }
    static const char* Button(TMouseButton B) {
        return B == TMouseButton::Left     ? "left"
               : B == TMouseButton::Right  ? "right"
               : B == TMouseButton::Middle ? "middle"
                                           : "none";
    }
    // The order is fixed as shift, ctrl, alt, so lines with several modifiers can be compared as
    // text.
    static std::string Shift(TShift S) {
        return std::string(S & ssShift ? " shift" : "") + (S & ssCtrl ? " ctrl" : "") +
               (S & ssAlt ? " alt" : "");
    }
    // Sends an event with exactly these buttons. Button is the one that caused it and Held those
    // still down afterwards, so a release names its button in the first and no longer in the
    // second.
    void Send(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held,
              Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QMouseEvent E(Type, At, QtOf(Plot)->mapToGlobal(At), Button, Held, Mods);
        QApplication::sendEvent(QtOf(Plot), &E);
    }
    // Form lives in the base class and is complete by now, so the control can be looked up here.
    TPaintBox* Plot = Form.Control<TPaintBox>("Plot");
    std::vector<std::string> Told;
    // What the key handler answers for Tab: true keeps the key in the box, false lets it move the
    // focus on.
    bool Take = false; // Tab
};

TEST_F(PaintBoxEvents, TheMouseIsToldInTheBoxsPixels) {
    QTest::mousePress(QtOf(Plot), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 7));
    // A move is caused by no button, so it is told as "none", while the left button still down
    // shows as "held".
    Send(QEvent::MouseMove, {30, 40}, Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(QtOf(Plot), Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
    Send(QEvent::MouseMove, {50, 60}, Qt::NoButton, Qt::NoButton);
    // Only the left button counts as held: a right press gives "right" without the word, although
    // that button is down.
    Send(QEvent::MouseButtonPress, {8, 9}, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    Send(QEvent::MouseButtonRelease, {8, 9}, Qt::RightButton, Qt::NoButton);
    // Sent without a press before it, so the line "double" must come from this event alone and
    // must not appear as a second "down".
    Send(QEvent::MouseButtonDblClick, {12, 13}, Qt::LeftButton, Qt::LeftButton);
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(QtOf(Plot), &Leave);
    EXPECT_EQ(Told, (std::vector<std::string>{"down 5,7 left held shift", "move 30,40 none held",
                                              "up 31,41 left", "move 50,60 none", "down 8,9 right ctrl",
                                              "up 8,9 right", "double 12,13 left held", "leave"}));
}

// The turn is handed on in Qt's units of 120 to a notch, with its sign, so two notches towards the
// person arrive as one event of -240.
TEST_F(PaintBoxEvents, TheWheelIsToldInNotches) {
    for (const int Delta : {120, -240}) {
        const QPointF At(12, 13);
        // The modifier depends on the direction, so one line is expected with "ctrl" and one
        // without.
        QWheelEvent E(At, QtOf(Plot)->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton,
                      Delta > 0 ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(QtOf(Plot), &E);
    }
    EXPECT_EQ(Told, (std::vector<std::string>{"wheel 12,13 120 ctrl", "wheel 12,13 -240"}));
}

TEST_F(PaintBoxEvents, KeysAreToldAndTabMovesOnUnlessTaken) {
    QTest::mouseClick(QtOf(Plot), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plot->Focused(); }, WaitMs)) << "focused by a click";
    // Drops the lines of the click that gave the box its focus.
    Told.clear();
    QTest::keyClick(QtOf(Plot), Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(QtOf(Plot), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(QtOf(Plot), Qt::Key_7);
    QTest::keyClick(QtOf(Plot), Qt::Key_Escape);
    // The same key is sent twice with different answers: taken, it must leave the focus in the
    // box; not taken, it must move the focus to another control.
    Take = true;
    QTest::keyClick(QtOf(Plot), Qt::Key_Tab);
    EXPECT_TRUE(Plot->Focused()) << "a Tab the box takes stays in it";
    Take = false;
    QTest::keyClick(QtOf(Plot), Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Plot->Focused(); }, WaitMs)) << "a Tab it leaves goes on";
    // Writes a key as the handler does, through the number of its enumerator, so the expected
    // lines do not depend on the order of TKey.
    const auto Key = [](TKey K) { return "key " + std::to_string(static_cast<int>(K)); };
    // Letters and digits share TKey::Letter and differ by their character. With Ctrl held the
    // character is still a plain C and no control code. Both Tabs are listed: the handler is asked
    // before it is decided whether the focus moves.
    EXPECT_EQ(Told, (std::vector<std::string>{Key(TKey::Left) + " ctrl", Key(TKey::Letter) + " C ctrl",
                                              Key(TKey::Letter) + " 7", Key(TKey::Escape), Key(TKey::Tab),
                                              Key(TKey::Tab)}));
}

// Tab reaches a paint box in the tab order; one without a place in it only by a click.
TEST_F(ShownKinds, TabStopsAtAPaintBoxWithATabOrderOnly) {
    auto* Open = Form.Control<TButton>("Open");
    auto* Plot = Form.Control<TPaintBox>("Plot");
    Open->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Open->Focused(); }, WaitMs));
    // Open has tab order 5 and Plot 6, so a single Tab leads from one to the other.
    QTest::keyClick(QtOf(Open), Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Plot->Focused(); }, WaitMs));
    auto* Swatch = Form.Control<TPaintBox>("Swatch");
    // Seven controls have a place in the tab order, 0 to 6, so ten Tabs go round the whole form
    // and past its start. The key is sent to whichever widget has the focus at that moment.
    for (int I = 0; I < 10; ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(Swatch->Focused()) << "after Tab " << I;
    }
    // A click still focuses the box, so being left out of the tab order does not shut out the
    // keyboard.
    QTest::mouseClick(QtOf(Swatch), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Swatch->Focused(); }, WaitMs));
}

// The box draws in its own pixels, once for any number of calls to draw it again.
TEST_F(ShownKinds, APaintBoxDrawsThroughItsCanvasOnceForManyInvalidates) {
    auto* Plot = Form.Control<TPaintBox>("Plot");
    int Paints = 0;
    Plot->OnPaint = [&](TCanvas& C) {
        ++Paints;
        C.FillRect({0, 0, Plot->Width(), Plot->Height()}, {255, 255, 255});
        // The rectangle is left, top, width, height: it covers 5 to 7 across and 6 to 7 down. The
        // pixels checked are its first and last inside and the nearest ones outside on the right
        // and below, which would show a size off by one.
        C.FillRect({5, 6, 3, 2}, {200, 0, 0});
    };
    // grab draws the widget into a picture through the same handler, so the pixels can be read
    // without a screenshot of the screen.
    const QImage Drawn = QtOf(Plot)->grab().toImage();
    EXPECT_EQ(Drawn.pixelColor(5, 6), QColor(200, 0, 0));
    EXPECT_EQ(Drawn.pixelColor(7, 7), QColor(200, 0, 0));
    EXPECT_EQ(Drawn.pixelColor(8, 6), QColor(255, 255, 255));
    EXPECT_EQ(Drawn.pixelColor(5, 8), QColor(255, 255, 255));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Paints >= 1; }, WaitMs));
    // Painting up to here does not count, only what the five calls below bring about.
    Paints = 0;
    for (int I = 0; I < 5; ++I)
        Plot->Invalidate();
    // Invalidate merely asks for a drawing. Nothing may be painted before the event loop runs,
    // which is what lets the five calls become one.
    EXPECT_EQ(Paints, 0) << "drawn at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Paints > 0; }, WaitMs));
    // Gives a second paint, if one were queued, the chance to run before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(Paints, 1);
}

// --- Anchors, through a real resize of the window ------------------------------------------

struct AnchorCase {
    const char* Name;
    TAnchors Anchors;
    // The size changes by 100 across and 60 down; which edges are anchored decides whether that
    // moves the box or stretches it.
    QRect After; // the box of {10, 50, 200, 21} once 300 x 200 is 400 x 260
};

class Anchored : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(Anchored, ControlsMoveOrGrowWithTheirEdges) {
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    // Index 1 is Box in the list of Small.
    Window.Controls[1].Anchors = GetParam().Anchors;
    TForm Form(nullptr, Window);
    Form.Show();
    // Waits until the window is really on the screen, so that the resize below goes through the
    // window and its events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(QtOf(&Form)));
    QtOf(&Form)->resize(400, 260);
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Box"))->geometry(), GetParam().After);
    // Going back must give the first geometry exactly, so that repeated resizing does not let the
    // control drift.
    QtOf(&Form)->resize(300, 200);
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Box"))->geometry(), QRect(10, 50, 200, 21)) << "back";
}

// Held on one side, the box moves with it: right alone gives 10 + 100 = 110 across, bottom alone
// 50 + 60 = 110 down. Held on both sides, it grows: 200 + 100 = 300 wide, 21 + 60 = 81 high.
INSTANTIATE_TEST_SUITE_P(
    Forms, Anchored,
    ::testing::Values(AnchorCase{"LeftTop", akLeft | akTop, {10, 50, 200, 21}},
                      AnchorCase{"LeftRight", akLeft | akTop | akRight, {10, 50, 300, 21}},
                      AnchorCase{"Right", akTop | akRight, {110, 50, 200, 21}},
                      AnchorCase{"TopBottom", akLeft | akTop | akBottom, {10, 50, 200, 81}},
                      AnchorCase{"Bottom", akLeft | akBottom, {10, 110, 200, 21}},
                      AnchorCase{"RightBottom", akRight | akBottom, {110, 110, 200, 21}},
                      AnchorCase{"All", akLeft | akTop | akRight | akBottom, {10, 50, 300, 81}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- File dialogs, the clipboard, pictures -------------------------------------------------

struct FileCase {
    const char* Name;
    bool Save;
    const char* Typed;  // in the dialog's name box; none: cancelled
    const char* Chosen; // in the folder; none: nothing
};

class FileDialogs : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileDialogs, GiveTheChosenName) {
    const FileCase& Case = GetParam();
    test::TempDir Dir;
    // The one file there is to open; the folder is otherwise left without the names the rows ask
    // for.
    std::ofstream(Dir / "old.csv") << "t\n";
    TFileDialog D{.Caption = "Record reads",
                  .Save = Case.Save,
                  .Filters = {{"CSV files", "*.csv"}, {"All files", "*"}},
                  .DefaultSuffix = "csv"};
    TFormDialog Owner(nullptr, Small);
    QString Caption;
    QStringList Filters;
    test::WhenModal([&](QWidget* W) {
        auto* F = qobject_cast<QFileDialog*>(W);
        // If something else comes up, it is closed at once, so that AskFile returns and the test
        // fails instead of waiting for ever.
        if (!F || F->objectName() != "FileDialog") {
            ADD_FAILURE() << "no file dialog: " << W->metaObject()->className();
            W->close();
            return;
        }
        // Title and filters are kept for checks after the call, when the dialog may no longer
        // exist.
        Caption = F->windowTitle();
        Filters = F->nameFilters();
        // The first filter of the list is the one selected at the start, written as its name with
        // the pattern in brackets.
        EXPECT_EQ(F->selectedNameFilter(), "CSV files (*.csv)");
        EXPECT_EQ(F->acceptMode(), Case.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (!Case.Typed) {
            F->reject();
            return;
        }
        // The rows give bare file names, which the dialog resolves against this folder.
        F->setDirectory(QString::fromStdString(Dir.Path()));
        auto* Name = F->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(Name);
        Name->setText(Case.Typed);
        // A name of no file to open is refused in a message box over the dialog.
        auto* Refusal = new QTimer(F);
        QObject::connect(Refusal, &QTimer::timeout, [Refusal] {
            if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Stopped first, since closing the box may run events and must not bring the timer
                // back here.
                Refusal->stop();
                Box->close();
            }
        });
        Refusal->start(10);
        QTest::keyClick(Name, Qt::Key_Return);
        // After a refusal the dialog is still open. Rejecting it gives the same result as a
        // cancel, which is what the row for "gone.csv" expects.
        if (F->isVisible())
            F->reject();
    });
    // Does not return until the hook above has closed the dialog, so everything the hook needs is
    // set up before.
    const std::optional<std::string> Got = AskFile(&Owner, D);
    EXPECT_EQ(Caption, "Record reads");
    EXPECT_EQ(Filters, (QStringList{"CSV files (*.csv)", "All files (*)"}));
    if (Case.Chosen)
        EXPECT_EQ(Got, Dir / Case.Chosen);
    else
        EXPECT_EQ(Got, std::nullopt);
}

// The default suffix is added only to a name without one: "reads" becomes "reads.csv", while
// "reads.txt" keeps its own although the CSV filter is selected.
INSTANTIATE_TEST_SUITE_P(Forms, FileDialogs,
                         ::testing::Values(FileCase{"SaveAddsTheSuffix", true, "reads", "reads.csv"},
                                           FileCase{"SaveKeepsASuffix", true, "reads.txt", "reads.txt"},
                                           FileCase{"OpenAnExistingFile", false, "old.csv", "old.csv"},
                                           FileCase{"OpenNoFile", false, "gone.csv", nullptr},
                                           FileCase{"Cancelled", true, nullptr, nullptr}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A picture is white, of the size asked for, with the form's text and its screen's density.
TEST_F(ShownKinds, APictureTakesTheFormsFontAndDensity) {
    const std::unique_ptr<TImageCanvas> Picture = CreateImage(Form, 40, 20);
    ASSERT_TRUE(Picture);
    EXPECT_EQ(Picture->Width(), 40);
    EXPECT_EQ(Picture->Height(), 20);
    // 39,19 is the last pixel of 40 x 20, so the white background reaches the far corner.
    EXPECT_EQ(Picture->Pixel(39, 19), (TColour{255, 255, 255}));
    const QFontMetrics Metrics(QtOf(&Form)->font());
    // Equal widths and heights show that the picture measures text with the form's font, so a
    // layout worked out for the form also fits the picture.
    EXPECT_EQ(Picture->TextWidth("Interval 100 ms"), Metrics.horizontalAdvance("Interval 100 ms"));
    EXPECT_EQ(Picture->LineHeight(), Metrics.height());
    // The 40 x 20 are the form's units; the density says how many real pixels stand behind each of
    // them.
    EXPECT_EQ(QtImageOf(*Picture).devicePixelRatio(), QtOf(&Form)->devicePixelRatioF());
}

TEST(Forms, TheClipboardTakesText) {
    // The string is UTF-8, where µ takes two bytes. Read byte by byte it would come back as two
    // characters. Tab and line feed have to pass unchanged as well.
    SetClipboardText("ADC1\t12.5 µV\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("ADC1\t12.5 µV\n"));
}

// A worker's calls run on the GUI thread, each once, in the order they were posted, also
// when the GUI thread posts its own in between.
TEST(Forms, CallsPostedFromAnotherThreadRunOnTheGuiThreadInOrder) {
    constexpr int Count = 200;
    std::vector<int> Ran;
    bool OffThread = false;
    // The calls refer to Ran and OffThread by reference and copy only I, so the test has to see
    // all of them run before these variables go out of scope. Ran needs no lock as long as the
    // calls run on one thread, which OffThread checks.
    auto Call = [&](int I) {
        return [&, I] {
            // Once set it stays set, so a single call on the wrong thread is enough to fail.
            OffThread = OffThread || QThread::currentThread() != qApp->thread();
            Ran.push_back(I);
        };
    };
    std::thread Worker([&] {
        for (int I = 0; I < Count; ++I)
            QueueOnWindowThread(Call(I));
    });
    // -1 marks the GUI thread's own call. Its place among the worker's calls depends on timing and
    // is not checked.
    QueueOnWindowThread(Call(-1));
    // The worker merely posts and does not wait for its calls to run, so joining here cannot
    // block, although the event loop stands still meanwhile.
    Worker.join();
    // The worker's 200 calls and the one marked -1 make 201.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ran.size() == Count + 1; }, WaitMs)) << Ran.size();
    EXPECT_FALSE(OffThread);
    std::vector<int> Worked;
    for (int I : Ran)
        if (I >= 0)
            Worked.push_back(I);
    // Checked before the loop, which indexes Worked up to Count.
    ASSERT_EQ(Worked.size(), size_t{Count});
    for (int I = 0; I < Count; ++I)
        EXPECT_EQ(Worked[static_cast<size_t>(I)], I);
}

TEST(Forms, ACallIsNotRunBeforeTheMessageLoopTakesIt) {
    bool Ran = false;
    // Posted from the GUI thread itself, where it could be run directly; it has to wait for the
    // event loop all the same. A caller can thus finish its own work before the call runs.
    QueueOnWindowThread([&] { Ran = true; });
    EXPECT_FALSE(Ran) << "run inside Post";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ran; }, WaitMs));
}

TEST(Forms, ASingleShotTimerFiresOnceAndStops) {
    TTimer Timer(nullptr);
    int Fired = 0;
    Timer.OnTimer = [&] { ++Fired; };
    EXPECT_FALSE(Timer.Active()) << "stopped as made";
    // The second argument asks for a single shot; without it, as in the tests below, the timer
    // repeats.
    Timer.Start(5, true);
    EXPECT_TRUE(Timer.Active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired > 0; }, WaitMs));
    EXPECT_EQ(Fired, 1);
    EXPECT_FALSE(Timer.Active()) << "a single shot does not come again";
}

TEST(Forms, ARepeatingTimerFiresUntilStopped) {
    TTimer Timer(nullptr);
    int Fired = 0;
    // The handler stops its own timer at the third call, so stopping from inside OnTimer must work
    // and no further call may follow.
    Timer.OnTimer = [&] {
        if (++Fired == 3)
            Timer.Stop();
    };
    Timer.Start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired >= 3; }, WaitMs));
    EXPECT_EQ(Fired, 3);
    EXPECT_FALSE(Timer.Active());
}

// An error in the handler is shown and the timer goes on.
TEST(Forms, ATimerWhoseHandlerRaisesGoesOn) {
    test::MessageLog Log;
    TTimer Timer(nullptr);
    int Fired = 0;
    Timer.OnTimer = [&] {
        // Stopped before the throw, which leaves the handler at once. The first round raises with
        // the timer still running, and only the second ends it.
        if (++Fired == 2)
            Timer.Stop();
        throw std::runtime_error("no reply");
    };
    Timer.Start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired >= 2; }, WaitMs));
    // Two texts show both halves of the rule: the first error did not stop the timer, and each
    // error is shown by itself, even when it repeats the one before.
    EXPECT_EQ(Log.Texts, (std::vector<std::string>{"no reply", "no reply"}));
}

} // namespace
