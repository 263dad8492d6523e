#pragma once
// The top-level window of a form and its message loop: one window class for every form, its
// window procedure handing what the form needs to know to the form's host, a font made by
// name at the window's density, and the loop that gives the dialog keys to the form first.
#include "forms/win32/Keys.h"

#include <optional>
#include <string>
#include <windows.h>

namespace vexo::win32 {

// What a form's window tells the form; every call runs on the GUI thread, inside the window
// procedure.
class TWindowHost {
public:
    virtual ~TWindowHost() = default;
    // The close box, Alt+F4, the task bar's close, WM_CLOSE from anyone.
    virtual void CloseRequested() = 0;
    // WM_ENDSESSION with the session ending: when this returns, the system may end the
    // program at any time.
    virtual void SessionEnding() = 0;
    // A control of the form sent a notification (WM_COMMAND, or a slider its WM_HSCROLL).
    virtual void Notified(HWND Control, UINT Code) = 0;
    virtual void Scrolled(HWND Control, UINT Code) = 0;
    // The client area has a new size, or the window a new density (its controls and font
    // are to follow).
    virtual void Resized() = 0;
    virtual void DpiChanged() = 0;
    // What the keys of the form do (Enter, Esc); read at each key.
    virtual TFormKeys Keys() = 0;
    // A control's WM_NOTIFY: the answer to it, or nothing for the window system's own.
    virtual std::optional<LRESULT> ControlNotified(const NMHDR&) { return std::nullopt; }
    // The colour of a control's text; nothing: the system's.
    virtual std::optional<COLORREF> TextColourOf(HWND) { return std::nullopt; }
};

struct TWindowStyle {
    DWORD Style, ExStyle;
};
// A sizeable main window, and a fixed dialog frame with a close box and no other buttons.
TWindowStyle MainWindowStyle();
TWindowStyle DialogStyle();

// A hidden top-level window of the forms' class, for Host, owned by Owner (may be none).
HWND CreateFormWindow(TWindowHost& Host, const TWindowStyle& Style, HWND Owner, const std::string& Caption);
TWindowHost* HostOf(HWND Form);

// The face by name at a character height of PixelHeight pixels at 96 dots per inch, scaled
// to Dpi. The caller deletes it (DeleteObject).
HFONT CreateFormFont(const std::string& Face, int PixelHeight, UINT Dpi);

// Handles one message (waiting for one when Wait): the dialog keys of the form it is for
// go to the form first. False once WM_QUIT came; the quit is posted again for the loop
// further out, as a nested loop must.
bool PumpMessage(bool Wait);

} // namespace vexo::win32
