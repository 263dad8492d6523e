#include "platform/forms/Forms.h"

#include "platform/Messages.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <exception>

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

namespace {
// The outer frame of a client area with the frame's margins around it.
TBounds OuterOf(const QRect& Client, const QMargins& M) {
    return {Client.left() - M.left(), Client.top() - M.top(), Client.width() + M.left() + M.right(),
            Client.height() + M.top() + M.bottom()};
}
} // namespace

// Before the frame is known the bounds asked for are what the window has (FPendingOuter).
TBounds TForm::Outer() const {
    if (FPendingOuter)
        return *FPendingOuter;
    return OuterOf(FWidget->geometry(), FrameMargins());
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
    SetOuterEdge(&TBounds::Top, Value);
}
void TForm::SetLeft(int Value) {
    SetOuterEdge(&TBounds::Left, Value);
}
void TForm::SetWidth(int Value) {
    SetOuterEdge(&TBounds::Width, Value);
}
void TForm::SetHeight(int Value) {
    SetOuterEdge(&TBounds::Height, Value);
}

void TForm::SetOuterEdge(int TBounds::*Edge, int Value) {
    TBounds B = Outer();
    B.*Edge = Value;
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
    PlacePending(FrameMargins());
    if (Mapped && FramesKnownAtOnce())
        FPendingOuter.reset(); // the frame seen now is the real one
}

void TForm::PlacePending(const QMargins& M) {
    const TBounds& Outer = *FPendingOuter;
    FPlacedWith = M;
    const int Width = std::max(1, Outer.Width - M.left() - M.right());
    const int Height = std::max(1, Outer.Height - M.top() - M.bottom());
    // Controls that want more room than the screen has would make the window system grow
    // the frame beyond the screen, its title bar and close box with it: they crowd instead.
    const QScreen* Screen =
        QGuiApplication::screenAt(QPoint(Outer.Left + Outer.Width / 2, Outer.Top + Outer.Height / 2));
    if (!Screen)
        Screen = FWidget->screen();
    if (Screen) {
        const QRect Area = Screen->availableGeometry();
        const int RoomX = std::max(1, Area.width() - M.left() - M.right());
        const int RoomY = std::max(1, Area.height() - M.top() - M.bottom());
        const QSize Min = FWidget->minimumSizeHint().expandedTo(FWidget->minimumSize());
        if (Min.width() > RoomX)
            FWidget->setMinimumWidth(RoomX);
        if (Min.height() > RoomY)
            FWidget->setMinimumHeight(RoomY);
    }
    FWidget->setGeometry(Outer.Left + M.left(), Outer.Top + M.top(), Width, Height);
}

void TForm::FrameMayHaveChanged() {
    FrameMargins(); // keeps the frame for when the window has been closed
    if (!FPendingOuter)
        return;
    // After Qt has handled the event: marked the window mapped, taken its new frame.
    QMetaObject::invokeMethod(
        FWidget, [this] { FrameKnown(); }, Qt::QueuedConnection);
}

void TForm::FrameKnown() {
    if (!FPendingOuter || !FWidget->testAttribute(Qt::WA_Mapped) || WindowState() != wsNormal)
        return;
    if (FramesKnownAtOnce()) {
        const QMargins M = FrameMargins();
        if (!FPlacedWith || *FPlacedWith != M)
            PlacePending(M);
        FPendingOuter.reset(); // the window now has the frame it was placed for
        return;
    }
    // Under X the window manager frames the window after it was placed, and changes the frame
    // on leaving the maximised state, each in its own time; what it tells on the way (the
    // window put back where it was before it was maximised, its answers to placements made
    // with the frame before) is no answer to the last placement. So the bounds are done only
    // once the X server shows the window with the outer frame asked for, and until then the
    // window is placed again whenever the frame's margins differ from the ones it was placed
    // with. At a scale other than 1 the margins need not be whole device-independent pixels:
    // the frame is the one asked for when its edges are as near to it as they can come.
    const std::optional<TShown> S = Shown();
    if (!S)
        return;
    const auto Dip = [&](int M) { return MarginInDeviceIndependentPixels(M, S->Scale.Factor); };
    const QMargins M(Dip(S->Margins.left()), Dip(S->Margins.top()), Dip(S->Margins.right()),
                     Dip(S->Margins.bottom()));
    if (ShowsBounds(S->Outer, *FPendingOuter, S->Scale))
        FPendingOuter.reset();
    else if (!FPlacedWith || *FPlacedWith != M)
        PlacePending(M);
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

namespace {
// The window a dialog shown now belongs to: the active one, else the one visible main window.
QWidget* OwnerWindow(const QWidget* Dialog) {
    if (QWidget* Active = QApplication::activeWindow(); Active && Active != Dialog)
        return Active;
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W != Dialog && W->isVisible() && W->windowType() == Qt::Window)
            return W;
    return nullptr;
}
} // namespace

