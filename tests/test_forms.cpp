// The component classes over the Qt widget set: forms built from a description, their controls
// taken by name and kind, events guarded, anchors kept as the form is resized.
#include "forms/Controls.h"
#include "forms/qt/QtForms.h"
#include "tests/GuiSupport.h"

#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vexo;

namespace {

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
    EXPECT_THROW(Form.Control<TEdit>("Ok"), std::logic_error) << "a button is no edit box";
    EXPECT_THROW(Form.Control<TButton>("Gone"), std::logic_error);
}

TEST(Forms, OnlyADialogFrameIsShownModally) {
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    EXPECT_THROW(TFormDialog(nullptr, Window), std::logic_error);
}

// A handler that raises is shown in a message box, and the dialog stays open.
TEST(Forms, AButtonWhoseHandlerRaisesDoesNotEndTheDialog) {
    test::MessageLog Log;
    TFormDialog Form(nullptr, Small);
    auto* Ok = Form.Control<TButton>("Ok");
    bool Raise = true;
    Ok->OnClick = [&](TComponent*) {
        if (Raise)
            throw std::runtime_error("cannot write");
    };
    test::WhenModal([&](QWidget*) {
        QtOf(Ok)->click();
        EXPECT_TRUE(QtOf(&Form)->isVisible()) << "left open";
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
    QtOf(&Form)->resize(400, 200);
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Box"))->geometry(), QRect(10, 50, 300, 21))
        << "90 from the right edge";
    EXPECT_EQ(QtOf(Form.Control<TButton>("Ok"))->geometry(), QRect(10, 10, 80, 25));
}

// Waits are bounded generously: a busy machine delays a timer, never loses it.
constexpr int WaitMs = 10000;

// A worker's calls run on the GUI thread, each once, in the order they were posted, also
// when the GUI thread posts its own in between.
TEST(Forms, CallsPostedFromAnotherThreadRunOnTheGuiThreadInOrder) {
    constexpr int Count = 200;
    std::vector<int> Ran;
    bool OffThread = false;
    auto Call = [&](int I) {
        return [&, I] {
            OffThread = OffThread || QThread::currentThread() != qApp->thread();
            Ran.push_back(I);
        };
    };
    std::thread Worker([&] {
        for (int I = 0; I < Count; ++I)
            QueueOnWindowThread(Call(I));
    });
    QueueOnWindowThread(Call(-1));
    Worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ran.size() == Count + 1; }, WaitMs)) << Ran.size();
    EXPECT_FALSE(OffThread);
    std::vector<int> Worked;
    for (int I : Ran)
        if (I >= 0)
            Worked.push_back(I);
    ASSERT_EQ(Worked.size(), size_t{Count});
    for (int I = 0; I < Count; ++I)
        EXPECT_EQ(Worked[static_cast<size_t>(I)], I);
}

TEST(Forms, ACallIsNotRunBeforeTheMessageLoopTakesIt) {
    bool Ran = false;
    QueueOnWindowThread([&] { Ran = true; });
    EXPECT_FALSE(Ran) << "run inside Post";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ran; }, WaitMs));
}

TEST(Forms, ASingleShotTimerFiresOnceAndStops) {
    TTimer Timer(nullptr);
    int Fired = 0;
    Timer.OnTimer = [&] { ++Fired; };
    EXPECT_FALSE(Timer.Active()) << "stopped as made";
    Timer.Start(5, true);
    EXPECT_TRUE(Timer.Active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired > 0; }, WaitMs));
    EXPECT_EQ(Fired, 1);
    EXPECT_FALSE(Timer.Active()) << "a single shot does not come again";
}

TEST(Forms, ARepeatingTimerFiresUntilStopped) {
    TTimer Timer(nullptr);
    int Fired = 0;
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
        if (++Fired == 2)
            Timer.Stop();
        throw std::runtime_error("no reply");
    };
    Timer.Start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired >= 2; }, WaitMs));
    EXPECT_EQ(Log.Texts, (std::vector<std::string>{"no reply", "no reply"}));
}

} // namespace
