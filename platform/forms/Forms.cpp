#include "Forms.h"

#include "platform/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace vexo {

bool Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
        return true;
    } catch (const std::exception& E) {
        ShowMessage(E.what());
    } catch (...) {
        ShowMessage("Unknown error");
    }
    return false;
}

// The frame's margins as the window system has them now; none before the window exists, and
// none on platforms without frames. Qt's own frame geometry of a widget is brought up to date
// only when the window moves or is resized, so it can lag behind a frame put around a window
// that stays where it is. A window that is closed loses its frame: it keeps the last one seen.
QMargins TForm::FrameMargins() const {
    const QWindow* W = FWidget->windowHandle();
    if (!W || !W->handle() || !FWidget->isVisible())
        return FKnownMargins;
    const QMargins M = W->frameMargins();
    FKnownMargins = {std::max(0, M.left()), std::max(0, M.top()), std::max(0, M.right()),
                     std::max(0, M.bottom())};
    return FKnownMargins;
}

// Before the frame is known the bounds asked for are what the window has (FPendingOuter).
TBounds TForm::Outer() const {
    if (FPendingOuter)
        return *FPendingOuter;
    const QRect C = FWidget->geometry();
    const QMargins M = FrameMargins();
    return {C.left() - M.left(), C.top() - M.top(), C.width() + M.left() + M.right(),
            C.height() + M.top() + M.bottom()};
}
int TForm::Top() const {
    return Outer().Top;
}
int TForm::Left() const {
    return Outer().Left;
}
int TForm::Width() const {
    return Outer().Width;
}
int TForm::Height() const {
    return Outer().Height;
}

void TForm::SetTop(int Value) {
    TBounds B = Outer();
    B.Top = Value;
    SetOuter(B);
}
void TForm::SetLeft(int Value) {
    TBounds B = Outer();
    B.Left = Value;
    SetOuter(B);
}
void TForm::SetWidth(int Value) {
    TBounds B = Outer();
    B.Width = Value;
    SetOuter(B);
}
void TForm::SetHeight(int Value) {
    TBounds B = Outer();
    B.Height = Value;
    SetOuter(B);
}

void TForm::SetOuter(TBounds Outer) {
    // Whatever the caller passes, Qt and the window system get numbers they can hold: X
    // keeps positions in 16 bits, and a window of no size is never mapped.
    Outer.Left = std::clamp(Outer.Left, -MaxFramePosition, MaxFramePosition);
    Outer.Top = std::clamp(Outer.Top, -MaxFramePosition, MaxFramePosition);
    Outer.Width = std::clamp(Outer.Width, 1, MaxFrameSize);
    Outer.Height = std::clamp(Outer.Height, 1, MaxFrameSize);
    const bool Mapped = FWidget->testAttribute(Qt::WA_Mapped);
    FPendingOuter = Outer;
    FPlacedWith.reset();
    if (Mapped && WindowState() != wsNormal)
        return; // taken when the window is made normal again
    PlacePending();
    if (Mapped && FramesKnownAtOnce())
        FPendingOuter.reset(); // the frame seen now is the real one
}

void TForm::PlacePending() {
    const TBounds& Outer = *FPendingOuter;
    const QMargins M = FrameMargins();
    FPlacedWith = M;
    FWidget->setGeometry(Outer.Left + M.left(), Outer.Top + M.top(),
                         std::max(1, Outer.Width - M.left() - M.right()),
                         std::max(1, Outer.Height - M.top() - M.bottom()));
}

void TForm::FrameMayHaveChanged(bool Told) {
    FrameMargins(); // keeps the frame for when the window has been closed
    if (!FPendingOuter)
        return;
    // After Qt has handled the event: marked the window mapped, taken its new frame.
    QMetaObject::invokeMethod(
        FWidget, [this, Told] { FrameKnown(Told || FramesKnownAtOnce()); }, Qt::QueuedConnection);
}

