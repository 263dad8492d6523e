#pragma once
// The dialog keys of a form, as the dialog manager gives them to a dialog: Tab and Shift+Tab
// move along the tab order, the arrow keys inside a radio group (one Tab stop, on its checked
// item), Enter presses the focused push button or else the form's default one, Esc does what
// the form says, Alt with a caption's access key presses its button or picks its item.
// Written out here rather than left to IsDialogMessage, which does part of this only for
// windows of the dialog class and leaves the rest to DefDlgProc.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace vexo::win32 {

// A key that clicks its button wherever the focus is in the form.
struct TShortCut {
    UINT Key = 0; // the virtual key: 'A'..'Z', '0'..'9'
    bool Ctrl = false, Shift = false, Alt = false;
    HWND Button = nullptr;
};
// "Ctrl+O", "Ctrl+Shift+S", "Alt+1": modifiers joined by "+" before one letter or digit (in
// any case); nothing for anything else.
std::optional<TShortCut> ParseShortCut(const std::string& Text, HWND Button);

struct TFormKeys {
    HWND Form = nullptr;
    HWND DefaultButton = nullptr; // pressed by Enter when the focus is on no push button
    std::function<void()> Escape; // none: Esc does nothing
    // Enter in the focused window (given), before the buttons have it: a box takes its text.
    std::function<void(HWND)> Entered;
    std::vector<TShortCut> ShortCuts;
    // Labels whose access key puts the focus in another window: the label, the window.
    std::vector<std::pair<HWND, HWND>> FocusLabels;
};

// Handles Msg when it is one of the keys above for a control of Keys.Form (or the form
// itself); true when it was handled and must not be dispatched. A key the focused control asks
// for (WM_GETDLGCODE, as the dialog manager asks it) is the control's first.
bool HandleFormKey(const MSG& Msg, const TFormKeys& Keys);
// The same without asking the focused control: for a control that had the key and left it.
bool HandleDialogKey(const MSG& Msg, const TFormKeys& Keys);

bool IsPushButton(HWND Window);
bool IsRadioButton(HWND Window);
bool IsCheckBox(HWND Window); // toggle buttons (push-like check boxes) too
// Gives Control the focus as a key does: an edit box's text is selected.
void FocusControl(HWND Control);

} // namespace vexo::win32
