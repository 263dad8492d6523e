#include "monitor/PollWorker.h"

#include "client/BoardClient.h"
#include "port/KCOMPort.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

namespace vexo {

TPollWorker::TPollWorker(std::shared_ptr<std::atomic<uint64_t>> CurrentRun)
    : FCurrentRun(std::move(CurrentRun)), FPort(std::make_unique<TCOMPort>(nullptr)),
      FPollTimer(new QTimer(this)), FPWMTimer(new QTimer(this)), FDeliveryTimer(new QTimer(this)) {
    FPort->Name = ToolPortName;
    FPort->IniFileName.clear();
    FPollTimer->setTimerType(Qt::PreciseTimer);
    FPWMTimer->setSingleShot(true);
    FPWMTimer->setTimerType(Qt::PreciseTimer);
    connect(FPollTimer, &QTimer::timeout, this, &TPollWorker::Poll);
    connect(FPWMTimer, &QTimer::timeout, this, &TPollWorker::SendPWM);
    FDeliveryTimer->setSingleShot(true);
    connect(FDeliveryTimer, &QTimer::timeout, this, &TPollWorker::Deliver);
}

TPollWorker::~TPollWorker() = default;

void TPollWorker::SetLink(const TLinkChoice& Link) {
    FLink = Link;
    ApplyLink(FLink, *FPort); // closes the port and detaches it from every settings file
    FReader = TADCReader(FLink.TimeoutMs);
    FHasLink = true;
    FHeld = false;
    FLinkDoubt = true;
    ResendAsked();
}

void TPollWorker::Start(uint64_t Run, int IntervalMs) {
    if (Run != FCurrentRun->load())
        return; // stopped again before it began
    FRun = Run;
    FUndelivered.clear();
    // The board may have been switched off while nothing was read.
    FLinkDoubt = true;
    FRunClock.start();
    FPollTimer->start(std::clamp(IntervalMs, MinIntervalMs, MaxIntervalMs));
    Poll();
}

void TPollWorker::SetInterval(int IntervalMs) {
    if (FPollTimer->isActive())
        FPollTimer->setInterval(std::clamp(IntervalMs, MinIntervalMs, MaxIntervalMs));
}

void TPollWorker::Stop() {
    FPollTimer->stop();
    FUndelivered.clear();
}

void TPollWorker::Poll() {
    if (FRun != FCurrentRun->load()) {
        FPollTimer->stop();
        FUndelivered.clear();
        return;
    }
    TPollResult Result;
    Result.Run = FRun;
    Result.Reading.TimeMs = static_cast<uint64_t>(FRunClock.elapsed());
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
            Result.Failure = QString::fromStdString(DescribeReadFailure(Read, FLink));
    }
    ReadOutcome(Result.Reading.Status == TReadStatus::Ok);
    FUndelivered.push_back(std::move(Result));
    if (FPollTimer->interval() >= DeliveryMs)
        Deliver();
    else if (!FDeliveryTimer->isActive())
        FDeliveryTimer->start(DeliveryMs);
    SendPWM(); // a slider moved while the read waited
}

void TPollWorker::Deliver() {
    FDeliveryTimer->stop();
    // The window may have stopped this run while the reads waited; nobody wants them then.
    if (!FUndelivered.empty() && FUndelivered.front().Run == FCurrentRun->load())
        emit ReadsDone(FUndelivered);
    FUndelivered.clear();
}

void TPollWorker::SetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    FStatus.Pwm1 = Pwm1;
    FStatus.Pwm2 = Pwm2;
    FSentAsked = false;
    SetStatus(TPWMState::NotTaken);
    FThrottle.Want(Pwm1, Pwm2);
    SendPWM();
}

void TPollWorker::ResendAsked() {
    if (FStatus.State == TPWMState::NotAsked)
        return;
    FSentAsked = false;
    SetStatus(TPWMState::NotTaken);
    FThrottle.Want(FStatus.Pwm1, FStatus.Pwm2);
    SendPWM();
}

