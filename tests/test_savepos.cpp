// The placement component: restore on every showing, store when destroyed with its form.
#include "placement/KSavePos.h"

#include "tests/GuiSupport.h"
#include "tests/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;

namespace vexo {
// This stands in namespace vexo because gtest looks for it beside the type. A failure then reads
// "0,32 800x768" instead of a dump of bytes.
void PrintTo(const TBounds& B, std::ostream* Os) {
    *Os << B.Left << ',' << B.Top << ' ' << B.Width << 'x' << B.Height;
}
} // namespace vexo

namespace {

// The rows of the tables below carry their names: gtest prints them and names the cases so.
template <class T>
requires requires(const T& C) {
    // Without this constraint the template would offer itself for types that have no Name and fail
    // to compile in its body.
    C.Name;
}
void PrintTo(const T& C, std::ostream* Os) {
    *Os << C.Name;
}
// gtest takes letters, digits and underscores in these names and needs them to differ within a
// suite, so a new row must keep to that.
const auto NameOfCase = [](const auto& Info) { return std::string(Info.param.Name); };

// The form's name becomes the prefix of its keys in upper case: MainForm stores its top edge under
// MAINFORMTOP.
class TestForm : public TQtFormWindow {
public:
    explicit TestForm(const char* FormName) : TQtFormWindow(nullptr) { Name = FormName; }
};

// The order of these lines differs from the one in which missing keys are appended (state, top,
// left, width, height). Tests that start from this text therefore also show that a store changes
// values where they stand.
const char* const Placement = "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                              "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=0\r\n";

// The first run's 1024 x 768 at 100,100, fitted to the offscreen platform's 800 x 800 screen.
TEST(SavePos, FirstShowUsesTheDefaultsFittedToTheScreenAndCloseAppendsFiveLines) {
    // Declared before the form is made and destroyed after it is deleted, because deleting the
    // form still writes to the settings.
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n");
    auto* Form = new TestForm("MainForm");
    // The form owns the component, so it is not deleted here; it goes, and stores, when the form
    // is deleted.
    new TSavePos(Form);
    Form->show();
    // The width of 1024 is cut to the screen's 800, which leaves 0 as the left edge. The height of
    // 768 fits, but a window that had to be resized is moved wholly onto the screen: 100 + 768 =
    // 868 passes the bottom, so the top becomes 800 - 768 = 32.
    EXPECT_EQ(Form->Left(), 0);
    EXPECT_EQ(Form->Top(), 32);
    EXPECT_EQ(Form->Width(), 800);
    EXPECT_EQ(Form->Height(), 768);
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n") << "restoring writes nothing";
    delete Form;
    // The fitted numbers are stored, not the defaults they came from, and the line that belongs to
    // another component stays as it was.
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nMAINFORMSTATE=0\r\nMAINFORMTOP=32\r\n"
                          "MAINFORMLEFT=0\r\nMAINFORMWIDTH=800\r\nMAINFORMHEIGHT=768\r\n");
}

TEST(SavePos, RestoresStoredBoundsAndStoresMovedOnes) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->Left(), 30);
    EXPECT_EQ(Form->Top(), 40);
    EXPECT_EQ(Form->Width(), 500);
    EXPECT_EQ(Form->Height(), 300);
    // One edge and one size change; top and height must come back out of the store unchanged.
    Form->SetLeft(7);
    Form->SetWidth(640);
    delete Form;
    // The two new values replace the old ones on their own lines, and no key appears twice.
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=7\r\nMAINFORMWIDTH=640\r\n"
                          "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=0\r\n");
}

TEST(SavePos, StateIsAppliedLastSoTheStoredBoundsComeBackOnRestore) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=2\r\n");
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->WindowState(), wsMaximized);
    // Leaving the maximised state brings back the bounds the window had before it. Had the state
    // been applied first, the stored bounds would have been set on a maximised window and there
    // would be nothing to return to.
    Form->SetWindowState(wsNormal);
    EXPECT_EQ(Form->Left(), 30);
    EXPECT_EQ(Form->Width(), 500);
    delete Form;
}

