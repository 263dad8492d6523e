// Calls queued for the window thread across the application's life: a worker may post at any
// moment, also while the application is not there yet or any more, or is going.
#include "forms/Controls.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace vexo;

namespace {

constexpr int WaitMs = 10000;

int Argc = 1;
char Name[] = "test_forms_lifetime";
char* Argv[] = {Name, nullptr};

// A call that says whether it ran; the token tells whether it is still held anywhere.
struct Probe {
    std::shared_ptr<int> Token = std::make_shared<int>(0);
    std::atomic<int> Ran = 0;
    std::function<void()> Call() {
        return [this, T = Token] { ++Ran; };
    }
    bool LetGo() const { return Token.use_count() == 1; }
};

TEST(FormsLifetime, CallsWaitingWhenTheApplicationGoesAreDroppedAndLetGo) {
    Probe P;
    {
        QCoreApplication App(Argc, Argv);
        QueueOnWindowThread(P.Call());
        std::thread([&] { QueueOnWindowThread(P.Call()); }).join();
        EXPECT_FALSE(P.LetGo()) << "waiting";
    }
    EXPECT_EQ(P.Ran, 0);
    EXPECT_TRUE(P.LetGo());
}

TEST(FormsLifetime, CallsPostedWithoutAnApplicationAreDropped) {
    Probe P;
    std::thread([&] { QueueOnWindowThread(P.Call()); }).join();
    QueueOnWindowThread(P.Call());
    EXPECT_TRUE(P.LetGo());
    QCoreApplication App(Argc, Argv);
    QCoreApplication::processEvents();
    EXPECT_EQ(P.Ran, 0) << "kept for the next application";
}

// Each application takes calls of its own, after others have come and gone.
TEST(FormsLifetime, EachApplicationRunsTheCallsPostedInItsLife) {
    for (int Round = 0; Round < 3; ++Round) {
        Probe P;
        QCoreApplication App(Argc, Argv);
        std::thread([&] { QueueOnWindowThread(P.Call()); }).join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return P.Ran == 1; }, WaitMs)) << "round " << Round;
    }
}

// A worker that posts all the time while the application goes: each call runs or is dropped,
// none reaches what is gone (the sanitizers watch).
TEST(FormsLifetime, PostingWhileTheApplicationGoesIsSafe) {
    Probe P;
    std::atomic<bool> Stop = false;
    std::atomic<int> Posted = 0;
    auto App = std::make_unique<QCoreApplication>(Argc, Argv);
    std::thread Worker([&] {
        while (!Stop) {
            QueueOnWindowThread(P.Call());
            ++Posted;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return P.Ran > 100; }, WaitMs));
    App.reset();
    const int RanWhileThere = P.Ran;
    const int PostedWhenGone = Posted;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Posted > PostedWhenGone + 100; }, WaitMs)) << "the worker stuck";
    Stop = true;
    Worker.join();
    EXPECT_EQ(P.Ran, RanWhileThere) << "ran with no application";
    EXPECT_TRUE(P.LetGo());
}

} // namespace
