#pragma once
// The Qt widget set as the Qt programs and the tests see it: the widgets behind the components,
// a form whose window is a QWidget built by hand (the monitor's), and the Qt facts of the forms
// that those share with the widget set (the forms' fonts, one-line edit boxes, termination
// requests). Only Qt code includes this; the forms' own units include forms/Controls.h.
#include "forms/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <QWindow>
#include <type_traits>

namespace vexo {

class TQtFormPeer;

// What a form's window hands on to its peer; every window of a form is one (TQtWindow).
class TQtWindowEvents {
public:
    TQtFormPeer* FormPeer = nullptr; // none while the form is being built or once it is gone

protected:
    ~TQtWindowEvents() = default;
    void BeforeShow(const QShowEvent* Event);
    void AfterShow(QWidget* Self, QObject* Filter);
    void FrameMayHaveChanged();
    void Resized(const QResizeEvent* Event);
    // Dialogs: Esc where no button cancels, Enter and Esc in a control that keeps them.
    bool SwallowEscape(const QKeyEvent* Event) const;
    bool PassesDialogKey(QObject* Watched, QEvent* Event) const;
    void ShowBareTitle(QWidget* Self) const;
};

// The window of a form: a QWidget for a sizeable form, a QDialog for a dialog.
template <class QtBase> class TQtWindow : public QtBase, public TQtWindowEvents {
public:
    TQtWindow() : QtBase(nullptr) {}

protected:
    static constexpr bool IsDialog = std::is_base_of_v<QDialog, QtBase>;
    // Before the window becomes visible; not on the window system's own re-shows (restore
    // from minimised), which are no new showing of the form.
    void showEvent(QShowEvent* Event) override {
        BeforeShow(Event);
        QtBase::showEvent(Event);
        // The window's exposure tells when it is on the screen, framed or never to be.
        AfterShow(this, this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Expose && Watched == this->windowHandle())
            FrameMayHaveChanged();
        if constexpr (IsDialog) {
            if (PassesDialogKey(Watched, Event)) {
                keyPressEvent(static_cast<QKeyEvent*>(Event));
                return true;
            }
        }
        return QtBase::eventFilter(Watched, Event);
    }
    bool event(QEvent* Event) override {
        const bool Result = QtBase::event(Event);
        // The window system tells of a new frame with the move or resize that comes with it.
        if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)
            FrameMayHaveChanged();
        return Result;
    }
    void changeEvent(QEvent* Event) override {
        QtBase::changeEvent(Event);
        // Bounds asked for while maximised or minimised are the ones a normal window takes.
        if (Event->type() == QEvent::WindowStateChange)
            FrameMayHaveChanged();
        if constexpr (IsDialog)
            if (Event->type() == QEvent::WindowTitleChange)
                ShowBareTitle(this);
    }
    void resizeEvent(QResizeEvent* Event) override {
        Resized(Event);
        QtBase::resizeEvent(Event);
    }
    void keyPressEvent(QKeyEvent* Event) override {
        if constexpr (IsDialog) {
            if (SwallowEscape(Event)) {
                Event->accept();
                return;
            }
        }
        QtBase::keyPressEvent(Event);
    }
};

// A form whose window is built in Qt by the form itself (no description): it derives from
// TQtFormWindow and adds its widgets to itself. Its components go while the window exists.
class TQtFormWindow : public TQtWindow<QWidget>, public TForm {
public:
    explicit TQtFormWindow(TComponent* AOwner);
    ~TQtFormWindow() override;
};

// The widget behind a form and a control.
QWidget* QtWidgetOf(const TForm& Form);
QWidget* QtWidgetOf(const TControl& Control);
inline QLabel* QtOf(const TLabel* C) {
    return static_cast<QLabel*>(QtWidgetOf(*C));
}
inline QPushButton* QtOf(const TButton* C) {
    return static_cast<QPushButton*>(QtWidgetOf(*C));
}
inline QLineEdit* QtOf(const TEdit* C) {
    return static_cast<QLineEdit*>(QtWidgetOf(*C));
}
inline QSlider* QtOf(const TTrackBar* C) {
    return static_cast<QSlider*>(QtWidgetOf(*C));
}
inline QGroupBox* QtOf(const TRadioGroup* C) {
    return static_cast<QGroupBox*>(QtWidgetOf(*C));
}
// A radio group's item; none where Index names none.
QRadioButton* QtItemOf(const TRadioGroup* Group, int Index);
inline QComboBox* QtOf(const TComboBox* C) {
    return static_cast<QComboBox*>(QtWidgetOf(*C));
}
inline QFrame* QtOf(const TBevel* C) {
    return static_cast<QFrame*>(QtWidgetOf(*C));
}
inline QCheckBox* QtOf(const TCheckBox* C) {
    return static_cast<QCheckBox*>(QtWidgetOf(*C));
}
inline QSpinBox* QtOf(const TSpinBox* C) {
    return static_cast<QSpinBox*>(QtWidgetOf(*C));
}
inline QGroupBox* QtOf(const TGroupBox* C) {
    return static_cast<QGroupBox*>(QtWidgetOf(*C));
}
// The paint box's widget draws through a TCanvas and hands the mouse and keys on.
inline QWidget* QtOf(const TPaintBox* C) {
    return QtWidgetOf(*C);
}
inline QWidget* QtOf(const TForm* F) {
    return QtWidgetOf(*F);
}

// A form's font: Family where it is installed, else a free face of about its widths, at a
// character height of PixelSize pixels.
QFont FormFont(const QString& Family, int PixelSize);

// Makes Box a box of one line: line breaks typed, pasted or dropped into it are dropped, so
// that what it holds can never split a line of the settings file.
void KeepSingleLine(QLineEdit* Box);

// How the style draws Box: its caption and its frame line, as a captioned group box has them.
QStyleOptionGroupBox GroupBoxOption(const QGroupBox* Box);

// Closes every open modal window as its close box would (a dialog ends with mrCancel, a
// message box as with its button), and once none is left, closes Main the ordinary way (none:
// only the modal windows). What a termination signal does.
void CloseForTermination(QWidget* Main);

// Lets SIGTERM, SIGINT and SIGHUP run CloseForTermination(Main) from the message loop (also
// from the loop of a modal window); Main may be nullptr while the main window is being built
// or destroyed. The request is kept: TerminationRequested() tells it from then on.
void CatchTermination(QWidget* Main);
bool TerminationRequested();
// CatchTermination(Main); Main nullptr puts the default actions back and forgets the request.
void InstallTerminationHandler(QWidget* Main);

// Installs the Qt message box and message pumping behind ShowMessage and ProcessMessages. Once
// a termination was requested, messages go to standard error instead of a box.
void InstallQtMessageHandlers();

} // namespace vexo