TEST(SavePos, MaximisedCloseWritesOnlyTheState) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    Form->SetWindowState(wsMaximized);
    delete Form;
    // A maximised window's bounds are those of the screen. Storing them would lose the 500 x 300
    // at 30,40 that the user returns to, so just the state changes, from 0 to 2.
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                          "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=2\r\n");
}

TEST(SavePos, OddStoredStatesGiveANormalWindow) {
    // The number is cut to a byte before it is judged: 258 = 256 + 2 gives 2, which is maximised.
    // -1 gives 255, which like 7 is no state, and x is no number at all; these fall back to
    // normal.
    for (const char* State : {"7", "258", "-1", "x"}) {
        // A fresh home for each state, because deleting the form stores its state and would
        // otherwise feed the next round.
        test::ScopedConfigHome Home;
        Home.SetIni(std::string("[DEFAULT]\r\nMAINFORMSTATE=") + State + "\r\n");
        auto* Form = new TestForm("MainForm");
        new TSavePos(Form);
        Form->show();
        // Comparing as std::string compares the characters; two const char pointers would compare
        // addresses.
        EXPECT_EQ(Form->WindowState(), State == std::string("258") ? wsMaximized : wsNormal) << State;
        delete Form;
    }
}

TEST(SavePos, FormsOwnHandlerRunsFirstWithTheSameSender) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    TComponent* SeenSender = nullptr;
    int SeenLeft = -1;
    // Set before the component is made, since the component takes over OnShow and keeps the
    // handler it finds there in OldOnShow.
    Form->OnShow = [&](TComponent* Sender) {
        SeenSender = Sender;
        SeenLeft = Form->Left();
    };
    auto* Pos = new TSavePos(Form);
    EXPECT_TRUE(Pos->OldOnShow);
    Form->show();
    // The handler gets the form as its sender, not the component that passes the call on.
    EXPECT_EQ(SeenSender, Form);
    EXPECT_NE(SeenLeft, 30) << "the form's handler must run before the restore";
    EXPECT_EQ(Form->Left(), 30);
    // Showing again restores again.
    Form->hide();
    // Hiding stores nothing, so the file still says 30 and the second showing overrides this 200.
    Form->SetLeft(200);
    Form->show();
    EXPECT_EQ(Form->Left(), 30);
    delete Form;
}

TEST(SavePos, NamelessFormUsesBareKeys) {
    // With an empty name the prefix is empty too. Top, height and state are left out of the file
    // to show that each missing key takes its own default while the others are used.
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nLEFT=33\r\nWIDTH=500\r\n");
    auto* Form = new TestForm("");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->Left(), 33);
    EXPECT_EQ(Form->Width(), 500);
    delete Form;
    // LEFT and WIDTH keep their lines and the three missing keys follow. The top stays at 100
    // although 100 + 768 passes the bottom of the 800-pixel screen: this size fits, so nothing was
    // resized, and enough of the window's top is on the screen. Compare the first test, where the
    // cut width brings the top to 32.
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nLEFT=33\r\nWIDTH=500\r\nSTATE=0\r\nTOP=100\r\nHEIGHT=768\r\n");
}

TEST(SavePos, WithoutAFormOwnerItIsInert) {
    test::ScopedConfigHome Home;
    delete new TSavePos(nullptr);
    TComponent NotAForm(nullptr);
    // The owner here is a component but no form, so Form stays null. It is a local variable, and
    // the component is deleted before it goes out of scope.
    auto* Pos = new TSavePos(&NotAForm);
    EXPECT_EQ(Pos->Form, nullptr);
    delete Pos;
    // Neither destructor may create a settings file, as there was no placement to store.
    EXPECT_FALSE(Home.IniExists());
}

