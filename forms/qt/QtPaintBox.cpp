/*
 * Carries Qt's paint, mouse, wheel and key events of one widget over to the TControl it holds by
 * reference. The free functions first turn a Qt event into the plain TMouseEvent or TKeyEvent that
 * the control takes, and the handlers then pass it on. Mouse and wheel turns end at the box, while
 * a key goes on to Qt's own handling when KeyDown returns false. The control must outlive the
 * events, as no handler checks for it.
 */
#include "forms/qt/QtPaintBox.h"

#include "forms/qt/QtCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace vexo {

namespace {

// Modifiers other than these three, such as Meta or the keypad flag, are dropped. Ctrl+Shift gives
// ssShift | ssCtrl.
TShift ShiftOf(Qt::KeyboardModifiers M) {
    TShift S = 0;
    if (M & Qt::ShiftModifier)
        S |= ssShift;
    if (M & Qt::ControlModifier)
        S |= ssCtrl;
    if (M & Qt::AltModifier)
        S |= ssAlt;
    return S;
}

// A move event carries Qt::NoButton, so it comes out as None, as do the side buttons.
TMouseButton ButtonOf(Qt::MouseButton B) {
    switch (B) {
    case Qt::LeftButton:
        return TMouseButton::Left;
    case Qt::RightButton:
        return TMouseButton::Right;
    case Qt::MiddleButton:
        return TMouseButton::Middle;
    default:
        return TMouseButton::None;
    }
}

// Button is the one whose change caused the event, LeftDown the state after it. A left press gives
// Left and true, its release Left and false, and a drag with the left button None and true.
TMouseEvent MouseOf(const QMouseEvent* E) {
    const QPoint At = E->position().toPoint();
    return {.X = At.x(),
            .Y = At.y(),
            .Button = ButtonOf(E->button()),
            .LeftDown = (E->buttons() & Qt::LeftButton) != 0,
            .Shift = ShiftOf(E->modifiers())};
}

// Letters and digits both come out as TKey::Letter, told apart by Char. Char is the capital
// whether or not Shift is held, since Qt names keys that way: Key_C is two past Key_A and gives
// 'C'. A key not listed keeps the default Key and still reaches KeyDown.
TKeyEvent KeyOf(const QKeyEvent* E) {
    TKeyEvent K{.Shift = ShiftOf(E->modifiers())};
    const int Key = E->key();
    if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
        K.Key = TKey::Letter;
        K.Char = static_cast<char>('A' + (Key - Qt::Key_A));
        return K;
    }
    if (Key >= Qt::Key_0 && Key <= Qt::Key_9) {
        K.Key = TKey::Letter;
        K.Char = static_cast<char>('0' + (Key - Qt::Key_0));
        return K;
    }
    switch (Key) {
    case Qt::Key_Escape:
        K.Key = TKey::Escape;
        break;
    // Qt tells the main Return key from the keypad's Enter; the control sees one key.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        K.Key = TKey::Enter;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab
        K.Key = TKey::Tab;
        break;
    case Qt::Key_Backspace:
        K.Key = TKey::Back;
        break;
    case Qt::Key_Delete:
        K.Key = TKey::Delete;
        break;
    case Qt::Key_Insert:
        K.Key = TKey::Insert;
        break;
    case Qt::Key_Home:
        K.Key = TKey::Home;
        break;
    case Qt::Key_End:
        K.Key = TKey::End;
        break;
    case Qt::Key_PageUp:
        K.Key = TKey::PageUp;
        break;
    case Qt::Key_PageDown:
        K.Key = TKey::PageDown;
        break;
    case Qt::Key_Left:
        K.Key = TKey::Left;
        break;
    case Qt::Key_Right:
        K.Key = TKey::Right;
        break;
    case Qt::Key_Up:
        K.Key = TKey::Up;
        break;
    case Qt::Key_Down:
        K.Key = TKey::Down;
        break;
    case Qt::Key_Plus:
        K.Key = TKey::Plus;
        break;
    case Qt::Key_Minus:
        K.Key = TKey::Minus;
        break;
    default:
        break;
    }
    return K;
}

} // namespace

TQtPaintBox::TQtPaintBox(TControl& Control, QWidget* Parent, bool TabStop)
    : QWidget(Parent), FControl(Control) {
    setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::ClickFocus);
    setMouseTracking(true); // moves without a button held reach the box too
}

bool TQtPaintBox::event(QEvent* Event) {
    // Tab is the form's (the next control) unless the box takes it; Qt moves the focus before
    // the key reaches keyPressEvent.
    if (Event->type() == QEvent::KeyPress) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        if ((Key->key() == Qt::Key_Tab || Key->key() == Qt::Key_Backtab) && FControl.KeyDown(KeyOf(Key))) {
            Event->accept();
            // Returning here keeps QWidget::event from moving the focus away.
            return true;
        }
    }
    return QWidget::event(Event);
}

void TQtPaintBox::paintEvent(QPaintEvent*) {
    // A painter on a widget may be active only during its paint event, so both it and the canvas
    // over it live for this call alone.
    QPainter P(this);
    TQtCanvas Canvas(P, font());
    FControl.Paint(Canvas);
}

void TQtPaintBox::mousePressEvent(QMouseEvent* Event) {
    FControl.MouseDown(MouseOf(Event));
    Event->accept();
}

void TQtPaintBox::mouseMoveEvent(QMouseEvent* Event) {
    FControl.MouseMove(MouseOf(Event));
    Event->accept();
}

void TQtPaintBox::mouseReleaseEvent(QMouseEvent* Event) {
    FControl.MouseUp(MouseOf(Event));
    Event->accept();
}

// Qt sends this in place of the second press: the control gets MouseDown, MouseUp, DoubleClick,
// MouseUp.
void TQtPaintBox::mouseDoubleClickEvent(QMouseEvent* Event) {
    FControl.DoubleClick(MouseOf(Event));
    Event->accept();
}

void TQtPaintBox::leaveEvent(QEvent* Event) {
    FControl.MouseLeave();
    QWidget::leaveEvent(Event);
}

void TQtPaintBox::wheelEvent(QWheelEvent* Event) {
    // A wheel turned sideways (or a touchpad swiped) counts as the wheel where nothing
    // turned it up or down.
    const QPoint Delta = Event->angleDelta();
    if (Delta.isNull()) { // a touchpad's start or end, no turn
        Event->ignore();
        return;
    }
    const QPoint At = Event->position().toPoint();
    // An up or down turn wins over a sideways one: (30, 120) gives 120, and (-120, 0) gives -120.
    FControl.Wheel({.X = At.x(),
                    .Y = At.y(),
                    .Delta = Delta.y() != 0 ? Delta.y() : Delta.x(),
                    .Shift = ShiftOf(Event->modifiers())});
    Event->accept();
}

void TQtPaintBox::keyPressEvent(QKeyEvent* Event) {
    // Shift, Ctrl and Alt on their own are no keys of the box's: they come with the next key.
    const int Key = Event->key();
    const bool Modifier = Key == Qt::Key_Shift || Key == Qt::Key_Control || Key == Qt::Key_Alt ||
                          Key == Qt::Key_Meta || Key == Qt::Key_AltGr;
    if (!Modifier && FControl.KeyDown(KeyOf(Event))) {
        Event->accept();
        return;
    }
    // The base class ignores a key it has no use for, which lets Qt offer it to the parent widget.
    QWidget::keyPressEvent(Event); // the form's own keys have it
}

} // namespace vexo
