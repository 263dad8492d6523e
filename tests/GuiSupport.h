#pragma once
// Helpers for the GUI tests: acting on a modal dialog once it is up, and counting message boxes.
#include "platform/Messages.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QStringList& L, std::ostream* Os) {
    *Os << '[' << L.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

namespace vexo::test {

// Runs Action on the active modal window as soon as one is showing (or gives up after TimeoutMs).
inline void WhenModal(std::function<void(QWidget*)> Action, int TimeoutMs = 5000) {
    auto* Timer = new QTimer;
    auto Started = std::make_shared<int>(0);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Started, TimeoutMs] {
        *Started += 10;
        if (QWidget* W = QApplication::activeModalWidget(); W && W->isVisible()) {
            Timer->stop();
            Timer->deleteLater();
            Action(W);
        } else if (*Started > TimeoutMs) {
            Timer->stop();
            Timer->deleteLater();
        }
    });
    Timer->start(10);
}

// Collects what would have been shown in message boxes.
class MessageLog {
public:
    MessageLog() {
        SetMessageHandler([this](const std::string& T) { Texts.push_back(T); });
    }
    ~MessageLog() { SetMessageHandler(nullptr); }
    std::vector<std::string> Texts;
};

} // namespace vexo::test