TEST(SavePos, UnreadableSettingsAtCloseAreReportedNotThrown) {
    test::ScopedConfigHome Home;
    // Collects the messages that would otherwise be shown to the user, so they can be counted.
    test::MessageLog Log;
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    // No settings were written before this, and showing writes none. That matters for the next
    // step, because symlink fails when the name already exists.
    Form->show();
    // A settings file that cannot be read makes the store raise; the destructor shows it once.
    ASSERT_EQ(symlink(Home.IniPath().c_str(), Home.IniPath().c_str()), 0);
    // The path is now a link to itself, so opening it fails with ELOOP, even for root, whom file
    // permissions would not stop. A destructor is noexcept by default, so an exception that left
    // it would end the process.
    EXPECT_NO_THROW(delete Form);
    // One message for the whole store, not one for each of the five keys.
    ASSERT_EQ(Log.Texts.size(), 1u);
    EXPECT_NE(Log.Texts[0].find(Home.IniPath()), std::string::npos) << Log.Texts[0];
}

// A window that the user moves and resizes after it is on the screen stores where it was
// left, also with no window manager to frame it.
TEST(SavePos, BoundsChangedOnTheScreenAreStoredAsTheyAre) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    // The window must be on the screen and its pending events handled before it is moved. A late
    // event from the first showing could otherwise undo the move or hide it from the form.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    QCoreApplication::processEvents();
    // As the window system moves it: around the form's own setters.
    Form->setGeometry(300, 200, 900, 700);
    // Read back instead of assumed: setGeometry places the area inside the frame, while the form's
    // bounds include the frame, and its margins depend on the window manager.
    const QRect Frame = Form->frameGeometry();
    // If the move had no effect, the checks below would pass on the restored bounds and prove
    // nothing.
    ASSERT_NE(Frame, QRect(30, 40, 500, 300));
    EXPECT_EQ(Form->Left(), Frame.left());
    EXPECT_EQ(Form->Height(), Frame.height());
    delete Form;
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=" + std::to_string(Frame.top()) +
                              "\r\nMAINFORMLEFT=" + std::to_string(Frame.left()) +
                              "\r\nMAINFORMWIDTH=" + std::to_string(Frame.width()) + "\r\nMAINFORMHEIGHT=" +
                              std::to_string(Frame.height()) + "\r\nMAINFORMSTATE=0\r\n");
}

// Stored numbers that would give no window, or one on no screen, or overflow on the way.
struct StoredCase {
    const char* Name;
    // Keys left out take their defaults, so a row with a width alone is still placed at 100,100
    // with a height of 768 before the fitting.
    const char* Keys; // lines of section DEFAULT
    // Expected after the window is back to normal, and also what the file must hold after the
    // close.
    TBounds Shown;    // the frame shown, on the offscreen platform's 800 x 800 screen
    // Expected right after the showing, before the test sets the window to normal.
    uint8_t State = wsNormal;
};

class OddStoredBounds : public ::testing::TestWithParam<StoredCase> {};

TEST_P(OddStoredBounds, GiveAWindowOnTheScreenAndStoreIt) {
    const StoredCase& C = GetParam();
    // The expected numbers are worked out for this screen; on another one they would fail for no
    // fault of the component.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800))
        << "the cases are written for the offscreen platform's screen";
    test::ScopedConfigHome Home;
    Home.SetIni(std::string("[DEFAULT]\r\n") + C.Keys);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form)) << "no window on the screen";
    QCoreApplication::processEvents();
    // Checked before the next line changes it. Back at normal, the maximised row shows the bounds
    // beneath, and the close stores bounds as well as the state.
    EXPECT_EQ(Form->WindowState(), C.State);
    Form->SetWindowState(wsNormal);
    QCoreApplication::processEvents();
    const TBounds Shown{Form->Left(), Form->Top(), Form->Width(), Form->Height()};
    // The form's own numbers and Qt's frame are compared separately, since the form could report
    // bounds that the window does not have.
    EXPECT_EQ(Shown, C.Shown);
    EXPECT_EQ(Form->frameGeometry(), QRect(C.Shown.Left, C.Shown.Top, C.Shown.Width, C.Shown.Height));
    delete Form;
    // What is stored is what was shown, so the next start shows a window too.
    const std::string Ini = Home.Ini();
    // Each line is looked up alone because its place depends on which keys the row already had.
    // The line end belongs to the search: without it, MAINFORMTOP=10 would be found in
    // MAINFORMTOP=100.
    for (const std::string& Line :
         {"MAINFORMLEFT=" + std::to_string(C.Shown.Left), "MAINFORMTOP=" + std::to_string(C.Shown.Top),
          "MAINFORMWIDTH=" + std::to_string(C.Shown.Width),
          "MAINFORMHEIGHT=" + std::to_string(C.Shown.Height)})
        EXPECT_NE(Ini.find(Line + "\r\n"), std::string::npos) << Line << " in\n" << Ini;
}

