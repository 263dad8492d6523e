// Termination signals turned into input on a descriptor.
#include "platform/TerminationSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>

using namespace vexo;

namespace {

// Raises real signals in the test process and follows each from the handler to the descriptor:
// catching makes it readable, taking returns the signal number and empties it, releasing restores
// the default action. The handlers are process-wide, so each test releases them at its end.
bool Readable(int Fd) {
    pollfd P{Fd, POLLIN, 0};
    return poll(&P, 1, 0) == 1;
}

class TerminationSignal : public testing::TestWithParam<int> {};

TEST_P(TerminationSignal, IsCaughtAndToldOnTheDescriptor) {
    const int Sig = GetParam();
    const int Fd = CatchTerminationSignals();
    ASSERT_GE(Fd, 0);
    EXPECT_EQ(CatchTerminationSignals(), Fd) << "one descriptor for every call";
    EXPECT_EQ(TakeTerminationSignal(), 0);
    // raise returns after the handler has run, so the descriptor can be checked at once, with no
    // wait.
    ASSERT_EQ(raise(Sig), 0); // the process goes on: the signal is caught
    EXPECT_TRUE(Readable(Fd));
    EXPECT_EQ(TakeTerminationSignal(), Sig);
    EXPECT_FALSE(Readable(Fd));
    EXPECT_EQ(TakeTerminationSignal(), 0);

    ReleaseTerminationSignals();
    struct sigaction Now {};
    // A null new action makes sigaction report the current one without changing it.
    ASSERT_EQ(sigaction(Sig, nullptr, &Now), 0);
    EXPECT_EQ(Now.sa_handler, SIG_DFL);
}

TEST(TerminationSignals, SeveralWaitingGiveTheLast) {
    ASSERT_GE(CatchTerminationSignals(), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    // One take empties both: SIGHUP is dropped, SIGTERM returned, and the next take gives 0.
    EXPECT_EQ(TakeTerminationSignal(), SIGTERM);
    EXPECT_EQ(TakeTerminationSignal(), 0);
    ReleaseTerminationSignals();
}

INSTANTIATE_TEST_SUITE_P(Each, TerminationSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& Info) -> std::string {
                             return Info.param == SIGTERM ? "Term" : Info.param == SIGINT ? "Int" : "Hup";
                         });

} // namespace
