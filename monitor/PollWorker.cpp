#include "monitor/PollWorker.h"

#include "client/BoardClient.h"
#include "forms/Controls.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PWMThrottle.h"
#include "port/KCOMPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vexo {

namespace {
// The worker keeps its times on the steady clock, which is what its waits on the condition
// variable are measured in, and to the nanosecond, which the gap between PWM frames needs
// (PWMThrottle.h). The port's own time-out stays on the tick counter, inside the port.
using TClock = std::chrono::steady_clock;
using TTime = TClock::time_point;

TPWMThrottle::TTime ThrottleTime(TTime Time) {
    return std::chrono::duration_cast<TPWMThrottle::TTime>(Time.time_since_epoch());
}
} // namespace

// Read and written on the window's thread alone: the queued calls check Alive there, where the
// destructor clears it, so no call can run into a window that has gone.
struct TPollThread::TWindowSide {
    TPollCallbacks Callbacks;
    bool Alive = true;
};

class TPollThread::TWorker {
public:
    using TCommand = std::function<void(TWorker&)>;

    TWorker(std::shared_ptr<std::atomic<uint64_t>> CurrentRun, std::shared_ptr<TWindowSide> WindowSide,
            std::function<void(std::function<void()>)> Post);
    // Ends the thread once a read in progress is over; commands not yet taken are dropped.
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // From the window's thread: runs Command on the worker's thread, after those queued before.
    void Queue(TCommand Command);

    void SetLink(const TLinkChoice& Link);
    void Start(uint64_t Run, int IntervalMs);
    void SetInterval(int IntervalMs);
    void Stop();
    void SetPWM(uint16_t Pwm1, uint16_t Pwm2);
    void Release();

private:
    void Loop();
    std::optional<TTime> NextDue() const;
    void RunDue();
    void Poll();
    void Deliver();
    void SendPWM();
    // Whatever the board had may be gone: the asked values go again, and count as taken after
    // the next good read that follows their frame.
    void ResendAsked();
    void ReadOutcome(bool Good);
    void SetStatus(TPWMState State);
    // Call runs on the window's thread with the callbacks, unless the window side has gone.
    void Tell(std::function<void(const TPollCallbacks&)> Call);

    // Shared with the window's thread.
    std::shared_ptr<std::atomic<uint64_t>> FCurrentRun;
    std::shared_ptr<TWindowSide> FWindowSide; // only handed on, never read here
    std::function<void(std::function<void()>)> FPost;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TCommand> FCommands; // under FMutex
    bool FQuit = false;             // under FMutex

    // The worker's thread alone.
    std::unique_ptr<TCOMPort> FPort;
    TLinkChoice FLink;
    // The late-reply window is the link's time-out, as in vexo-cli by default.
    TADCReader FReader{0};
    bool FHasLink = false;
    bool FHeld = false;
    uint64_t FRun = 0;
    TTime FRunStart; // the run's time, for the readings
    TClock::duration FInterval{std::chrono::milliseconds(DefaultIntervalMs)};
    std::optional<TTime> FNextPoll, FNextPWM, FNextDelivery; // none: not due at all
    TPollResults FUndelivered;
    TPWMThrottle FThrottle;
    TPWMStatus FStatus;
    bool FSentAsked = false; // the asked values went out, no failed read since
    bool FLinkDoubt = true;  // the last read failed, or none was made on this link yet

    std::thread FThread; // last: started once everything above is there
};

TPollThread::TWorker::TWorker(std::shared_ptr<std::atomic<uint64_t>> CurrentRun,
                              std::shared_ptr<TWindowSide> WindowSide,
                              std::function<void(std::function<void()>)> Post)
    : FCurrentRun(std::move(CurrentRun)), FWindowSide(std::move(WindowSide)), FPost(std::move(Post)),
      FPort(std::make_unique<TCOMPort>(nullptr)) {
    FPort->Name = ToolPortName;
    FPort->IniFileName.clear();
    FThread = std::thread([this] { Loop(); });
}