// The placement that a size out of range falls back to, position included. It is also handed to
// the rule directly in ShowableBoundsRule.
const TBounds DefaultPlacement{100, 100, 1024, 768};
// The default placement on the offscreen platform's 800 x 800 screen.
const TBounds FittedDefault{0, 32, 800, 768};

// A side under 32 or too large discards the whole placement: a width of 31 also loses its height
// of 300. A good size is kept and the position judged. Left 768 leaves 800 - 768 = 32 pixels on
// the screen and stays; 769 leaves 31, so the window moves wholly onto it, to 800 - 500 = 300. The
// top edge may not lie above the screen even by one pixel. With a left of 2147483647, adding the
// width in an int would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, OddStoredBounds,
    ::testing::Values(
        StoredCase{"width_0", "MAINFORMWIDTH=0\r\n", FittedDefault},
        StoredCase{"height_minus_100", "MAINFORMHEIGHT=-100\r\n", FittedDefault},
        StoredCase{"size_1", "MAINFORMWIDTH=1\r\nMAINFORMHEIGHT=1\r\n", FittedDefault},
        StoredCase{"below_the_minimum", "MAINFORMWIDTH=31\r\nMAINFORMHEIGHT=300\r\n", FittedDefault},
        StoredCase{"the_minimum", "MAINFORMWIDTH=32\r\nMAINFORMHEIGHT=32\r\n", {100, 100, 32, 32}},
        StoredCase{"width_0_maximised", "MAINFORMWIDTH=0\r\nMAINFORMSTATE=2\r\n", FittedDefault, wsMaximized},
        StoredCase{"width_int_max", "MAINFORMWIDTH=2147483647\r\n", FittedDefault},
        StoredCase{"height_int_min", "MAINFORMHEIGHT=-2147483648\r\n", FittedDefault},
        StoredCase{"width_all_bits", "MAINFORMWIDTH=$FFFFFFFF\r\n", FittedDefault},
        StoredCase{"left_int_max",
                   "MAINFORMLEFT=2147483647\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=300\r\n",
                   {300, 100, 500, 300}},
        StoredCase{"left_int_min",
                   "MAINFORMLEFT=-2147483648\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=300\r\n",
                   {0, 100, 500, 300}},
        StoredCase{"top_int_max_left_int_min",
                   "MAINFORMTOP=2147483647\r\nMAINFORMLEFT=-2147483648\r\nMAINFORMWIDTH=500\r\n"
                   "MAINFORMHEIGHT=300\r\n",
                   {0, 500, 500, 300}},
        StoredCase{"left_and_width_2e9", "MAINFORMLEFT=2000000000\r\nMAINFORMWIDTH=2000000000\r\n",
                   FittedDefault},
        StoredCase{"left_2e9_wider_than_the_screen", "MAINFORMLEFT=2000000000\r\n", FittedDefault},
        StoredCase{"off_screen_5000",
                   "MAINFORMLEFT=5000\r\nMAINFORMTOP=5000\r\nMAINFORMWIDTH=500\r\n"
                   "MAINFORMHEIGHT=300\r\n",
                   {300, 500, 500, 300}},
        StoredCase{"above_the_screen",
                   "MAINFORMTOP=-1000\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=300\r\n",
                   {100, 0, 500, 300}},
        StoredCase{"enough_on_the_screen",
                   "MAINFORMLEFT=768\r\nMAINFORMTOP=768\r\nMAINFORMWIDTH=500\r\n"
                   "MAINFORMHEIGHT=300\r\n",
                   {768, 768, 500, 300}},
        StoredCase{"one_pixel_too_little",
                   "MAINFORMLEFT=769\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=300\r\n",
                   {300, 100, 500, 300}},
        StoredCase{"larger_than_the_screen",
                   "MAINFORMLEFT=0\r\nMAINFORMTOP=0\r\nMAINFORMWIDTH=3000\r\n"
                   "MAINFORMHEIGHT=2000\r\n",
                   {0, 0, 800, 800}},
        StoredCase{"the_size_of_the_screen",
                   "MAINFORMLEFT=0\r\nMAINFORMTOP=0\r\nMAINFORMWIDTH=800\r\nMAINFORMHEIGHT=800\r\n",
                   {0, 0, 800, 800}},
        StoredCase{"16000_square",
                   "MAINFORMLEFT=50\r\nMAINFORMTOP=50\r\nMAINFORMWIDTH=16000\r\nMAINFORMHEIGHT=16000\r\n",
                   {0, 0, 800, 800}},
        StoredCase{"higher_than_the_screen",
                   "MAINFORMLEFT=100\r\nMAINFORMTOP=300\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=1000\r\n",
                   {100, 0, 500, 800}},
        StoredCase{"title_bar_just_above_the_screen",
                   "MAINFORMLEFT=100\r\nMAINFORMTOP=-1\r\nMAINFORMWIDTH=500\r\nMAINFORMHEIGHT=300\r\n",
                   {100, 0, 500, 300}}),
    NameOfCase);

