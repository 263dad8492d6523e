// The monitor's link thread on its own, without a window: the test's thread is the window's, and
// the calls the worker queues for it wait in a queue of the test's until the test runs them. The
// board is a UDP peer on loopback that the test answers by hand. Built for Windows too.
#include "monitor/MonitorSettings.h"
#include "monitor/PollWorker.h"
#include "protocol/BoardProtocol.h"

#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

using namespace vexo;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// The window's thread as these tests hold it.
class WindowQueue {
public:
    void Post(std::function<void()> Call) {
        {
            const std::lock_guard Lock(FMutex);
            FCalls.push_back(std::move(Call));
        }
        FPosted.notify_all();
    }
    size_t Queued() {
        const std::lock_guard Lock(FMutex);
        return FCalls.size();
    }
    // Runs what is queued now.
    void RunAll() {
        std::deque<std::function<void()>> Calls;
        {
            const std::lock_guard Lock(FMutex);
            Calls.swap(FCalls);
        }
        for (auto& Call : Calls)
            Call();
    }
    // Runs the queued calls as they come until Done holds; false when it does not within TimeoutMs.
    bool RunUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
        const TClock::time_point End = TClock::now() + std::chrono::milliseconds(TimeoutMs);
        for (;;) {
            RunAll();
            if (Done())
                return true;
            std::unique_lock Lock(FMutex);
            if (!FPosted.wait_until(Lock, End, [&] { return !FCalls.empty(); }))
                return false;
        }
    }
    // Waits until at least N calls are queued, running none.
    bool WaitQueued(size_t N, int TimeoutMs = 10000) {
        std::unique_lock Lock(FMutex);
        return FPosted.wait_for(Lock, std::chrono::milliseconds(TimeoutMs),
                                [&] { return FCalls.size() >= N; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FCalls;
};

// What reached the window.
struct Told {
    std::vector<TPollResults> Batches;
    std::vector<TPWMStatus> Statuses;
    std::vector<std::string> Failures;
    int Released = 0;
    size_t Reads() const {
        size_t N = 0;
        for (const TPollResults& B : Batches)
            N += B.size();
        return N;
    }
    std::vector<TPollResult> All() const {
        std::vector<TPollResult> R;
        for (const TPollResults& B : Batches)
            R.insert(R.end(), B.begin(), B.end());
        return R;
    }
};

TLinkChoice Loopback(uint16_t Port, uint32_t TimeoutMs) {
    TLinkChoice L;
    L.Kind = TTransportKind::UDP;
    L.Address = "127.0.0.1";
    L.UDPPort = Port;
    L.TimeoutMs = TimeoutMs;
    return L;
}

class PollThreadTest : public ::testing::Test {
protected:
    // The window side outlives the thread in every test, as the monitor's window does.
    void TearDown() override { Thread.reset(); }
    void Make() {
        TPollCallbacks C;
        C.ReadsDone = [this](const TPollResults& R) {
            EXPECT_FALSE(R.empty());
            Window.Batches.push_back(R);
        };
        C.PWMStatusChanged = [this](const TPWMStatus& S) { Window.Statuses.push_back(S); };
        C.PWMFailed = [this](const std::string& Text) { Window.Failures.push_back(Text); };
        C.Released = [this] { ++Window.Released; };
        C.Post = [this](std::function<void()> Call) { Queue.Post(std::move(Call)); };
        Thread = std::make_unique<TPollThread>(std::move(C));
    }
    // The next datagram the worker sends the peer, and where from.
    test::Bytes Next(const char* What) {
        auto D = Peer.Recv(10000, &From);
        EXPECT_TRUE(D.has_value()) << "no " << What << " within 10 s";
        return D.value_or(test::Bytes{});
    }
    void ExpectGetADCs() { EXPECT_EQ(Next("request"), test::Bytes{cmdGetADCs}); }
    void ExpectSetPWM(uint16_t Pwm1, uint16_t Pwm2) {
        const test::Bytes D = Next("PWM frame");
        EXPECT_EQ(DecodeSetPWM(D), (TPWMValues{Pwm1, Pwm2}))
            << D.size() << " bytes, command " << int(D.at(0));
    }
    void Answer(const TADCValues& V) {
        const TADCReply R = EncodeADCReply(V);
        Peer.SendTo(test::Bytes(R.begin(), R.end()), From);
    }
    // Plays the board until Done holds after a datagram (false when it does not within 10 s):
    // each request is answered with what Reply gives for its number (from 1; none: no reply),
    // PWM frames are kept, and the calls queued for the window run meanwhile.
    struct Served {
        int Requests = 0;
        std::vector<TPWMValues> Frames;
    };
    bool Serve(Served& S, const std::function<std::optional<test::Bytes>(int Request)>& Reply,
               const std::function<bool()>& Done) {
        const TClock::time_point End = TClock::now() + 10s;
        while (!Done()) {
            const test::Bytes D = Next("datagram");
            if (D.empty() || TClock::now() > End)
                return false;
            if (const auto Frame = DecodeSetPWM(D)) {
                S.Frames.push_back(*Frame);
            } else {
                EXPECT_EQ(D, test::Bytes{cmdGetADCs});
                if (const auto R = Reply(++S.Requests))
                    Peer.SendTo(*R, From);
            }
            Queue.RunAll();
        }
        return true;
    }
    static test::Bytes Good() {
        const TADCReply R = EncodeADCReply({0, 0, 0, 0});
        return test::Bytes(R.begin(), R.end());
    }
    static std::optional<test::Bytes> AllGood(int) { return Good(); }
    TPWMState Status() const {
        return Window.Statuses.empty() ? TPWMState::NotAsked : Window.Statuses.back().State;
    }
    bool StatusIs(TPWMState State) {
        return Queue.RunUntil(
            [&] { return !Window.Statuses.empty() && Window.Statuses.back().State == State; });
    }

    WindowQueue Queue;
    Told Window;
    test::UdpPeer Peer;
    sockaddr_in From{};
    std::unique_ptr<TPollThread> Thread;
};

// --- Stop ----------------------------------------------------------------------------------

// The read waits out a time-out of 5 s; Stop does not wait for it, and the good reply that
// then ends it is nobody's: not handed to the window at all.
TEST_F(PollThreadTest, StopWhileAReadWaitsReturnsAtOnceAndTheReadIsDropped) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 5000));
    Thread->Start(100);
    ExpectGetADCs();
    const TClock::time_point Before = TClock::now();
    Thread->Stop();
    EXPECT_LT(TClock::now() - Before, 1s) << "Stop waited for the read";
    EXPECT_EQ(Thread->CurrentRun(), 0u);
    Answer({1, 1, 1, 1});

    const uint64_t Run = Thread->Start(100);
    // The worker is past the stopped run's read once the new run's request comes.
    ExpectGetADCs();
    EXPECT_EQ(Queue.Queued(), 0u) << "a read of the stopped run went to the window";
    Answer({2, 2, 2, 2});
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= 1; }));
    for (const TPollResult& R : Window.All()) {
        EXPECT_EQ(R.Run, Run);
        EXPECT_EQ(R.Reading.Values, (TADCValues{2, 2, 2, 2}));
    }
}