TPollThread::TWorker::~TWorker() {
    {
        const std::lock_guard Lock(FMutex);
        FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TPollThread::TWorker::Queue(TCommand Command) {
    {
        const std::lock_guard Lock(FMutex);
        FCommands.push_back(std::move(Command));
    }
    FWake.notify_one();
}

void TPollThread::TWorker::Loop() {
    std::unique_lock Lock(FMutex);
    for (;;) {
        if (FCommands.empty() && !FQuit) {
            if (const std::optional<TTime> Due = NextDue())
                FWake.wait_until(Lock, *Due);
            else
                FWake.wait(Lock);
        }
        if (FQuit)
            return;
        std::deque<TCommand> Commands = std::exchange(FCommands, {});
        Lock.unlock();
        for (TCommand& Command : Commands)
            Command(*this);
        RunDue();
        Lock.lock();
    }
}

std::optional<TTime> TPollThread::TWorker::NextDue() const {
    std::optional<TTime> Due;
    for (const std::optional<TTime>& T : {FNextPoll, FNextPWM, FNextDelivery})
        if (T && (!Due || *T < *Due))
            Due = T;
    return Due;
}

void TPollThread::TWorker::RunDue() {
    if (FNextPoll && TClock::now() >= *FNextPoll)
        Poll();
    // A read takes its time: the clock is read again for each of the others.
    if (FNextDelivery && TClock::now() >= *FNextDelivery)
        Deliver();
    if (FNextPWM && TClock::now() >= *FNextPWM) {
        FNextPWM.reset();
        SendPWM();
    }
}

void TPollThread::TWorker::SetLink(const TLinkChoice& Link) {
    FLink = Link;
    ApplyLink(FLink, *FPort); // closes the port and detaches it from every settings file
    FReader = TADCReader(FLink.TimeoutMs);
    FHasLink = true;
    FHeld = false;
    FLinkDoubt = true;
    ResendAsked();
}

void TPollThread::TWorker::Start(uint64_t Run, int IntervalMs) {
    if (Run != FCurrentRun->load())
        return; // stopped again before it began
    FRun = Run;
    FUndelivered.clear();
    FNextDelivery.reset();
    // The board may have been switched off while nothing was read.
    FLinkDoubt = true;
    FRunStart = TClock::now();
    FInterval = std::chrono::milliseconds(std::clamp(IntervalMs, MinIntervalMs, MaxIntervalMs));
    FNextPoll = FRunStart; // at once
}

void TPollThread::TWorker::SetInterval(int IntervalMs) {
    FInterval = std::chrono::milliseconds(std::clamp(IntervalMs, MinIntervalMs, MaxIntervalMs));
    // As a timer whose interval is set anew: the next read one new interval from now.
    if (FNextPoll)
        FNextPoll = TClock::now() + FInterval;
}

void TPollThread::TWorker::Stop() {
    FNextPoll.reset();
    FNextDelivery.reset();
    FUndelivered.clear();
}

void TPollThread::TWorker::Poll() {
    if (FRun != FCurrentRun->load()) {
        Stop();
        return;
    }
    const TTime Due = *FNextPoll;
    TPollResult Result;
    Result.Run = FRun;
    Result.Reading.TimeMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FRunStart).count());
    Result.Reading.UtcMs = WallClockMs();
    if (!FHasLink || FHeld) {
        Result.Reading.Status = TReadStatus::LinkFailed;
        Result.Failure = FHeld ? "the link is being changed" : "no link";
    } else {
        const TADCRead Read = FReader.Read(*FPort);
        Result.Late = Read.Late;
        Result.Reading.Status = Read.Status;
        Result.Reading.Values = Read.Values;
        if (Read.Status != TReadStatus::Ok)
            Result.Failure = DescribeReadFailure(Read, FLink);
    }
    // Reads keep their beat; one that took longer than the interval is followed by the next at
    // once, and the beat starts again from there.
    const TTime Now = TClock::now();
    FNextPoll = std::max(Due + FInterval, Now);
    ReadOutcome(Result.Reading.Status == TReadStatus::Ok);
    FUndelivered.push_back(std::move(Result));
    if (FInterval >= std::chrono::milliseconds(DeliveryMs))
        Deliver();
    else if (!FNextDelivery)
        FNextDelivery = Now + std::chrono::milliseconds(DeliveryMs);
    SendPWM(); // a slider moved while the read waited
}

void TPollThread::TWorker::Deliver() {
    FNextDelivery.reset();
    // The window may have stopped this run while the reads waited; nobody wants them then. It
    // may stop it before the call below reaches it, too: the window's side looks once more.
    if (FUndelivered.empty() || FUndelivered.front().Run != FCurrentRun->load()) {
        FUndelivered.clear();
        return;
    }
    Tell([Results = std::exchange(FUndelivered, {}), CurrentRun = FCurrentRun](const TPollCallbacks& C) {
        if (C.ReadsDone && Results.front().Run == CurrentRun->load())
            C.ReadsDone(Results);
    });
}

void TPollThread::TWorker::SetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    FStatus.Pwm1 = Pwm1;
    FStatus.Pwm2 = Pwm2;
    FSentAsked = false;
    SetStatus(TPWMState::NotTaken);
    FThrottle.Want(Pwm1, Pwm2);
    SendPWM();
}

void TPollThread::TWorker::ResendAsked() {
    if (FStatus.State == TPWMState::NotAsked)
        return;
    FSentAsked = false;
    SetStatus(TPWMState::NotTaken);
    FThrottle.Want(FStatus.Pwm1, FStatus.Pwm2);
    SendPWM();
}