// The form's setters take any number from any caller without overflow, and never make the
// window unmappable.
TEST(SavePos, SettersTakeAnyNumber) {
    test::ScopedConfigHome Home;
    auto* Form = new TestForm("MainForm");
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    // The values build up: when the width is set, the left edge has already been given the same
    // extreme, so an unlimited setter would overflow on left + width.
    for (int V : {INT_MAX, INT_MIN, 0, -1}) {
        Form->SetLeft(V);
        Form->SetTop(V);
        Form->SetWidth(V);
        Form->SetHeight(V);
        // A side of 0 or less would leave nothing to show, so the setters raise it to at least 1.
        EXPECT_GE(Form->Width(), 1) << V;
        EXPECT_GE(Form->Height(), 1) << V;
        EXPECT_LE(Form->Width(), MaxFrameSize) << V;
        EXPECT_LE(std::abs(Form->Left()), MaxFramePosition) << V;
    }
    delete Form;
}

// The rule alone, over screens laid out as a user's desk may be.
struct RuleCase {
    const char* Name;
    // The bounds as they were stored, before any check.
    TBounds Wanted;
    // An empty list, or one of empty rectangles, leaves the position unchecked.
    std::vector<TBounds> Screens;
    TBounds Expected;
    // The default of 0 x 0 asks for nothing. Otherwise a smaller window grows to this size, but
    // not beyond its screen: 747 x 538 on a screen of 640 x 450 counts as 640 x 450.
    TSize Smallest = {}; // the controls' room
};
class ShowableBoundsRule : public ::testing::TestWithParam<RuleCase> {};
TEST_P(ShowableBoundsRule, Gives) {
    const RuleCase& C = GetParam();
    // The rule gets its screens as an argument, so it runs without a form, a window or a display.
    // A window that is resized, or has too little of its top on a screen, ends up wholly on one;
    // otherwise it stays put, even when part of it hangs over an edge.
    EXPECT_EQ(ShowableBounds(C.Wanted, DefaultPlacement, C.Screens, C.Smallest), C.Expected);
}
// The screens meet at x = 0 but end at different heights, 1080 and 1440, so the corner below the
// left one is covered by neither.
const TBounds Left{-1920, 0, 1920, 1080}, Right{0, 0, 2560, 1440};
// The gap picks the screen. At -1000,1200 a window 800 wide is 120 below the left screen and 200
// beside the right one, so it goes left, to 1080 - 100 = 980. At 1500 it is 420 below the left,
// but still 200 beside and now 60 below the right, so it goes there. A window across both fits the
// one that holds more of it: from -1800, 3000 wide, 1800 lies left and 1200 right. Growth at 2000
// to 747 wide moves it to 2560 - 747 = 1813.
INSTANTIATE_TEST_SUITE_P(
    Table, ShowableBoundsRule,
    ::testing::Values(
        RuleCase{"on_the_second_screen", {-1500, 200, 800, 600}, {Right, Left}, {-1500, 200, 800, 600}},
        RuleCase{"across_both_screens", {-400, 200, 800, 600}, {Right, Left}, {-400, 200, 800, 600}},
        RuleCase{"beyond_the_left_screen", {-9000, 200, 800, 600}, {Right, Left}, {-1920, 200, 800, 600}},
        RuleCase{"below_the_right_screen", {2000, 5000, 800, 600}, {Right, Left}, {1760, 840, 800, 600}},
        RuleCase{"below_the_left_screen_nearer_to_it",
                 {-1000, 1200, 800, 100},
                 {Right, Left},
                 {-1000, 980, 800, 100}},
        RuleCase{"far_below_the_left_screen_nearer_to_the_right",
                 {-1000, 1500, 800, 100},
                 {Right, Left},
                 {0, 1340, 800, 100}},
        RuleCase{"far_corner_of_the_number_range",
                 {INT_MIN, INT_MIN, 800, 600},
                 {Right, Left},
                 {-1920, 0, 800, 600}},
        RuleCase{"no_screens_checks_the_size_only", {5000, 5000, 800, 600}, {}, {5000, 5000, 800, 600}},
        RuleCase{"no_screens_and_no_size", {5000, 5000, 0, 600}, {}, DefaultPlacement},
        RuleCase{
            "empty_screens_are_no_screens", {5000, 5000, 800, 600}, {{0, 0, 0, 0}}, {5000, 5000, 800, 600}},
        RuleCase{"too_large", {0, 0, MaxFrameSize + 1, 600}, {Right}, DefaultPlacement},
        RuleCase{"default_off_a_screen_far_away",
                 {0, 0, 0, 0},
                 {{5000, 5000, 1920, 1080}},
                 {5000, 5000, 1024, 768}},
        RuleCase{
            "16000_square_on_1280_by_900", {50, 50, 16000, 16000}, {{0, 0, 1280, 900}}, {0, 0, 1280, 900}},
        RuleCase{"default_at_twice_the_density", {100, 100, 1024, 768}, {{0, 0, 640, 450}}, {0, 0, 640, 450}},
        RuleCase{"wider_than_its_screen_keeps_its_height_and_top",
                 {-100, 200, 3000, 600},
                 {Right},
                 {0, 200, 2560, 600}},
        RuleCase{"across_two_screens_fits_the_one_with_more_of_it",
                 {-1800, 100, 3000, 600},
                 {Right, Left},
                 {-1920, 100, 1920, 600}},
        RuleCase{"under_a_panel", {100, 10, 500, 400}, {{0, 30, 1280, 870}}, {100, 30, 500, 400}},
        RuleCase{"larger_than_the_area_beside_a_panel",
                 {0, 0, 1280, 900},
                 {{0, 30, 1280, 870}},
                 {0, 30, 1280, 870}},
        RuleCase{"title_bar_above_the_screen_body_on_it", {100, -20, 800, 600}, {Right}, {100, 0, 800, 600}},
        RuleCase{"title_bar_below_the_bottom_edge", {100, 1420, 800, 600}, {Right}, {100, 840, 800, 600}},
        RuleCase{"title_bar_on_the_upper_of_two_stacked_screens",
                 {100, 1000, 800, 600},
                 {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}},
                 {100, 1000, 800, 600}},
        RuleCase{"title_bar_in_a_corner_no_screen_covers",
                 {-1000, 1100, 800, 300},
                 {Right, Left},
                 {-1000, 780, 800, 300}},
        RuleCase{
            "grown_to_its_controls_room", {100, 100, 500, 300}, {Right}, {100, 100, 747, 538}, {747, 538}},
        RuleCase{"controls_with_more_room_than_the_screen_has",
                 {100, 100, 1024, 768},
                 {{0, 0, 640, 450}},
                 {0, 0, 640, 450},
                 {747, 538}},
        RuleCase{
            "grown_beyond_the_right_edge", {2000, 100, 500, 300}, {Right}, {1813, 100, 747, 538}, {747, 538}},
        RuleCase{"the_size_of_the_screen_stays_where_it_was_left",
                 {149, 90, 640, 450},
                 {{0, 0, 640, 450}},
                 {149, 90, 640, 450},
                 {747, 538}},
        RuleCase{
            "no_size_with_controls_takes_the_default", {0, 0, 0, 0}, {Right}, DefaultPlacement, {747, 538}}),
    NameOfCase);

