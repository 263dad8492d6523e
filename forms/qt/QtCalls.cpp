// Queued calls and timers on the GUI thread.
#include "forms/qt/QtCalls.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>

namespace vexo {

namespace {

// What queued calls are delivered to: an object of the GUI thread that lives as long as the
// application, made as it starts and destroyed as it begins to go, under the lock that Post
// takes, so that a call posted from a worker at any moment either reaches a living object or
// is dropped. Destroying the object drops the calls still waiting for it.
std::mutex ContextLock;
QObject* Context = nullptr;

void ApplicationGoes() {
    const std::lock_guard Lock(ContextLock);
    delete Context;
    Context = nullptr;
}

void ApplicationStarts() {
    const std::lock_guard Lock(ContextLock);
    if (!Context)
        Context = new QObject;
    // Post routines are called once: each application needs its own.
    qAddPostRoutine(ApplicationGoes);
}

// From the constructor of every QCoreApplication, on its thread (at once, where one exists).
Q_COREAPP_STARTUP_FUNCTION(ApplicationStarts)

} // namespace

void QtPost(std::function<void()> Call) {
    const std::lock_guard Lock(ContextLock);
    if (!Context)
        return; // no application (yet, or any more) to run it
    // Queued events to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(Context, std::move(Call), Qt::QueuedConnection);
}

namespace {

class TQtTimer final : public TTimerPeer {
public:
    explicit TQtTimer(std::function<void()> OnTimer) {
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, std::move(OnTimer));
        // Intervals of a few milliseconds (a poll interval) kept as asked, not rounded to 5%.
        FTimer.setTimerType(Qt::PreciseTimer);
    }
    void Start(int IntervalMs, bool SingleShot) override {
        FTimer.setSingleShot(SingleShot);
        FTimer.start(std::max(0, IntervalMs));
    }
    void Stop() override { FTimer.stop(); }
    bool Active() const override { return FTimer.isActive(); }

private:
    QTimer FTimer;
};

} // namespace

std::unique_ptr<TTimerPeer> QtTimer(std::function<void()> OnTimer) {
    return std::make_unique<TQtTimer>(std::move(OnTimer));
}

} // namespace vexo