void TPollThread::TWorker::ReadOutcome(bool Good) {
    if (!Good) {
        // A board that stopped answering may come back reset: what it was sent is in doubt.
        FLinkDoubt = true;
        FSentAsked = false;
        if (FStatus.State == TPWMState::Taken)
            SetStatus(TPWMState::NotTaken);
        return;
    }
    if (FLinkDoubt) {
        FLinkDoubt = false;
        ResendAsked(); // taken at the next good read, when it goes out now
        return;
    }
    if (FSentAsked && !FThrottle.Pending())
        SetStatus(TPWMState::Taken);
}

void TPollThread::TWorker::SetStatus(TPWMState State) {
    if (FStatus.State == State && State != TPWMState::NotTaken)
        return;
    FStatus.State = State;
    Tell([Status = FStatus](const TPollCallbacks& C) {
        if (C.PWMStatusChanged)
            C.PWMStatusChanged(Status);
    });
}

void TPollThread::TWorker::SendPWM() {
    if (!FHasLink || FHeld || !FThrottle.Pending())
        return;
    const TTime Now = TClock::now();
    const auto Due = FThrottle.Due(ThrottleTime(Now));
    if (!Due) {
        if (!FNextPWM)
            FNextPWM = Now + std::chrono::duration_cast<TClock::duration>(FThrottle.Wait(ThrottleTime(Now)));
        return;
    }
    const TSendResult Sent = vexo::SetPWM(*FPort, Due->first, Due->second);
    FThrottle.SentAt(ThrottleTime(TClock::now()));
    const bool Asked = Due->first == FStatus.Pwm1 && Due->second == FStatus.Pwm2;
    FSentAsked = Sent.Ok && Asked && !FThrottle.Pending();
    if (!Sent.Ok) {
        FLinkDoubt = true; // sent again once a read shows the link back
        Tell([Text = DescribeSendFailure(Sent, FLink)](const TPollCallbacks& C) {
            if (C.PWMFailed)
                C.PWMFailed(Text);
        });
    }
}

void TPollThread::TWorker::Release() {
    FHeld = true;
    FPort->Close();
    Tell([](const TPollCallbacks& C) {
        if (C.Released)
            C.Released();
    });
}

void TPollThread::TWorker::Tell(std::function<void(const TPollCallbacks&)> Call) {
    FPost([Side = FWindowSide, Call = std::move(Call)] {
        if (Side->Alive)
            Call(Side->Callbacks);
    });
}

std::string DescribePWMStatus(const TPWMStatus& Status) {
    const std::string Asked = std::to_string(Status.Pwm1) + " / " + std::to_string(Status.Pwm2);
    switch (Status.State) {
    case TPWMState::NotAsked:
        return "not set from this window";
    case TPWMState::NotTaken:
        return Asked + " not yet taken by the board";
    case TPWMState::Taken:
        break;
    }
    return Asked + " taken by the board";
}

TPollThread::TPollThread(TPollCallbacks Callbacks)
    : FCurrentRun(std::make_shared<std::atomic<uint64_t>>(0)), FWindowSide(std::make_shared<TWindowSide>()) {
    std::function<void(std::function<void()>)> Post = std::move(Callbacks.Post);
    if (!Post)
        Post = QueueOnWindowThread;
    FWindowSide->Callbacks = std::move(Callbacks);
    FWorker = std::make_unique<TWorker>(FCurrentRun, FWindowSide, std::move(Post));
}

TPollThread::~TPollThread() {
    FWindowSide->Alive = false;
    FCurrentRun->store(0);
    FWorker.reset();
}

void TPollThread::SetLink(const TLinkChoice& Link) {
    FWorker->Queue([Link](TWorker& W) { W.SetLink(Link); });
}

uint64_t TPollThread::Start(int IntervalMs) {
    const uint64_t Run = ++FLastRun;
    FCurrentRun->store(Run);
    FWorker->Queue([Run, IntervalMs](TWorker& W) { W.Start(Run, IntervalMs); });
    return Run;
}

void TPollThread::SetInterval(int IntervalMs) {
    FWorker->Queue([IntervalMs](TWorker& W) { W.SetInterval(IntervalMs); });
}

void TPollThread::Stop() {
    FCurrentRun->store(0);
    FWorker->Queue([](TWorker& W) { W.Stop(); });
}

void TPollThread::SetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    FWorker->Queue([Pwm1, Pwm2](TWorker& W) { W.SetPWM(Pwm1, Pwm2); });
}

void TPollThread::Release() {
    FWorker->Queue([](TWorker& W) { W.Release(); });
}

} // namespace vexo