TModalResult TFormDialog::ShowModal() {
    // Transient for the window it was opened from, so that the window manager keeps the two
    // together: minimising one minimises both, and the dialog is never left behind hidden
    // while it blocks its parent.
    QWidget* Owner = OwnerWindow(this);
    // The outer frame centred on the screen (not on the owner window). The dialog's frame is
    // not known before it is shown; the owner's, from the same window manager, stands in.
    const QScreen* Screen = Owner ? Owner->screen() : screen();
    const QRect Area = Screen->availableGeometry();
    const QSize Extra = Owner ? Owner->frameGeometry().size() - Owner->size() : QSize(0, 0);
    // One larger than the screen (a fixed size at a high scale) keeps its title bar on it.
    move(std::max(Area.x(), Area.x() + (Area.width() - width() - Extra.width()) / 2),
         std::max(Area.y(), Area.y() + (Area.height() - height() - Extra.height()) / 2));
    if (Owner) {
        createWinId();
        Owner->createWinId();
        windowHandle()->setTransientParent(Owner->windowHandle());
    }
    return exec() == mrOk ? mrOk : mrCancel;
}

void TFormDialog::showEvent(QShowEvent* Event) {
    TFormT<QDialog>::showEvent(Event);
    // The first focus shows its focus mark, as every later focus moved by the keyboard does.
    setAttribute(Qt::WA_KeyboardFocusChange);
    ShowBareTitle();
}

void TFormDialog::changeEvent(QEvent* Event) {
    TFormT<QDialog>::changeEvent(Event);
    if (Event->type() == QEvent::WindowTitleChange)
        ShowBareTitle();
}

void TFormDialog::ShowBareTitle() {
    // The platform appends the application title to every window title; a dialog's caption
    // stands alone, since the narrow dialog would show only the start of both. An empty
    // application title is the platform's way of appending nothing.
    QWindow* Handle = windowHandle();
    if (!Handle)
        return;
    const QString AppTitle = QGuiApplication::applicationDisplayName();
    const QSignalBlocker Quiet(qGuiApp);
    QGuiApplication::setApplicationDisplayName(QString());
    Handle->setTitle(windowTitle());
    QGuiApplication::setApplicationDisplayName(AppTitle);
}

void TFormDialog::BindButton(QAbstractButton* Button, std::function<void()> Handler,
                             TModalResult ModalResult) {
    QObject::connect(Button, &QAbstractButton::clicked, this,
                     [this, Handler = std::move(Handler), ModalResult] {
                         if (Handler && !Guarded(Handler))
                             return;
                         if (ModalResult != mrNone)
                             done(ModalResult);
                     });
}

void TFormDialog::PassDialogKeys(QWidget* Control) {
    Control->installEventFilter(this);
}

bool TFormDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        const auto* Combo = qobject_cast<QComboBox*>(Watched);
        const bool ListOpen = Combo && Combo->view() && Combo->view()->isVisible();
        const Qt::KeyboardModifiers Mods = Key->modifiers() & ~Qt::KeypadModifier;
        if (!ListOpen && Mods == Qt::NoModifier &&
            (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter || Key->key() == Qt::Key_Escape)) {
            keyPressEvent(Key);
            return true;
        }
    }
    return TFormT<QDialog>::eventFilter(Watched, Event);
}

void TFormDialog::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier && !EscapeCancels) {
        Event->accept();
        return;
    }
    TFormT<QDialog>::keyPressEvent(Event);
}

namespace {
// Drops line breaks wherever they come from (typed, pasted, dropped, set), keeping the caret
// where it was among the characters that stay.
class TOneLineValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override {
        if (!Input.contains(u'\r') && !Input.contains(u'\n'))
            return Acceptable;
        QString Kept;
        Kept.reserve(Input.size());
        int KeptPos = Pos;
        for (qsizetype I = 0; I < Input.size(); ++I) {
            if (Input[I] == u'\r' || Input[I] == u'\n') {
                if (I < Pos)
                    --KeptPos;
                continue;
            }
            Kept += Input[I];
        }
        Input = Kept;
        Pos = KeptPos;
        return Acceptable;
    }
};
} // namespace

QFont FormFont(const QString& Family, int PixelSize) {
    // The classic Windows faces are seldom installed here. Arial's widths (Liberation Sans,
    // Arimo) and Helvetica's (Nimbus Sans) come close to theirs; the usual fallback face is
    // so much wider that captions laid out for them are cut.
    QFont F;
    F.setFamilies({Family, "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans Condensed"});
    F.setStyleHint(QFont::SansSerif);
    F.setPixelSize(PixelSize);
    return F;
}

void KeepSingleLine(QLineEdit* Box) {
    Box->setValidator(new TOneLineValidator(Box));
}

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

TApplication::TApplication(int& Argc, char** Argv) : FApp(std::make_unique<QApplication>(Argc, Argv)) {
    InstallQtMessageHandlers();
    // Building the main window reads the settings, and a message box may wait there; a
    // termination request meanwhile closes the box and is kept for the window (see Run).
    CatchTermination(nullptr);
    SetUnattended(true);
}

TApplication::~TApplication() {
    FMainForm.reset();
    SetMessageHandler(nullptr);
    SetPumpHandler(nullptr);
    InstallTerminationHandler(nullptr);
}

void TApplication::SetTitle(const std::string& Title) {
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(Title));
}

int TApplication::Run() {
    if (!FMainForm)
        return 1;
    QWidget* Main = FMainForm->Widget();
    Main->show(); // still the start-up: its settings reads are told once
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
    FMainForm.reset();
    InstallTerminationHandler(nullptr);
    return Code;
}

} // namespace vexo
