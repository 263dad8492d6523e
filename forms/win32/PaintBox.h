#pragma once
// The paint box: a child window drawn by its component through the GDI canvas, into a buffer
// that is put on the screen whole (no flicker), with the mouse, the wheel and the keys handed to
// the component in its own units.
#include <windows.h>

namespace vexo {
class TControl;
}

namespace vexo::win32 {

class TWin32Form;

// A paint box window on Form for Control, with Style (WS_TABSTOP, WS_GROUP) besides its own;
// its state goes with the window.
HWND CreatePaintBox(TWin32Form& Form, TControl& Control, DWORD Style);
bool IsPaintBox(HWND Window);

// The wheel goes to the window with the focus; a paint box under the pointer takes it instead,
// as Windows 10 gives it to the window under the pointer and Qt to the widget there.
void RouteWheelToPaintBox(MSG& Msg);
// Keeps the form's background (WM_ERASEBKGND on Dc) off its paint boxes, which draw all of
// their area themselves: else each resize of the form would show them blank for a moment.
void ExcludePaintBoxes(HWND Form, HDC Dc);

} // namespace vexo::win32
