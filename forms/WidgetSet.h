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
#include "forms/Canvas.h"
#include "forms/Description.h"
#include "platform/ModalResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

    // The calls below have a default that does nothing (or tells of nothing), so that a widget
    // set grows into them kind by kind.
    // Whether the control holds the keyboard focus now.
    virtual bool Focused() const { return false; }
    virtual bool Visible() const { return true; }
    virtual void SetVisible(bool) {}
    // The tool tip; empty for none.
    virtual void SetHint(const std::string&) {}
    // The colour of the control's text; nothing: the toolkit's own (a warning is shown in red).
    virtual void SetTextColour(std::optional<TColour>) {}
    // Check boxes and toggle buttons: checked (down). Value() and SetValue() of a spin box are
    // its number, of a csDropDownList combo box its item index (-1: none).
    virtual bool Checked() const { return false; }
    virtual void SetChecked(bool) {}
    // Paint boxes: to be drawn again soon (TControl::Paint), once for any number of calls.
    virtual void Invalidate() {}
};

// What the mouse and the keyboard tell a paint box. Coordinates are the control's own pixels.
enum TShiftState : uint8_t { ssShift = 1, ssCtrl = 2, ssAlt = 4 };
using TShift = uint8_t;
enum class TMouseButton : uint8_t { None, Left, Right, Middle };
struct TMouseEvent {
    int X = 0, Y = 0;
    TMouseButton Button = TMouseButton::None; // the one pressed or released; None for a move
    bool LeftDown = false;                    // the left button is held (moves)
    TShift Shift = 0;
};
struct TWheelEvent {
    int X = 0, Y = 0;
    int Delta = 0; // 120 for each notch away from the user, negative towards them
    TShift Shift = 0;
};
enum class TKey : uint16_t {
    Other,
    Escape,
    Enter,
    Tab,
    Back,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
    Plus,
    Minus,
    Letter, // Letter: Char is the upper-case letter or the digit
};
struct TKeyEvent {
    TKey Key = TKey::Other;
    char Char = 0; // TKey::Letter: 'A'..'Z', '0'..'9'
    TShift Shift = 0;
};

// A timer on the window thread. Stopped as made.
class TTimerPeer {
public:
    virtual ~TTimerPeer() = default;
    // Calls OnTimer (given at its making) after IntervalMs, then every IntervalMs until Stop;
    // SingleShot: once. A Start while running starts the wait again.
    virtual void Start(int IntervalMs, bool SingleShot) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// A file chooser, as the toolkit's own common dialog shows it.
struct TFileDialog {
    std::string Caption;
    bool Save = false; // else Open: the file must exist
    // Name and pattern of each filter, as {"CSV files", "*.csv"}; the first one is chosen.
    std::vector<std::pair<std::string, std::string>> Filters;
    std::string DefaultSuffix; // added to a name typed without one, as "csv"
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

    // The calls below have a default that says it is not there, so that a widget set grows into
    // them one by one; each widget set that links the monitor has them all.
    // Call runs on the window thread, from its message loop, soon; Post may be called from any
    // thread, and the calls run in the order they were posted. Calls still waiting when the
    // application goes are dropped.
    virtual void Post(std::function<void()> Call);
    // OnTimer runs on the window thread each time the timer is due.
    virtual std::unique_ptr<TTimerPeer> CreateTimer(std::function<void()> OnTimer);
    // Asks for a file's name, modally over Owner; nothing when the person cancels.
    virtual std::optional<std::string> AskFile(TFormPeer* Owner, const TFileDialog& Dialog);
    // A white picture of Width x Height pixels, whose text is in Form's font.
    virtual std::unique_ptr<TImageCanvas> CreateImage(const TFormPeer& Form, int Width, int Height);
    virtual void SetClipboardText(const std::string& Text);
};

// The widget set linked into this program.
TWidgetSet& WidgetSet();

// The areas of the screens that windows may use (without panels and docks), for ShowableBounds
// (forms/Bounds.h); each widget set gives its own. None before the application is made.
std::vector<TBounds> ScreenAreas();

} // namespace vexo
