#pragma once
// The form stand-ins over Qt Widgets: a form with a chainable OnShow handler and the outer
// bounds and state of its window, modal showing with modal results, the application object,
// and the default error handling around every handler.
#include "platform/Component.h"
#include "platform/ModalResult.h"
#include "platform/forms/Bounds.h"

#include <QDialog>
#include <QShowEvent>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QApplication;
class QAbstractButton;
class QLineEdit;
class QFont;

namespace vexo {

using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TWindowState : uint8_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// Runs Handler; an error it raises is shown in a message box and goes no further, so that no
// exception crosses a Qt frame. Gives false when it raised.
bool Guarded(const std::function<void()>& Handler);

// The platform's form class. Concrete forms derive from TFormWindow or TFormDialog.
class TForm : public TComponent {
public:
    TNotifyEvent OnShow;

    // Outer frame in screen coordinates; each setter moves or resizes the window at once.
    int Top() const;
    int Left() const;
    int Width() const;
    int Height() const;
    void SetTop(int Value);
    void SetLeft(int Value);
    void SetWidth(int Value);
    void SetHeight(int Value);
    uint8_t WindowState() const;
    void SetWindowState(uint8_t Value); // anything but 1 or 2 gives a normal window

    QWidget* Widget() const { return FWidget; }

protected:
    TForm(QWidget* Self, TComponent* AOwner) : TComponent(AOwner), FWidget(Self) {}
    void DoShow(); // runs OnShow, guarded
    // Called when the window is exposed, moved, resized or changes its state, or the window
    // system tells of a new frame: bounds set before the window was on the screen are put right
    // once its frame is known.
    void FrameMayHaveChanged();

private:
    friend class TFrameEvents;
    // The window as the window system shows it at this moment: its outer frame and the
    // margins of the frame around its client area, both in the window system's own pixels,
    // and how they map onto the device-independent ones of the window's screen. None where
    // the window system cannot be asked.
    struct TShown {
        TBounds Outer;
        QMargins Margins;
        TScale Scale;
    };
    std::optional<TShown> Shown() const;
    void FrameKnown();
    static bool FramesKnownAtOnce();
    QMargins FrameMargins() const;
    TBounds Outer() const;
    void SetOuter(TBounds Outer);
    // One of the outer frame's four numbers changed, the others kept.
    void SetOuterEdge(int TBounds::*Edge, int Value);
    void PlacePending(const QMargins& M);
    QWidget* FWidget;
    // Outer bounds asked for before the window was on the screen in the normal state: the
    // frame's size is known only once the window manager has framed the window, and it may
    // change the frame with the state.
    std::optional<TBounds> FPendingOuter;
    // The frame's margins as they were when the pending bounds were last put to the window.
    std::optional<QMargins> FPlacedWith;
    mutable QMargins FKnownMargins;
};

// Has the window system's notices of frames reach the forms (once per application).
void WatchFrameEvents();

template <class QtBase> class TFormT : public QtBase, public TForm {
public:
    explicit TFormT(TComponent* AOwner) : QtBase(nullptr), TForm(this, AOwner) {}
    // The components go while the window still exists, so that they can read its placement.
    ~TFormT() override { DestroyComponents(); }

protected:
    // Before the window becomes visible; not on the window system's own re-shows (restore
    // from minimised), which are no new showing of the form.
    void showEvent(QShowEvent* Event) override {
        if (!Event->spontaneous())
            DoShow();
        QtBase::showEvent(Event);
        // The window's exposure tells when it is on the screen, framed or never to be.
        if (QWindow* W = this->windowHandle())
            W->installEventFilter(this);
        WatchFrameEvents();
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Expose && Watched == this->windowHandle())
            FrameMayHaveChanged();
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
    }
};

using TFormWindow = TFormT<QWidget>;

// A form shown modally: ShowModal gives mrOk when a button carrying it ended the dialog and
// mrCancel for every other way out (the close box among them).
class TFormDialog : public TFormT<QDialog> {
public:
    explicit TFormDialog(TComponent* AOwner);
    TModalResult ShowModal();
    // A click on Button runs Handler (guarded) and then, unless it raised, ends the dialog
    // with ModalResult; mrNone leaves the dialog open.
    void BindButton(QAbstractButton* Button, std::function<void()> Handler, TModalResult ModalResult);
    // Whether Esc ends the dialog with mrCancel (false: Esc does nothing).
    bool EscapeCancels = true;
    // Enter and Esc in Control act on the dialog, as in any other control: an editable combo
    // box keeps them for itself otherwise (while its list is not open).
    void PassDialogKeys(QWidget* Control);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void ShowBareTitle();
};

// A form's font: Family where it is installed, else a free face of about its widths, at a
// character height of PixelSize pixels.
QFont FormFont(const QString& Family, int PixelSize);

// Makes Box a box of one line: line breaks typed, pasted or dropped into it are dropped, so
// that what it holds can never split a line of the settings file.
void KeepSingleLine(QLineEdit* Box);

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

// The application object: the Qt application, its title, the message box and pumping, and
// the main window's life.
class TApplication {
public:
    TApplication(int& Argc, char** Argv);
    ~TApplication();
    void SetTitle(const std::string& Title);
    // Creates the main window; it is shown by Run and destroyed when Run ends.
    template <class F> F* CreateForm() {
        auto* Form = new F(nullptr);
        FMainForm.reset(Form);
        return Form;
    }
    // Shows the main window and handles messages until it is closed.
    int Run();

private:
    std::unique_ptr<QApplication> FApp;
    std::unique_ptr<TForm> FMainForm;
};

// Installs the Qt message box and message pumping behind ShowMessage and ProcessMessages. Once
// a termination was requested, messages go to standard error instead of a box.
void InstallQtMessageHandlers();

} // namespace vexo