// Reads already on their way to the window when Stop is pressed are dropped there.
TEST_F(PollThreadTest, ReadsQueuedBeforeStopAreNotShownAfterIt) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 5000));
    const uint64_t First = Thread->Start(100);
    ExpectGetADCs();
    Answer({1, 2, 3, 4});
    ASSERT_TRUE(Queue.WaitQueued(1));
    Thread->Stop();
    Queue.RunAll();
    EXPECT_TRUE(Window.Batches.empty()) << "run " << First << " was shown after Stop";

    // While the run goes they are shown.
    const uint64_t Second = Thread->Start(100);
    ExpectGetADCs();
    Answer({5, 6, 7, 8});
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= 1; }));
    EXPECT_EQ(Window.All().front().Run, Second);
    EXPECT_EQ(Window.All().front().Reading.Values, (TADCValues{5, 6, 7, 8}));
}

// --- The end of the thread -----------------------------------------------------------------

// The destructor lets the read in progress end in its time-out (500 ms) and waits for nothing
// else: the next read would be 10 s away.
TEST_F(PollThreadTest, TheDestructorWaitsForTheReadInProgressAtMostItsTimeout) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 500));
    const TClock::time_point Started = TClock::now();
    Thread->Start(MaxIntervalMs);
    ExpectGetADCs();
    const TClock::time_point Destroying = TClock::now();
    Thread.reset();
    const TClock::time_point Gone = TClock::now();
    // From before the read began: its time-out has passed, give or take the tick counter's
    // steps (16 ms on Windows).
    EXPECT_GE(Gone - Started, 450ms) << "the destructor did not wait for the read";
    EXPECT_LT(Gone - Destroying, 3s) << "the destructor waited for more than the read";
    Queue.RunAll();
    EXPECT_TRUE(Window.Batches.empty());
}