void TPollWorker::ReadOutcome(bool Good) {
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

void TPollWorker::SetStatus(TPWMState State) {
    if (FStatus.State == State && State != TPWMState::NotTaken)
        return;
    FStatus.State = State;
    emit PWMStatusChanged(FStatus);
}

void TPollWorker::SendPWM() {
    if (!FHasLink || FHeld || !FThrottle.Pending())
        return;
    // The gap is kept in real time, to the nanosecond: the tick counter's milliseconds would let
    // frames go 49 ms apart.
    const auto Clock = [] {
        return TPWMThrottle::TTime(std::chrono::steady_clock::now().time_since_epoch());
    };
    const TPWMThrottle::TTime Now = Clock();
    const auto Due = FThrottle.Due(Now);
    if (!Due) {
        if (!FPWMTimer->isActive())
            FPWMTimer->start(FThrottle.WaitMs(Now));
        return;
    }
    const TSendResult Sent = vexo::SetPWM(*FPort, Due->first, Due->second);
    FThrottle.SentAt(Clock());
    const bool Asked = Due->first == FStatus.Pwm1 && Due->second == FStatus.Pwm2;
    FSentAsked = Sent.Ok && Asked && !FThrottle.Pending();
    if (Sent.Ok) {
        emit PWMSent(Due->first, Due->second);
    } else {
        FLinkDoubt = true; // sent again once a read shows the link back
        emit PWMFailed(QString::fromStdString(DescribeSendFailure(Sent, FLink)));
    }
}

void TPollWorker::Release() {
    FHeld = true;
    FPort->Close();
    emit Released();
}

QString DescribePWMStatus(const TPWMStatus& Status) {
    switch (Status.State) {
    case TPWMState::NotAsked:
        return "not set from this window";
    case TPWMState::NotTaken:
        return QString("%1 / %2 not yet taken by the board").arg(Status.Pwm1).arg(Status.Pwm2);
    case TPWMState::Taken:
        break;
    }
    return QString("%1 / %2 taken by the board").arg(Status.Pwm1).arg(Status.Pwm2);
}

TPollThread::TPollThread()
    : FCurrentRun(std::make_shared<std::atomic<uint64_t>>(0)), FWorker(new TPollWorker(FCurrentRun)) {
    qRegisterMetaType<TPollResult>();
    qRegisterMetaType<TPollResults>();
    qRegisterMetaType<TLinkChoice>();
    qRegisterMetaType<TPWMStatus>();
    FWorker->moveToThread(&FThread);
    // The worker, its timers and its port end on their own thread, once it has left its loop.
    QObject::connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread.setObjectName("board link");
    FThread.start();
}

TPollThread::~TPollThread() {
    FCurrentRun->store(0);
    FThread.quit();
    FThread.wait();
}

void TPollThread::SetLink(const TLinkChoice& Link) {
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker, Link] { W->SetLink(Link); }, Qt::QueuedConnection);
}

uint64_t TPollThread::Start(int IntervalMs) {
    const uint64_t Run = ++FLastRun;
    FCurrentRun->store(Run);
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker, Run, IntervalMs] { W->Start(Run, IntervalMs); }, Qt::QueuedConnection);
    return Run;
}

void TPollThread::SetInterval(int IntervalMs) {
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker, IntervalMs] { W->SetInterval(IntervalMs); }, Qt::QueuedConnection);
}

void TPollThread::Stop() {
    FCurrentRun->store(0);
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker] { W->Stop(); }, Qt::QueuedConnection);
}

void TPollThread::SetPWM(uint16_t Pwm1, uint16_t Pwm2) {
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker, Pwm1, Pwm2] { W->SetPWM(Pwm1, Pwm2); }, Qt::QueuedConnection);
}

void TPollThread::Release() {
    QMetaObject::invokeMethod(
        FWorker, [W = FWorker] { W->Release(); }, Qt::QueuedConnection);
}

} // namespace vexo
