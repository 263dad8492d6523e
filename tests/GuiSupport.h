#pragma once
// Helpers for the GUI tests: acting on a modal dialog once it is up, and counting message boxes.
#include "forms/qt/QtForms.h"
#include "platform/Messages.h"
#include "tests/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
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

// Runs Action on the active modal window as soon as one is showing and active (or, after
// TimeoutMs, on one that is only showing; with none, gives up).
inline void WhenModal(std::function<void(QWidget*)> Action, int TimeoutMs = 5000) {
    auto* Timer = new QTimer;
    auto Started = std::make_shared<int>(0);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Started, TimeoutMs] {
        *Started += 10;
        QWidget* W = QApplication::activeModalWidget();
        // Keys go to the focus widget, which the window has only once it is active; on a busy
        // machine the window system activates it a little after showing it.
        if (W && W->isVisible() && !W->isActiveWindow() && *Started <= TimeoutMs) {
            W->activateWindow();
            return;
        }
        if (W && W->isVisible()) {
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

// The text of a caption as shown: an access key's "&" takes no room.
inline QString Shown(QString Text) {
    return Text.replace(QRegularExpression("&(.)"), "\\1");
}

// What of Root's texts does not fit its control or overlaps another: labels, buttons, check
// boxes, number boxes (their widest number), drop-down lists (their longest item), the grey hints
// of edit boxes, radio items (which must also stay inside their box, clear of its caption and
// frame), group captions, and the controls laid out over a group box, which must lie inside its
// frame and clear of its caption. One line each, naming the control.
inline QStringList ClippedOrOverlapping(QWidget* Root) {
    QStringList Faults;
    for (QCheckBox* C : Root->findChildren<QCheckBox*>())
        if (C->isVisible() && (C->sizeHint().width() > C->width() || C->sizeHint().height() > C->height()))
            Faults << C->objectName() + " clipped: " + C->text();
    // A number box's hint is as wide as its widest number with the suffix.
    for (QAbstractSpinBox* S : Root->findChildren<QAbstractSpinBox*>())
        if (S->isVisible() && S->sizeHint().width() > S->width())
            Faults << S->objectName() + " clipped: " + S->text();
    for (QComboBox* C : Root->findChildren<QComboBox*>())
        if (C->isVisible() && !C->isEditable() && C->sizeHint().width() > C->width())
            Faults << C->objectName() + " clipped: " + C->currentText();
    for (QLineEdit* E : Root->findChildren<QLineEdit*>()) {
        // The text's room: the box less its frame and the edit's own margin of 2 on each side.
        const int Room =
            E->width() - 2 * E->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, E) - 4;
        if (E->isVisible() && !E->placeholderText().isEmpty() &&
            E->fontMetrics().horizontalAdvance(E->placeholderText()) > Room)
            Faults << E->objectName() + " hint clipped: " + E->placeholderText();
    }
    for (QLabel* L : Root->findChildren<QLabel*>())
        if (L->isVisible() && L->sizeHint().width() > L->width())
            Faults << L->objectName() + " clipped: " + L->text();
    for (QPushButton* B : Root->findChildren<QPushButton*>()) {
        const int Margin = B->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, B);
        if (B->fontMetrics().horizontalAdvance(Shown(B->text())) + 2 * Margin > B->width() ||
            B->fontMetrics().height() > B->height())
            Faults << B->objectName() + " clipped: " + B->text();
    }
    for (QGroupBox* G : Root->findChildren<QGroupBox*>()) {
        const QStyleOptionGroupBox Opt = GroupBoxOption(G);
        const QRect Label =
            G->style()->subControlRect(QStyle::CC_GroupBox, &Opt, QStyle::SC_GroupBoxLabel, G);
        const QRect Inside =
            G->style()->subControlRect(QStyle::CC_GroupBox, &Opt, QStyle::SC_GroupBoxContents, G);
        if (G->fontMetrics().horizontalAdvance(G->title()) > Label.width() || Label.right() >= G->width())
            Faults << G->objectName() + " caption clipped: " + G->title();
        for (QRadioButton* R : G->findChildren<QRadioButton*>()) {
            if (R->sizeHint().width() > R->width() || R->sizeHint().height() > R->height())
                Faults << R->objectName() + " clipped: " + R->text();
            if (!Inside.contains(R->geometry()) || R->geometry().intersects(Label))
                Faults << R->objectName() + " overlaps the frame or caption of " + G->objectName();
        }
        // Controls of a form laid out from its description lie over the box, beside it.
        if (!G->parentWidget())
            continue;
        for (QWidget* W : G->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (W == G || !W->isVisible() || W->isWindow() || !W->geometry().intersects(G->geometry()))
                continue;
            if (!Inside.translated(G->pos()).contains(W->geometry()) ||
                W->geometry().intersects(Label.translated(G->pos())))
                Faults << W->objectName() + " overlaps the frame or caption of " + G->objectName();
        }
    }
    return Faults;
}

// Keeps a picture of W (with its window frame when a window manager drew one) as
// $VEXO_SCREENSHOTS/Name.png, when that folder is given.
inline void Shoot(QWidget* W, const QString& Name) {
    const QByteArray Dir = qgetenv("VEXO_SCREENSHOTS");
    if (Dir.isEmpty())
        return;
    QPixmap P;
    if (QGuiApplication::platformName() == "xcb") {
        (void)QTest::qWaitForWindowExposed(W);
        QTest::qWait(400); // the window manager's frame
        const QRect F = W->frameGeometry();
        P = W->screen()->grabWindow(0, F.x(), F.y(), F.width(), F.height());
    } else {
        P = W->grab();
    }
    P.save(QString::fromLocal8Bit(Dir) + "/" + Name + ".png");
}

// Collects what would have been shown in message boxes.
class MessageLog {
public:
    std::vector<std::string> Texts;

private:
    ScopedMessageHandler FHandler{[this](const std::string& T) { Texts.push_back(T); }};
};

} // namespace vexo::test