// Device-independent pixels and the window system's: a frame asked for at 2x is shown at
// twice the numbers, and it counts as shown when each edge is as near as the pixels allow.
struct ScaleCase {
    const char* Name;
    TBounds Asked; // device-independent
    // An origin and a factor. Distances from the origin are multiplied, not the coordinate itself:
    // 1300 on a screen that starts at 1280 becomes 1280 + 20 * 2 = 1320. The empty braces leave
    // numbers as they are.
    TScale Scale;
    TBounds Native; // the same frame in the window system's pixels
};
class NativePixels : public ::testing::TestWithParam<ScaleCase> {};
TEST_P(NativePixels, AreTheAskedFrameAndShowIt) {
    const ScaleCase& C = GetParam();
    EXPECT_EQ(ToNativePixels(C.Asked, C.Scale), C.Native);
    // The two functions must agree: a frame converted exactly has to count as shown, or a correct
    // window would be taken for a misplaced one.
    EXPECT_TRUE(ShowsBounds(C.Native, C.Asked, C.Scale));
}
// At 1.5 the edges are rounded, not the size. The left edge is 51 * 1.5 = 76.5, so 77; the right
// is 552 * 1.5 = 828, and the width is 828 - 77 = 751. Rounding 501 * 1.5 = 751.5 by itself would
// give 752 and push the right edge a pixel too far.
INSTANTIATE_TEST_SUITE_P(
    Table, NativePixels,
    ::testing::Values(
        ScaleCase{"one_to_one", {50, 50, 500, 400}, {}, {50, 50, 500, 400}},
        ScaleCase{"twice", {50, 50, 500, 400}, {0, 0, 2}, {100, 100, 1000, 800}},
        ScaleCase{"twice_left_of_the_origin", {-51, -3, 100, 100}, {0, 0, 2}, {-102, -6, 200, 200}},
        ScaleCase{
            "twice_on_a_screen_right_of_another", {1300, 50, 500, 400}, {1280, 0, 2}, {1320, 100, 1000, 800}},
        ScaleCase{"one_and_a_half_edge_by_edge", {51, 51, 501, 401}, {0, 0, 1.5}, {77, 77, 751, 601}}),
    NameOfCase);