// Calls queued for the window while the thread object lived are dropped once it has gone:
// the window they were for may have gone with it.
TEST_F(PollThreadTest, CallsQueuedBeforeTheThreadObjectWentNeverRun) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 200));
    Thread->SetPWM(5, 6);
    Thread->Start(MinIntervalMs);
    Served S;
    ASSERT_TRUE(Serve(S, AllGood, [&] { return Window.Reads() >= 3 && !Window.Statuses.empty(); }))
        << Window.Reads() << " reads";
    const Told Before = Window;
    Thread->SetPWM(7, 8);
    Thread->Release();
    // A status, a release and reads queued, none yet run.
    ASSERT_TRUE(Queue.WaitQueued(3));
    Thread.reset();
    Queue.RunAll();
    EXPECT_EQ(Window.Batches.size(), Before.Batches.size());
    EXPECT_EQ(Window.Statuses.size(), Before.Statuses.size());
    EXPECT_EQ(Window.Released, 0);
}

// --- Delivery ------------------------------------------------------------------------------

struct DeliveryCase {
    const char* Name;
    int IntervalMs;
    bool Batched; // several reads to a delivery
};
void PrintTo(const DeliveryCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class PollDelivery : public PollThreadTest, public ::testing::WithParamInterface<DeliveryCase> {};

// Each delivery wakes the window: at most one per DeliveryMs, each with every read made since
// the one before, in order.
TEST_P(PollDelivery, ReadsGoToTheWindowAtMostEveryDeliveryMs) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 1000));
    const uint64_t Run = Thread->Start(GetParam().IntervalMs);
    Served S;
    ASSERT_TRUE(Serve(S, AllGood, [&] { return Window.Reads() >= 20; })) << Window.Reads() << " reads";
    Thread->Stop();
    uint64_t LastTime = 0;
    for (const TPollResult& R : Window.All()) {
        EXPECT_EQ(R.Run, Run);
        EXPECT_EQ(R.Reading.Status, TReadStatus::Ok) << R.Failure;
        EXPECT_GE(R.Reading.TimeMs, LastTime) << "out of order";
        LastTime = R.Reading.TimeMs;
    }
    // A batch goes DeliveryMs after its first read was made, and the next batch's first read
    // is made after that: lower bounds, which no load can break. (Reads as slow as that keep
    // the interval's beat, give or take a wake-up.)
    for (size_t I = 1; GetParam().Batched && I < Window.Batches.size(); ++I)
        EXPECT_GE(Window.Batches[I].front().Reading.TimeMs - Window.Batches[I - 1].front().Reading.TimeMs,
                  uint64_t{DeliveryMs - 1})
            << "batch " << I;
    size_t Largest = 0;
    for (const TPollResults& B : Window.Batches)
        Largest = std::max(Largest, B.size());
    if (GetParam().Batched)
        EXPECT_GT(Largest, 1u) << Window.Batches.size() << " deliveries of " << Window.Reads() << " reads";
    else
        EXPECT_EQ(Largest, 1u) << "reads as slow as the deliveries go one by one, at once";
}

INSTANTIATE_TEST_SUITE_P(Cases, PollDelivery,
                         ::testing::Values(DeliveryCase{"FasterThanDeliveries", MinIntervalMs, true},
                                           DeliveryCase{"AsSlowAsDeliveries", DeliveryMs, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Late replies --------------------------------------------------------------------------

// The reply to a read that timed out comes before the next request: dropped and counted with
// the next read, never taken for its reply.
TEST_F(PollThreadTest, ALateReplyIsCountedWithTheNextReadAndNotTakenForIt) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 100));
    Thread->Start(MaxIntervalMs);
    ExpectGetADCs();
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= 1; }));
    EXPECT_EQ(Window.All()[0].Reading.Status, TReadStatus::Timeout);
    EXPECT_EQ(Window.All()[0].Late, 0u);
    Answer({1, 1, 1, 1}); // late
    Thread->SetInterval(MinIntervalMs);
    ExpectGetADCs();
    Answer({2, 2, 2, 2});
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= 2; }));
    const TPollResult Second = Window.All()[1];
    EXPECT_EQ(Second.Reading.Status, TReadStatus::Ok) << Second.Failure;
    EXPECT_EQ(Second.Reading.Values, (TADCValues{2, 2, 2, 2}));
    EXPECT_EQ(Second.Late, 1u);
}

// --- PWM -----------------------------------------------------------------------------------

