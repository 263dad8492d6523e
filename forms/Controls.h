#pragma once
// The component classes of the forms: a form built from its description (forms/Description.h),
// the controls on it, modal dialogs with modal results, and the application object. Free of any
// toolkit: each component holds a peer of the widget set linked into the program
// (forms/WidgetSet.h) and asks it for what only the toolkit knows. The events (OnClick,
// OnChange, OnShow) fire from here, each guarded: an error a handler raises is shown in a
// message box with the application title and goes no further, so that no exception crosses a
// toolkit's frame.
//
// A concrete form derives from TForm (a window) or TFormDialog (shown modally), passes its
// description to the base and takes its controls by name:
//     Button1 = Control<TButton>("Button1");
// The controls are components owned by the form and go with it, before its window.
#include "forms/Description.h"
#include "forms/WidgetSet.h"
#include "platform/Component.h"
#include "platform/ModalResult.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexo {

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Runs Handler; an error it raises is shown in a message box and goes no further. Gives false
// when it raised.
bool Guarded(const std::function<void()>& Handler);

class TForm;

class TControl : public TComponent {
public:
    TControl(TForm& Form, const TControlDescription& Description);
    ~TControl() override;

    TControlKind Kind() const { return FKind; }
    TForm& Form() const { return FForm; }
    bool Enabled() const;
    void SetEnabled(bool On);
    void SetFocus();
    // The box in the form's client area.
    TBounds Bounds() const;
    void SetBounds(TBounds B);
    bool Focused() const;
    bool Visible() const;
    void SetVisible(bool On);
    void SetHint(const std::string& Hint);
    // Nothing: the toolkit's own colour.
    void SetTextColour(std::optional<TColour> Colour);

    // For the widget set: the user clicked the control; its value changed (or a drag of its
    // thumb ended, also where the thumb came back to where it was); an edit box's text was
    // entered (Enter, or the focus left it).
    virtual void Clicked() {}
    virtual void Changed() {}
    virtual void EditingDone() {}
    // Paint boxes: the widget set asks for the drawing and hands on the mouse and the keys.
    // KeyDown gives whether the key was taken (else the form's own keys have it).
    virtual void Paint(TCanvas&) {}
    virtual void MouseDown(const TMouseEvent&) {}
    virtual void MouseMove(const TMouseEvent&) {}
    virtual void MouseUp(const TMouseEvent&) {}
    virtual void DoubleClick(const TMouseEvent&) {}
    virtual void MouseLeave() {}
    virtual void Wheel(const TWheelEvent&) {}
    virtual bool KeyDown(const TKeyEvent&) { return false; }
    TControlPeer& Peer() const { return *FPeer; }

private:
    friend class TForm;
    TForm& FForm;
    TControlKind FKind;
    TAnchors FAnchors;
    // Client width and height minus the control's right and bottom edge, as described.
    int FRightMargin = 0, FBottomMargin = 0;
    std::unique_ptr<TControlPeer> FPeer;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckLabel;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
};

class TButton : public TControl {
public:
    TButton(TForm& Form, const TControlDescription& Description);
    static constexpr TControlKind ClassKind = ckButton;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
    // Runs OnClick (guarded); then, unless it raised, ends a modal form with ModalResult
    // (mrNone: the form stays open). A toggle button is down or up by then.
    TNotifyEvent OnClick;
    TModalResult ModalResult;
    void Clicked() override;
    // Toggle buttons: down. SetDown does not click.
    bool Down() const;
    void SetDown(bool Down);
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckEdit;
    // One line: line breaks typed, pasted, dropped or set are dropped, so that what the box
    // holds can never split a line of the settings file.
    std::string Text() const;
    void SetText(const std::string& Text);
    // The text was entered: Enter pressed in the box, or the focus left it. Guarded.
    TNotifyEvent OnEditingDone;
    void EditingDone() override;
};

class TTrackBar : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckTrackBar;
    int Position() const;
    void SetPosition(int Value);
    TNotifyEvent OnChange; // guarded
    void Changed() override;
};

class TRadioGroup : public TControl {
public:
    TRadioGroup(TForm& Form, const TControlDescription& Description);
    static constexpr TControlKind ClassKind = ckRadioGroup;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& ItemText(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    // Replaces the text in place: the checked item stays.
    void SetItemText(int Index, const std::string& Text);
    int ItemIndex() const; // -1: none checked
    // Checks the item; an index that names none leaves the group as it is.
    void SetItemIndex(int Index);

private:
    std::vector<std::string> FItems;
};

class TComboBox : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckComboBox;
    // The text in its edit field: one line, as in TEdit.
    std::string Text() const;
    void SetText(const std::string& Text);
    // Replaces the list; the edit field is cleared.
    void SetItems(const std::vector<std::string>& Items);
    // csDropDownList: the chosen item, -1 for none; an index that names none gives none.
    int ItemIndex() const;
    void SetItemIndex(int Index);
    // The chosen item changed, by the person or by SetItemIndex. Guarded.
    TNotifyEvent OnChange;
    void Changed() override;
};

class TCheckBox : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckCheckBox;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
    bool Checked() const;
    void SetChecked(bool On);
    // Checked changed, by the person or by SetChecked. Guarded.
    TNotifyEvent OnChange;
    void Changed() override;
};

