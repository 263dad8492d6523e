// The Qt application: the message box, termination requests, the message loop.
#include "forms/qt/QtForms.h"
#include "platform/Messages.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace vexo {

void CloseForTermination(QWidget* Main) {
    // A dialog or a message box goes first, as through its close box; its modal loop has to end
    // before the window it blocks can close, so the rest waits for the message loop to come back.
    if (QWidget* Modal = QApplication::activeModalWidget()) {
        Modal->close();
        if (Main)
            QTimer::singleShot(0, Main, [Main] { CloseForTermination(Main); });
        return;
    }
    if (Main)
        Main->close();
}

namespace {
QPointer<QWidget> TerminatedWindow;
std::unique_ptr<QSocketNotifier> SignalNotifier;
bool Terminating = false; // a request came since the signals were caught
} // namespace

void CatchTermination(QWidget* Main) {
    TerminatedWindow = Main;
    const int Fd = CatchTerminationSignals();
    if (Fd < 0 || SignalNotifier)
        return;
    SignalNotifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    QObject::connect(SignalNotifier.get(), &QSocketNotifier::activated, [] {
        (void)TakeTerminationSignal(); // each of them means the same
        Terminating = true;
        CloseForTermination(TerminatedWindow);
    });
}

bool TerminationRequested() {
    return Terminating;
}

void InstallTerminationHandler(QWidget* Main) {
    if (Main) {
        CatchTermination(Main);
        return;
    }
    TerminatedWindow = nullptr;
    ReleaseTerminationSignals();
    SignalNotifier.reset();
    Terminating = false;
}

void InstallQtMessageHandlers() {
    SetMessageHandler([](const std::string& Text) {
        // A tool that was asked to end waits for no one: a log-out must not hang on a box
        // that nobody will answer. What it said goes where the session keeps such output.
        auto ToStandardError = [&Text] {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), Text.c_str());
        };
        if (TerminationRequested()) {
            ToStandardError();
            return;
        }
        QMessageBox Box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                        QString::fromStdString(Text), QMessageBox::Ok);
        Box.exec();
        if (TerminationRequested()) // the request closed the box before anyone read it
            ToStandardError();
    });
    SetPumpHandler([] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    });
}

namespace {

// The Qt application object, the message box and pumping, and the main window's life.
class TQtApplication final : public TApplicationPeer {
public:
    TQtApplication(int& Argc, char** Argv) : FApp(std::make_unique<QApplication>(Argc, Argv)) {
        InstallQtMessageHandlers();
        // Building the main window reads the settings, and a message box may wait there; a
        // termination request meanwhile closes the box and is kept for the window (see Run).
        CatchTermination(nullptr);
        SetUnattended(true);
    }
    ~TQtApplication() override {
        SetMessageHandler(nullptr);
        SetPumpHandler(nullptr);
        InstallTerminationHandler(nullptr);
    }

    void SetTitle(const std::string& Title) override {
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(Title));
    }

    void SetProgramName(const std::string& Name) override {
        const QString N = QString::fromStdString(Name);
        QGuiApplication::setDesktopFileName(N);
        // The program's own picture where it carries one, else the icon its package installs.
        const QIcon Own(":/" + N + ".png");
        QGuiApplication::setWindowIcon(Own.availableSizes().isEmpty() ? QIcon::fromTheme(N) : Own);
    }

    int Run(TForm& MainForm) override {
        QWidget* Main = QtWidgetOf(MainForm);
        MainForm.Show(); // still the start-up: its settings reads are told once
        // A termination request (logout, Ctrl+C in the terminal) closes the window the ordinary
        // way, so that the placement is stored as on any other close. One that came during the
        // start-up does so as soon as the message loop runs.
        CatchTermination(Main);
        if (TerminationRequested())
            QTimer::singleShot(0, Main, [Main] { CloseForTermination(Main); });
        SetUnattended(false);
        const int Code = FApp->exec();
        SetUnattended(true);
        // The window goes with its components before the application: the port closes its link
        // and the placement is written while message boxes can still be shown. A termination
        // request now closes only a message box: the placement is written whole in any case.
        CatchTermination(nullptr);
        return Code;
    }

    void MainFormGone() override { InstallTerminationHandler(nullptr); }

private:
    std::unique_ptr<QApplication> FApp;
};

} // namespace

std::unique_ptr<TApplicationPeer> MakeQtApplication(int& Argc, char** Argv) {
    return std::make_unique<TQtApplication>(Argc, Argv);
}

} // namespace vexo
