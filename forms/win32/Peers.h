#pragma once
// The Win32 widget set: the peers of forms/WidgetSet.h over USER32 windows and the common
// controls. A form is a top-level window of the forms' class, its controls are child windows
// of it (a radio group a group box with its items beside it, so that the dialog keys walk
// them as one group), laid out from the description's numbers for 96 dots per inch, scaled to
// the window's density.
#include "forms/Controls.h"
#include "forms/WidgetSet.h"
#include "forms/win32/Window.h"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace vexo::win32 {

class TWin32Control;

class TWin32Form final : public TFormPeer, public TWindowHost {
public:
    TWin32Form(TForm& Form, const TFormDescription& Description);
    ~TWin32Form() override;

    HWND Handle() const { return FHandle; }
    TForm& Component() const { return FForm; }
    UINT Dpi() const { return FDpi; }
    HFONT Font() const { return FFont; }
    bool Modal() const { return FModal; }
    void Add(TWin32Control& Control) { FControls.push_back(&Control); }
    void Remove(TWin32Control& Control);
    // Every control is there: the tab order, the font, the default button.
    void Created(const TFormDescription& Description);

    // TFormPeer
    TBounds Outer() const override;
    void SetOuter(TBounds Outer) override;
    TWindowState WindowState() const override;
    void SetWindowState(TWindowState State) override;
    TSize SmallestSize() const override;
    std::string Caption() const override;
    void SetCaption(const std::string& Caption) override;
    void Show() override;
    TModalResult ShowModal() override;
    void EndModal(TModalResult Result) override;
    void Close() override;

    // TWindowHost
    void CloseRequested() override;
    void SessionEnding() override;
    void Notified(HWND Control, UINT Code) override;
    void Scrolled(HWND Control, UINT Code) override;
    void Resized() override;
    void DpiChanged() override;
    TFormKeys Keys() override;
    std::optional<LRESULT> ControlNotified(const NMHDR& Header) override;
    std::optional<COLORREF> TextColourOf(HWND Control) override;
    std::optional<SIZE> SmallestFrame() override;

    // The form's one tool tip control, made at its first hint.
    HWND ToolTip();

private:
    TWin32Control* ControlOf(HWND Window) const;
    void FocusFirst();
    void ClientResized();
    TForm& FForm;
    HWND FHandle = nullptr;
    TBorderStyle FBorder;
    std::string FFontName;
    int FFontHeight;
    int FClientWidth, FClientHeight;       // at 96 dots per inch
    int FMinClientWidth, FMinClientHeight; // the description's smallest; 0: none
    UINT FDpi = 96;
    HFONT FFont = nullptr;
    HWND FToolTip = nullptr;
    std::vector<TWin32Control*> FControls; // in the order of the description
    bool FCreated = false;
    bool FShown = false;                   // the form was shown once: the window has a state
    TWindowState FPendingState = wsNormal; // the state asked for before that
    bool FModal = false;
    bool FEnded = false;
    TModalResult FResult = mrCancel;
};

class TWin32Control final : public TControlPeer {
public:
    TWin32Control(TControl& Control, TWin32Form& Form, const TControlDescription& Description);
    ~TWin32Control() override;

    // The windows of the control: one, or a group box and its items.
    const std::vector<HWND>& Windows() const { return FWindows; }
    HWND Main() const { return FWindows.front(); }
    const TControlDescription& Description() const { return FDescription; }
    // Lays the control out at its form's density, in its font.
    void Place();
    void Notified(HWND Window, UINT Code);
    void Scrolled(UINT Code);
    // The window Tab or a click first gives the focus to.
    HWND FocusWindow() const;
    // Enter in the control: a box takes what was typed.
    void Entered();
    std::optional<LRESULT> ControlNotified(const NMHDR& Header);
    std::optional<COLORREF> TextColour() const { return FTextColour; }
    // Spin boxes: Steps of LineSize up (down when negative) from the number shown.
    void Stepped(int Steps);

    // TControlPeer
    std::string Text() const override;
    void SetText(const std::string& Text) override;
    int Value() const override;
    void SetValue(int Value) override;
    void SetItems(const std::vector<std::string>& Items) override;
    void SetItemText(int Index, const std::string& Text) override;
    bool Enabled() const override;
    void SetEnabled(bool On) override;
    void SetFocus() override;
    TBounds Bounds() const override;
    void SetBounds(TBounds Bounds) override;
    bool Focused() const override;
    bool Visible() const override;
    void SetVisible(bool On) override;
    void SetHint(const std::string& Hint) override;
    void SetTextColour(std::optional<TColour> Colour) override;
    bool Checked() const override;
    void SetChecked(bool On) override;
    void Invalidate() override; // PaintBox.cpp

private:
    void UpdateTabStop();
    // Check boxes and toggle buttons.
    bool Checkable() const;
    // Spin boxes: the number typed, once whole, or else the one held, shown again with the
    // suffix; a change when it differs from the one held.
    void CommitNumber();
    void ShowNumber(int Number);
    void TakeNumber(int Number);
    // Drop-down lists: the item chosen, told once it is chosen (not while the list is open).
    void ChoiceMade();
    TControl& FControl;
    TWin32Form& FForm;
    TControlDescription FDescription; // the box at 96 dots per inch is kept in Left .. Height
    std::vector<HWND> FWindows;
    int FLastPosition = 0;  // sliders: the position last told to the component
    bool FDragging = false; // sliders: the thumb is being dragged
    // Spin boxes: the number held; drop-down lists: the item last told.
    int FNumber = 0;
    std::optional<COLORREF> FTextColour;
    std::string FHint;
};

// The application's state that more than one window shares.
struct TWin32App {
    std::string Title = "";
    HWND Main = nullptr;
    TForm* MainForm = nullptr;
    std::vector<TWin32Form*> Modal; // the dialogs shown modally, innermost last
    bool CloseMainAfterModal = false;
    bool Terminating = false;
    bool MainClosed = false;
};
TWin32App& App();
// Ends every open dialog as its close box would, stores what the main window's components
// store as it goes, and ends the program: what the end of the session asks for.
[[noreturn]] void EndForSession();

} // namespace vexo::win32