// A number from Min to Max. What is typed counts once it is whole: Enter, or the focus leaving
// the box, gives the number (held to Min..Max); the arrows, the Page keys and the wheel step at
// once. So 250 typed over 900 is one change, never 2 and 25 on the way.
class TSpinBox : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckSpinBox;
    int Value() const;
    void SetValue(int Value); // held to Min..Max
    // The number changed, by the person or by SetValue. Guarded.
    TNotifyEvent OnChange;
    void Changed() override;
};

class TGroupBox : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckGroupBox;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
};

using TPaintEvent = std::function<void(TCanvas& Canvas)>;
using TMouseHandler = std::function<void(const TMouseEvent&)>;

// A control drawn by its owner. Each handler runs guarded; one that is not set does nothing.
class TPaintBox : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckPaintBox;
    // To be drawn again soon: OnPaint runs once for any number of calls before it.
    void Invalidate();
    int Width() const { return Bounds().Width; }
    int Height() const { return Bounds().Height; }
    TPaintEvent OnPaint;
    TMouseHandler OnMouseDown, OnMouseMove, OnMouseUp, OnDoubleClick;
    std::function<void()> OnMouseLeave;
    std::function<void(const TWheelEvent&)> OnWheel;
    // Gives whether the key was taken.
    std::function<bool(const TKeyEvent&)> OnKeyDown;

    void Paint(TCanvas& Canvas) override;
    void MouseDown(const TMouseEvent& E) override;
    void MouseMove(const TMouseEvent& E) override;
    void MouseUp(const TMouseEvent& E) override;
    void DoubleClick(const TMouseEvent& E) override;
    void MouseLeave() override;
    void Wheel(const TWheelEvent& E) override;
    bool KeyDown(const TKeyEvent& E) override;
};

// A timer of the window thread, owned as a component. OnTimer runs guarded.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    std::function<void()> OnTimer;
    // After IntervalMs, then every IntervalMs (SingleShot: once); again from now when active.
    void Start(int IntervalMs, bool SingleShot = false);
    void Stop();
    bool Active() const;

private:
    std::unique_ptr<TTimerPeer> FPeer;
};

class TBevel : public TControl {
public:
    using TControl::TControl;
    static constexpr TControlKind ClassKind = ckBevel;
};

class TForm : public TComponent {
public:
    // Builds the window and every control of Description (Name is the description's).
    TForm(TComponent* AOwner, const TFormDescription& Description);
    // The controls go while the window still exists, so that the components can read its
    // placement as they go.
    ~TForm() override;

    TNotifyEvent OnShow; // each showing of the form, before it becomes visible; guarded

    // The outer frame in screen coordinates; each setter moves or resizes the window at once.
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
    // The smallest client area the window system gives the window.
    TSize SmallestSize() const;
    std::string Caption() const;
    void SetCaption(const std::string& Caption);
    void Show();
    void Close();

    // The control of that name and kind; a std::logic_error where the description has none.
    template <class T> T* Control(const std::string& ControlName) const {
        T* C = dynamic_cast<T*>(FindControl(ControlName));
        if (!C || C->Kind() != T::ClassKind)
            throw std::logic_error(Name + " has no control " + ControlName + " of that kind");
        return C;
    }
    TControl* FindControl(const std::string& ControlName) const;
    const std::vector<TControl*>& Controls() const { return FControls; }

    // For the widget set: the form is being shown (not on the window system's own re-shows,
    // such as a restore from minimised); its client area has a new size.
    void Showing();
    void ClientResized(int ClientWidth, int ClientHeight);
    TFormPeer& Peer() const { return *FPeer; }

protected:
    // For forms whose window a widget set's own header makes (the monitor's): no description;
    // AttachPeer before anything else is asked of the form.
    explicit TForm(TComponent* AOwner);
    void AttachPeer(std::unique_ptr<TFormPeer> Peer);

private:
    friend class TControl;
    void SetOuterEdge(int TBounds::*Edge, int Value);
    std::unique_ptr<TFormPeer> FPeer;
    std::vector<TControl*> FControls; // owned as components
};

// A form shown modally. Its description's BorderStyle is bsDialog.
class TFormDialog : public TForm {
public:
    TFormDialog(TComponent* AOwner, const TFormDescription& Description);
    // mrOk when a button carrying it ended the dialog, mrCancel for every other way out.
    TModalResult ShowModal();
    void EndModal(TModalResult Result);
};

// Call runs on the window thread from its message loop; callable from any thread (WidgetSet.h).
void QueueOnWindowThread(std::function<void()> Call);
// Asks for a file's name over Owner (none: over no window); nothing when cancelled.
std::optional<std::string> AskFile(const TForm* Owner, const TFileDialog& Dialog);
// A white picture whose text is in Form's font.
std::unique_ptr<TImageCanvas> CreateImage(const TForm& Form, int Width, int Height);
void SetClipboardText(const std::string& Text);

// The application object: its title, the main window's life, the message loop.
class TApplication {
public:
    TApplication(int& Argc, char** Argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    void SetTitle(const std::string& Title);
    void SetProgramName(const std::string& Name);
    // Creates the main window; it is shown by Run and destroyed when Run ends.
    template <class F> F* CreateForm() {
        auto* Form = new F(nullptr);
        FMainForm.reset(Form);
        return Form;
    }
    // Shows the main window and handles messages until it is closed.
    int Run();

private:
    std::unique_ptr<TApplicationPeer> FPeer;
    std::unique_ptr<TForm> FMainForm;
};

} // namespace vexo