void TForm::FrameKnown(bool Told) {
    if (!FPendingOuter || !FWidget->testAttribute(Qt::WA_Mapped) || WindowState() != wsNormal)
        return;
    // Done once the window system has shown the window with the frame it was placed for;
    // until then (the window manager framed it after it was placed, or changed the frame on
    // leaving the maximised state) it is placed again whenever its frame is seen to differ.
    const QMargins M = FrameMargins();
    const bool Placed = FPlacedWith && *FPlacedWith == M;
    if (!Placed)
        PlacePending();
    // Where frames are known at once, the window now has the frame it was placed for.
    if ((Placed && Told) || FramesKnownAtOnce())
        FPendingOuter.reset();
}

bool TForm::FramesKnownAtOnce() {
    // Under X a window manager frames a window when it is mapped and says so later, with a
    // ConfigureNotify (see FrameEvents_xcb.cpp); elsewhere the frame is known when Qt
    // reports the window's moves and resizes.
    return QGuiApplication::platformName() != QLatin1String("xcb");
}

uint8_t TForm::WindowState() const {
    const Qt::WindowStates S = FWidget->windowState();
    if (S & Qt::WindowMinimized)
        return wsMinimized;
    if (S & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(uint8_t Value) {
    Qt::WindowStates S =
        FWidget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (Value == wsMinimized)
        S |= Qt::WindowMinimized;
    else if (Value == wsMaximized)
        S |= Qt::WindowMaximized;
    FWidget->setWindowState(S);
}

void TForm::DoShow() {
    if (OnShow)
        Guarded([this] { OnShow(this); });
}

TFormDialog::TFormDialog(TComponent* AOwner) : TFormT<QDialog>(AOwner) {
    // A fixed dialog frame: a close box, no minimise, maximise or help buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

int TFormDialog::ShowModal() {
    return exec() == mrOk ? mrOk : mrCancel;
}

void TFormDialog::BindButton(QAbstractButton* Button, std::function<void()> Handler, int ModalResult) {
    QObject::connect(Button, &QAbstractButton::clicked, this,
                     [this, Handler = std::move(Handler), ModalResult] {
                         if (Handler && !Guarded(Handler))
                             return;
                         if (ModalResult != 0)
                             done(ModalResult);
                     });
}

void TFormDialog::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier && !EscapeCancels) {
        Event->accept();
        return;
    }
    TFormT<QDialog>::keyPressEvent(Event);
}

void InstallQtMessageHandlers() {
    SetMessageHandler([](const std::string& Text) {
        QMessageBox Box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                        QString::fromStdString(Text), QMessageBox::Ok);
        Box.exec();
    });
    SetPumpHandler([] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    });
}

TApplication::TApplication(int& Argc, char** Argv) : FApp(std::make_unique<QApplication>(Argc, Argv)) {
    InstallQtMessageHandlers();
}

TApplication::~TApplication() {
    FMainForm.reset();
    SetMessageHandler(nullptr);
    SetPumpHandler(nullptr);
}

void TApplication::SetTitle(const std::string& Title) {
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(Title));
}

namespace {
int SignalPipe[2] = {-1, -1};
void OnTerminate(int) {
    const char B = 1;
    (void)!write(SignalPipe[1], &B, 1);
}
} // namespace

int TApplication::Run() {
    if (!FMainForm)
        return 1;
    // A termination request (logout, Ctrl+C in the terminal) closes the window the ordinary
    // way, so that the placement is stored as on any other close.
    std::unique_ptr<QSocketNotifier> Notifier;
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction Sa {};
        Sa.sa_handler = OnTerminate;
        for (int Sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(Sig, &Sa, nullptr);
    }
    if (SignalPipe[0] >= 0) {
        Notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
            char B;
            while (read(SignalPipe[0], &B, 1) > 0) {
            }
            FMainForm->Widget()->close();
        });
    }
    FMainForm->Widget()->show();
    const int Code = FApp->exec();
    // The window goes with its components before the application: the port closes its link
    // and the placement is written while message boxes can still be shown.
    FMainForm.reset();
    return Code;
}

} // namespace vexo
