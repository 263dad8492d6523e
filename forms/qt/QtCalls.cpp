// Queued calls and timers on the GUI thread; file dialogs, pictures, the clipboard.
#include "forms/qt/QtCalls.h"

#include "forms/qt/QtCanvas.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>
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

std::optional<std::string> QtAskFile(QWidget* Owner, const TFileDialog& D) {
    // Qt's own dialog, the same on every desktop (and one the tests can reach).
    QStringList Filters;
    for (const auto& [Name, Pattern] : D.Filters) {
        QString Patterns = QString::fromStdString(Pattern);
        Patterns.replace(';', ' '); // "*.csv;*.txt", as the common dialogs of Windows take them
        Filters << QString::fromStdString(Name) + " (" + Patterns + ")";
    }
    QFileDialog Dialog(Owner, QString::fromStdString(D.Caption));
    Dialog.setObjectName("FileDialog");
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setNameFilters(Filters);
    Dialog.setAcceptMode(D.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!D.Save)
        Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setDefaultSuffix(QString::fromStdString(D.DefaultSuffix));
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return Dialog.selectedFiles().first().toStdString();
}

std::unique_ptr<TImageCanvas> QtFormImage(const QWidget* Form, int Width, int Height) {
    return QtImage(Width, Height, Form->font(), Form->devicePixelRatioF());
}

void QtSetClipboardText(const std::string& Text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

} // namespace vexo
