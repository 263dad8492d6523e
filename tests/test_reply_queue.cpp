// The simulator's reply queue on a clock the test sets: a reply leaves when its delay has
// passed to the nanosecond, never before.
#include "tools/ReplyQueue.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vexo::board::Clock;
using vexo::board::Options;
using vexo::board::Part;
using vexo::board::ReplyQueue;

namespace {

Options Delayed(int DelayMs, int SplitAt = 0, int GapMs = 10) {
    Options O;
    O.DelayMs = DelayMs;
    O.SplitAt = SplitAt;
    O.GapMs = GapMs;
    return O;
}

// A queue and the clock it reads, which moves only when the test moves it.
class ReplyQueueTest {
public:
    explicit ReplyQueueTest(Clock::duration Start) : Now(Clock::time_point(1000s) + Start) {}

    void Add(const Options& O, std::vector<uint8_t> Bytes) {
        ASSERT_TRUE(Queue.Add(O, std::move(Bytes), {}));
    }

    // The parts that are due now, in the order the queue hands them out.
    std::vector<std::vector<uint8_t>> Due() {
        std::vector<std::vector<uint8_t>> Sent;
        Queue.SendDue([&](const Part& P) {
            Sent.push_back(P.Bytes);
            return true;
        });
        return Sent;
    }

    Clock::time_point Now;
    ReplyQueue Queue{[this] { return Now; }};
};

struct DueCase {
    std::string Name;
    Clock::duration AddedAt; // past the last whole millisecond
    int DelayMs;
    int SplitAt;
    int GapMs;
    std::vector<Clock::duration> DueAfter; // each part's due time, from the moment it was added
};

void PrintTo(const DueCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ReplyQueueDue : public testing::TestWithParam<DueCase> {};

TEST_P(ReplyQueueDue, EachPartLeavesWhenItsTimeHasPassedAndNotBefore) {
    const DueCase& C = GetParam();
    ReplyQueueTest T(C.AddedAt);
    const Clock::time_point Added = T.Now;
    T.Add(Delayed(C.DelayMs, C.SplitAt, C.GapMs), {1, 2, 3, 4, 5, 6, 7, 8});
    for (size_t Sent = 0; Sent < C.DueAfter.size();) {
        const Clock::duration After = C.DueAfter[Sent];
        const auto Together = static_cast<size_t>(std::count(C.DueAfter.begin(), C.DueAfter.end(), After));
        T.Now = Added + After - 1ns;
        EXPECT_EQ(T.Queue.Timeout(1s), 1ns) << "part " << Sent;
        EXPECT_TRUE(T.Due().empty()) << "part " << Sent << " left 1 ns early";
        T.Now = Added + After;
        EXPECT_EQ(T.Queue.Timeout(1s), 0ns) << "part " << Sent;
        EXPECT_EQ(T.Due().size(), Together) << "part " << Sent;
        Sent += Together;
    }
    EXPECT_EQ(T.Queue.WaitingReplies(), 0u);
    EXPECT_EQ(T.Queue.Timeout(1s), 1s);
}

const DueCase DueCases[] = {
    {"NoDelay", 0ns, 0, 0, 10, {0ns}},
    // Whole milliseconds (the time floored, plus the delay) let these leave up to 0.9 ms early.
    {"DelayFromLateInAMillisecond", 900us, 150, 0, 10, {150ms}},
    {"DelayFromTheLastNanosecond", 999999ns, 1, 0, 10, {1ms}},
    {"SplitWithAGap", 300us, 5, 3, 10, {5ms, 15ms}},
    {"SplitWithoutAGapOrDelay", 700us, 0, 3, 0, {0ns, 0ns}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReplyQueueDue, testing::ValuesIn(DueCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST(ReplyQueue, RepliesDueTogetherLeaveInTheOrderTheyCame) {
    ReplyQueueTest T(0ns);
    T.Add(Delayed(20), {1});
    T.Now += 10ms;
    T.Add(Delayed(10), {2});
    T.Add(Delayed(10), {3});
    T.Now += 10ms;
    EXPECT_EQ(T.Due(), (std::vector<std::vector<uint8_t>>{{1}, {2}, {3}}));
}

TEST(ReplyQueue, TimeoutIsCappedByTheCallersWait) {
    ReplyQueueTest T(0ns);
    T.Add(Delayed(5000), {1});
    EXPECT_EQ(T.Queue.Timeout(1s), 1s);
    T.Now += 4999ms + 500us;
    EXPECT_EQ(T.Queue.Timeout(1s), 500us);
}

TEST(ReplyQueue, IsFullWhileTheLastPartsOfMaxWaitingRepliesWait) {
    ReplyQueueTest T(0ns);
    const Options Split = Delayed(1, 1, 5);
    for (size_t I = 0; I < ReplyQueue::MaxWaiting; ++I)
        T.Add(Split, {1, 2});
    EXPECT_FALSE(T.Queue.Add(Split, {1, 2}, {}));
    T.Now += 1ms; // the first parts leave; the replies still wait for their second parts
    EXPECT_EQ(T.Due().size(), ReplyQueue::MaxWaiting);
    EXPECT_FALSE(T.Queue.Add(Split, {1, 2}, {}));
    T.Now += 5ms;
    EXPECT_EQ(T.Due().size(), ReplyQueue::MaxWaiting);
    EXPECT_EQ(T.Queue.WaitingReplies(), 0u);
    EXPECT_TRUE(T.Queue.Add(Split, {1, 2}, {}));
}

TEST(ReplyQueue, SendCanStopTheRunAndTheRestWaits) {
    ReplyQueueTest T(0ns);
    T.Add(Options(), {1});
    T.Add(Options(), {2});
    int Calls = 0;
    T.Queue.SendDue([&](const Part&) { return ++Calls < 1; });
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(T.Due(), (std::vector<std::vector<uint8_t>>{{2}}));
}

} // namespace
