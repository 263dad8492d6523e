#pragma once
// The seam between the component classes (forms/Controls.h) and a toolkit. A widget set is the
// few calls a toolkit must answer to show the forms: make a window and the controls of a form
// description, get and set their few properties, run the message loop. Everything else (which
// handler runs when, modal results, guarding handlers, anchors, the placement rules) is the
// components', written once for every toolkit.
//
// One widget set is linked into a program: forms/qt/ on Linux, forms/win32/ on Windows; each
// defines WidgetSet(). Its peers call back into their component when the user acts
// (TControl::Clicked, TControl::Changed, TForm::Showing, TForm::ClientResized), so that every
// event fires from one place. A peer never raises: what its toolkit refuses it leaves undone.
//
// Coordinates: a form's outer frame in screen pixels (device-independent where the toolkit
// scales), a control's box in pixels of its form's client area. Texts are UTF-8.
#include "forms/Bounds.h"
#include "forms/Description.h"
#include "platform/ModalResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexo {

class TForm;
class TControl;

enum TWindowState : uint8_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A form's window.
class TFormPeer {
public:
    virtual ~TFormPeer() = default;
    // The outer frame (title bar and borders included) of the window in its normal state; while
    // the window is not on the screen yet, the one asked for last.
    virtual TBounds Outer() const = 0;
    // Moves and sizes the outer frame; while maximised or minimised the bounds are the ones the
    // window takes when it is made normal again.
    virtual void SetOuter(TBounds Outer) = 0;
    virtual TWindowState WindowState() const = 0;
    virtual void SetWindowState(TWindowState State) = 0; // anything else gives wsNormal
    // The smallest size the window system lets the window's client area take: its controls' room.
    virtual TSize SmallestSize() const = 0;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& Caption) = 0;
    // Shows the window (not modally) and returns.
    virtual void Show() = 0;
    // bsDialog forms only: shows the window centred on the screen, owned by the window it is
    // opened from, and returns once it has ended: with the result EndModal gave, else mrCancel
    // (the close box, Esc where a Cancel button is, Alt+F4, a termination request).
    virtual TModalResult ShowModal() = 0;
    virtual void EndModal(TModalResult Result) = 0;
    // Closes the window as its close box would.
    virtual void Close() = 0;
};

// A control on a form. One interface for every kind; a call that means nothing to a kind (the
// items of an edit box) does nothing there.
class TControlPeer {
public:
    virtual ~TControlPeer() = default;
    // The caption of a label, button or radio group; the text of an edit or combo box.
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& Text) = 0;
    // A slider's position; the index of a radio group's checked item (-1: none). SetValue out of
    // range: a slider takes the nearest end, a radio group keeps its item.
    virtual int Value() const = 0;
    virtual void SetValue(int Value) = 0;
    // A radio group's items (their number is the description's; the texts are replaced in
    // place, the checked item stays); a combo box's list (replaced whole, its text cleared).
    virtual void SetItems(const std::vector<std::string>& Items) = 0;
    virtual void SetItemText(int Index, const std::string& Text) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool On) = 0;
    virtual void SetFocus() = 0;
    // The control's box in its form's client area.
    virtual TBounds Bounds() const = 0;
    virtual void SetBounds(TBounds Bounds) = 0;
};

// The application: the toolkit's own application object, the message box and message pumping
// behind platform/Messages.h, and termination requests (SIGTERM, SIGINT, SIGHUP on Linux; the
// session's end on Windows), which close an open dialog or message box as its close box would
// and then the main window, so that its placement is stored as on any other close.
class TApplicationPeer {
public:
    virtual ~TApplicationPeer() = default;
    // The application title: the message boxes' title, what the task bar shows.
    virtual void SetTitle(const std::string& Title) = 0;
    // The name the desktop knows the program by: its desktop entry and its icon.
    virtual void SetProgramName(const std::string& Name) = 0;
    // Shows Main and handles messages until it is closed; gives the exit code.
    virtual int Run(TForm& Main) = 0;
    // After Run, once Main has been destroyed with its components (which may still have shown
    // message boxes).
    virtual void MainFormGone() = 0;
};

class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;
    // Builds the window of a form from its description, without its controls.
    virtual std::unique_ptr<TFormPeer> CreateFormPeer(TForm& Form, const TFormDescription& Description) = 0;
    // Builds one control of Form from its description, in the order of the description; the
    // form's font, tab order and other cross-control facts are the widget set's to apply in
    // FormCreated.
    virtual std::unique_ptr<TControlPeer> CreateControlPeer(TControl& Control, TFormPeer& Form,
                                                            const TControlDescription& Description) = 0;
    // Every control of the description has its peer now.
    virtual void FormCreated(TFormPeer& Form, const TFormDescription& Description) = 0;
    // One per process, made before the first form.
    virtual std::unique_ptr<TApplicationPeer> CreateApplication(int& Argc, char** Argv) = 0;
};

// The widget set linked into this program.
TWidgetSet& WidgetSet();

// The areas of the screens that windows may use (without panels and docks), for ShowableBounds
// (forms/Bounds.h); each widget set gives its own. None before the application is made.
std::vector<TBounds> ScreenAreas();

} // namespace vexo