struct FailedReadCase {
    const char* Name;
    std::optional<test::Bytes> Reply; // to the read that fails; none: no reply
    TReadStatus Status;
};
void PrintTo(const FailedReadCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class PollPWMResend : public PollThreadTest, public ::testing::WithParamInterface<FailedReadCase> {};

// The board may have been reset while it did not answer: the asked values go again after the
// first good read that follows a failed one, and only then; they count as taken at the good
// read after their frame.
TEST_P(PollPWMResend, TheAskedValuesGoAgainAfterAFailedRead) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 200));
    Thread->SetPWM(300, 7);
    ExpectSetPWM(300, 7);
    ASSERT_TRUE(StatusIs(TPWMState::NotTaken));
    Thread->Start(MinIntervalMs);
    Served S;
    // A new run doubts the board too: its first good read sends the values again.
    ASSERT_TRUE(Serve(S, AllGood, [&] { return Status() == TPWMState::Taken; }));
    EXPECT_EQ(S.Frames.size(), 1u);
    EXPECT_EQ(Window.Statuses.back(), (TPWMStatus{TPWMState::Taken, 300, 7}));
    const int Quiet = S.Requests + 5;
    ASSERT_TRUE(Serve(S, AllGood, [&] { return S.Requests >= Quiet; }));
    EXPECT_EQ(S.Frames.size(), 1u) << "good reads send nothing";

    const int Failing = S.Requests + 1;
    bool Doubted = false;
    ASSERT_TRUE(Serve(
        S, [&](int N) { return N == Failing ? GetParam().Reply : Good(); },
        [&] {
            Doubted = Doubted || Status() == TPWMState::NotTaken;
            // The reads come in batches, after the status: until the failed one is there too.
            return Doubted && Status() == TPWMState::Taken && Window.Reads() >= size_t(Failing);
        }));
    ASSERT_EQ(S.Frames.size(), 2u);
    EXPECT_EQ(S.Frames.back(), (TPWMValues{300, 7}));
    const std::vector<TPollResult> Reads = Window.All();
    EXPECT_EQ(Reads[Failing - 1].Reading.Status, GetParam().Status) << Reads[Failing - 1].Failure;
    EXPECT_EQ(std::count_if(Reads.begin(), Reads.end(),
                            [](const TPollResult& R) { return R.Reading.Status != TReadStatus::Ok; }),
              1);
    const int Again = S.Requests + 5;
    ASSERT_TRUE(Serve(S, AllGood, [&] { return S.Requests >= Again; }));
    EXPECT_EQ(S.Frames.size(), 2u) << "good reads send nothing";
    EXPECT_TRUE(Window.Failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PollPWMResend,
                         ::testing::Values(FailedReadCase{"NoReply", std::nullopt, TReadStatus::Timeout},
                                           FailedReadCase{"ShortReply", test::Bytes{1, 2, 3},
                                                          TReadStatus::WrongLength}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Release -------------------------------------------------------------------------------

// The port is let go until the next link: reads say why they fail and nothing reaches the board.
TEST_F(PollThreadTest, ReleaseHoldsThePortClosedUntilTheNextLink) {
    Make();
    Thread->SetLink(Loopback(Peer.Port(), 1000));
    Thread->Start(DeliveryMs);
    ExpectGetADCs();
    Answer({1, 1, 1, 1});
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= 1; }));
    Thread->Release();
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Released == 1; }));
    const size_t Before = Window.Reads();
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.Reads() >= Before + 2; }));
    const std::vector<TPollResult> Reads = Window.All();
    for (size_t I = Before; I < Reads.size(); ++I) {
        EXPECT_EQ(Reads[I].Reading.Status, TReadStatus::LinkFailed);
        EXPECT_EQ(Reads[I].Failure, "the link is being changed");
    }
    Thread->SetLink(Loopback(Peer.Port(), 1000));
    ExpectGetADCs(); // the first datagram since the release
    Answer({9, 9, 9, 9});
    ASSERT_TRUE(Queue.RunUntil([&] { return Window.All().back().Reading.Status == TReadStatus::Ok; }));
    EXPECT_EQ(Window.All().back().Reading.Values, (TADCValues{9, 9, 9, 9}));
}

TEST(PWMStatusText, SaysWhatTheBoardHas) {
    EXPECT_EQ(DescribePWMStatus({}), "not set from this window");
    EXPECT_EQ(DescribePWMStatus({TPWMState::NotTaken, 1023, 0}), "1023 / 0 not yet taken by the board");
    EXPECT_EQ(DescribePWMStatus({TPWMState::Taken, 5, 700}), "5 / 700 taken by the board");
}

} // namespace
