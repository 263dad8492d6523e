#include "forms/qt/QtFormPeer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace vexo {

// The frame's margins as the window system has them now; none before the window exists, and
// none on platforms without frames. Qt's own frame geometry of a widget is brought up to date
// only when the window moves or is resized, so it can lag behind a frame put around a window
// that stays where it is. A window that is closed loses its frame: it keeps the last one seen.
QMargins TQtFormPeer::FrameMargins() const {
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
TBounds TQtFormPeer::Outer() const {
    if (FPendingOuter)
        return *FPendingOuter;
    return OuterOf(FWidget->geometry(), FrameMargins());
}

void TQtFormPeer::SetOuter(TBounds Outer) {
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

void TQtFormPeer::PlacePending(const QMargins& M) {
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

void TQtFormPeer::FrameMayHaveChanged() {
    FrameMargins(); // keeps the frame for when the window has been closed
    if (!FPendingOuter)
        return;
    // After Qt has handled the event: marked the window mapped, taken its new frame.
    QMetaObject::invokeMethod(
        FWidget, [this] { FrameKnown(); }, Qt::QueuedConnection);
}

void TQtFormPeer::FrameKnown() {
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

bool TQtFormPeer::FramesKnownAtOnce() {
    // Under X a window manager frames a window when it is mapped and says so later, with a
    // ConfigureNotify (see FrameEvents_xcb.cpp); elsewhere the frame is known when Qt
    // reports the window's moves and resizes.
    return QGuiApplication::platformName() != QLatin1String("xcb");
}

TWindowState TQtFormPeer::WindowState() const {
    const Qt::WindowStates S = FWidget->windowState();
    if (S & Qt::WindowMinimized)
        return wsMinimized;
    if (S & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

void TQtFormPeer::SetWindowState(TWindowState Value) {
    Qt::WindowStates S =
        FWidget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (Value == wsMinimized)
        S |= Qt::WindowMinimized;
    else if (Value == wsMaximized)
        S |= Qt::WindowMaximized;
    FWidget->setWindowState(S);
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

TModalResult TQtFormPeer::ShowModal() {
    auto* Dialog = qobject_cast<QDialog*>(FWidget);
    if (!Dialog)
        return mrCancel;
    // Transient for the window it was opened from, so that the window manager keeps the two
    // together: minimising one minimises both, and the dialog is never left behind hidden
    // while it blocks its parent.
    QWidget* Owner = OwnerWindow(FWidget);
    // The outer frame centred on the screen (not on the owner window). The dialog's frame is
    // not known before it is shown; the owner's, from the same window manager, stands in.
    const QScreen* Screen = Owner ? Owner->screen() : FWidget->screen();
    const QRect Area = Screen->availableGeometry();
    const QSize Extra = Owner ? Owner->frameGeometry().size() - Owner->size() : QSize(0, 0);
    // One larger than the screen (a fixed size at a high scale) keeps its title bar on it.
    FWidget->move(std::max(Area.x(), Area.x() + (Area.width() - FWidget->width() - Extra.width()) / 2),
                  std::max(Area.y(), Area.y() + (Area.height() - FWidget->height() - Extra.height()) / 2));
    if (Owner) {
        FWidget->createWinId();
        Owner->createWinId();
        FWidget->windowHandle()->setTransientParent(Owner->windowHandle());
    }
    return Dialog->exec() == mrOk ? mrOk : mrCancel;
}

void TQtFormPeer::EndModal(TModalResult Result) {
    if (auto* Dialog = qobject_cast<QDialog*>(FWidget))
        Dialog->done(Result);
}

TQtFormPeer::TQtFormPeer(TForm& Form, QWidget* Widget, TQtWindowEvents* Events, bool Owned, bool Dialog)
    : FForm(Form), FWidget(Widget), FEvents(Events), FOwned(Owned ? Widget : nullptr), FDialog(Dialog) {
    FEvents->FormPeer = this;
}

TQtFormPeer::~TQtFormPeer() {
    FEvents->FormPeer = nullptr; // what the window does while it goes concerns no form
}

TSize TQtFormPeer::SmallestSize() const {
    const QSize Min = FWidget->minimumSizeHint().expandedTo(FWidget->minimumSize());
    return {Min.width(), Min.height()};
}

std::string TQtFormPeer::Caption() const {
    return FWidget->windowTitle().toStdString();
}

void TQtFormPeer::SetCaption(const std::string& Caption) {
    FWidget->setWindowTitle(QString::fromStdString(Caption));
}

void TQtFormPeer::Show() {
    FWidget->show();
}

void TQtFormPeer::Close() {
    FWidget->close();
}

void TQtWindowEvents::BeforeShow(const QShowEvent* Event) {
    if (FormPeer && !Event->spontaneous())
        FormPeer->Form().Showing();
}

void TQtWindowEvents::AfterShow(QWidget* Self, QObject* Filter) {
    if (QWindow* W = Self->windowHandle())
        W->installEventFilter(Filter);
    WatchFrameEvents();
    if (FormPeer && FormPeer->IsDialog()) {
        // The first focus shows its focus mark, as every later focus moved by the keyboard does.
        Self->setAttribute(Qt::WA_KeyboardFocusChange);
        ShowBareTitle(Self);
    }
}

void TQtWindowEvents::FrameMayHaveChanged() {
    if (FormPeer)
        FormPeer->FrameMayHaveChanged();
}

void TQtWindowEvents::Resized(const QResizeEvent* Event) {
    if (FormPeer)
        FormPeer->Form().ClientResized(Event->size().width(), Event->size().height());
}

bool TQtWindowEvents::SwallowEscape(const QKeyEvent* Event) const {
    return Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier && FormPeer &&
           !FormPeer->EscapeCancels;
}

bool TQtWindowEvents::PassesDialogKey(QObject* Watched, QEvent* Event) const {
    // Enter and Esc in an editable combo box act on the dialog, as in any other control: the
    // box keeps them for itself otherwise (while its list is not open).
    if (Event->type() != QEvent::KeyPress)
        return false;
    const auto* Combo = qobject_cast<QComboBox*>(Watched);
    if (!Combo)
        return false;
    const auto* Key = static_cast<const QKeyEvent*>(Event);
    const bool ListOpen = Combo->view() && Combo->view()->isVisible();
    const Qt::KeyboardModifiers Mods = Key->modifiers() & ~Qt::KeypadModifier;
    return !ListOpen && Mods == Qt::NoModifier &&
           (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter || Key->key() == Qt::Key_Escape);
}

void TQtWindowEvents::ShowBareTitle(QWidget* Self) const {
    // The platform appends the application title to every window title; a dialog's caption
    // stands alone, since the narrow dialog would show only the start of both. An empty
    // application title is the platform's way of appending nothing.
    QWindow* Handle = Self->windowHandle();
    if (!Handle)
        return;
    const QString AppTitle = QGuiApplication::applicationDisplayName();
    const QSignalBlocker Quiet(qGuiApp);
    QGuiApplication::setApplicationDisplayName(QString());
    Handle->setTitle(Self->windowTitle());
    QGuiApplication::setApplicationDisplayName(AppTitle);
}

TQtFormWindow::TQtFormWindow(TComponent* AOwner) : TForm(AOwner) {
    AttachPeer(std::make_unique<TQtFormPeer>(*this, this, this, false, false));
}

TQtFormWindow::~TQtFormWindow() {
    DestroyComponents();
}

QWidget* QtWidgetOf(const TForm& Form) {
    return static_cast<const TQtFormPeer&>(Form.Peer()).Widget();
}

} // namespace vexo