struct ShownCase {
    const char* Name;
    // What the window system reports for the frame, in its own pixels.
    TBounds Native;
    TScale Scale;
    bool Shows;
};
class ShownFrame : public ::testing::TestWithParam<ShownCase> {};
TEST_P(ShownFrame, IsTheOneAskedFor) {
    const ShownCase& C = GetParam();
    // The asked frame is the same for all rows. At 2x its edges lie at 100 and 1100 across, 100
    // and 900 down.
    EXPECT_EQ(ShowsBounds(C.Native, {50, 50, 500, 400}, C.Scale), C.Shows);
}
// Edges are compared, not sizes. 101 + 998 = 1099 is one pixel short of 1100, which
// device-independent numbers cannot express at 2x, so it passes. A left edge of 98 is two pixels
// off, a whole device-independent one, and fails, as does a top of 120. At one to one a single
// pixel is already a whole one, so nothing is forgiven.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownFrame,
    ::testing::Values(
        // openbox's frame at 2x: 1 column left and right, 20 rows above, 5 below the client area
        ShownCase{"twice_with_odd_margins", {101, 100, 998, 799}, {0, 0, 2}, true},
        ShownCase{
            "twice_with_the_margins_taken_as_device_independent", {101, 120, 998, 775}, {0, 0, 2}, false},
        ShownCase{"twice_one_device_independent_pixel_left", {98, 100, 1000, 800}, {0, 0, 2}, false},
        ShownCase{"twice_one_pixel_narrower", {100, 100, 999, 800}, {0, 0, 2}, true},
        ShownCase{"one_to_one_one_pixel_lower", {50, 51, 500, 400}, {}, false},
        ShownCase{"one_to_one_one_pixel_wider", {50, 50, 501, 400}, {}, false}),
    NameOfCase);

TEST(NativePixels, MarginsAreTheNearestDeviceIndependentPixelHalvesUp) {
    // 25 / 2 = 12.5 and 1 / 2 = 0.5 are the halves and go up, to 13 and 1; 4 / 1.5 is about 2.67
    // and goes to the nearest, 3.
    struct {
        int Native;
        double Factor;
        int Dip;
    } const Rows[] = {{0, 2, 0}, {1, 2, 1}, {20, 2, 10}, {25, 2, 13}, {4, 1.5, 3}, {5, 1, 5}};
    for (const auto& R : Rows)
        EXPECT_EQ(MarginInDeviceIndependentPixels(R.Native, R.Factor), R.Dip)
            << R.Native << " at " << R.Factor;
}

// A form whose controls want more room than the screen has still gets a frame that fits it,
// with its title bar and close box on the screen.
TEST(SavePos, ControlsLargerThanTheScreenGetAFrameThatFitsIt) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    // The layout makes the form its parent, so it is deleted with the form.
    auto* Big = new QWidget;
    // Larger than the 800 x 800 screen both ways. By default a Qt layout makes this the least size
    // of its window, which would keep the frame from fitting unless that limit is lifted.
    Big->setMinimumSize(1000, 900);
    (new QVBoxLayout(Form))->addWidget(Big);
    new TSavePos(Form);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    QCoreApplication::processEvents();
    // The stored 500 x 300 grows towards the controls' 1000 x 900 and stops at the screen's size,
    // which leaves 0,0 as the one place where it fits.
    EXPECT_EQ(Form->frameGeometry(), QRect(0, 0, 800, 800));
    delete Form;
    // The two keys can be searched as one text because Placement has them on adjacent lines and a
    // store leaves lines where they are.
    EXPECT_NE(Home.Ini().find("MAINFORMWIDTH=800\r\nMAINFORMHEIGHT=800\r\n"), std::string::npos)
        << Home.Ini();
}

// A dialog cannot shrink (its size is fixed); larger than its screen, it keeps its title bar
// on it.
TEST(SavePos, DialogLargerThanTheScreenKeepsItsTitleBarOnIt) {
    TFormDialog Dialog(nullptr,
                       {.Name = "Large", .ClientWidth = 1000, .ClientHeight = 900, .BorderStyle = bsDialog});
    QRect Frame;
    // Registered before ShowModal, which does not return until the dialog is closed. The frame is
    // copied inside the callback, while the dialog is still on the screen.
    test::WhenModal([&](QWidget* W) {
        Frame = W->frameGeometry();
        // Ends the modal loop; without it the test would hang. Closing the window this way counts
        // as a cancel.
        W->close();
    });
    EXPECT_EQ(Dialog.ShowModal(), mrCancel);
    // Just the corner is compared, since the right and bottom edges of a dialog this large must
    // lie beyond the screen.
    EXPECT_EQ(Frame.topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

} // namespace
