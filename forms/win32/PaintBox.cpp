/*
 * Puts a TControl into a child window of its own: it is painted through a back buffer, and mouse,
 * wheel and key messages reach it as events in 96-DPI units. A TPaintBoxWindow holds the state of
 * one such window; its pointer travels through CreateWindowExW into the window's user data at
 * WM_NCCREATE, PaintBoxProc finds it there for later messages, and WM_NCDESTROY deletes it. Keys
 * the control declines go back to the form's dialog keys. The free functions at the end serve the
 * surrounding form and message loop: telling paint boxes apart, steering the wheel to them and
 * keeping other drawing off them.
 */
#include "forms/win32/PaintBox.h"

#include "forms/win32/Dpi.h"
#include "forms/win32/GdiCanvas.h"
#include "forms/win32/Keys.h"
#include "forms/win32/Peers.h"
#include "forms/win32/Window.h"

#include <memory>
#include <windowsx.h>

namespace vexo::win32 {
namespace {

constexpr wchar_t ClassName[] = L"VexoPaintBox";

// A key message does not carry the modifiers, so they are asked for here; MouseShift can take
// Shift and Ctrl from the message.
TShift KeyShift() {
    TShift S = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        S |= ssShift;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        S |= ssCtrl;
    if (GetKeyState(VK_MENU) & 0x8000)
        S |= ssAlt;
    return S;
}

// The state of the buttons and keys a mouse message carries (Alt it does not).
TShift MouseShift(WPARAM WParam) {
    // Only the low word is looked at: in WM_MOUSEWHEEL the high word is the wheel's turn, so one
    // function serves clicks and wheel alike.
    TShift S = 0;
    if (GET_KEYSTATE_WPARAM(WParam) & MK_SHIFT)
        S |= ssShift;
    if (GET_KEYSTATE_WPARAM(WParam) & MK_CONTROL)
        S |= ssCtrl;
    if (GetKeyState(VK_MENU) & 0x8000)
        S |= ssAlt;
    return S;
}

TKeyEvent KeyOf(WPARAM Key) {
    TKeyEvent E;
    E.Shift = KeyShift();
    switch (Key) {
    case VK_ESCAPE:
        E.Key = TKey::Escape;
        break;
    case VK_RETURN:
        E.Key = TKey::Enter;
        break;
    case VK_TAB:
        E.Key = TKey::Tab;
        break;
    case VK_BACK:
        E.Key = TKey::Back;
        break;
    case VK_DELETE:
        E.Key = TKey::Delete;
        break;
    case VK_INSERT:
        E.Key = TKey::Insert;
        break;
    case VK_HOME:
        E.Key = TKey::Home;
        break;
    case VK_END:
        E.Key = TKey::End;
        break;
    case VK_PRIOR:
        E.Key = TKey::PageUp;
        break;
    case VK_NEXT:
        E.Key = TKey::PageDown;
        break;
    case VK_LEFT:
        E.Key = TKey::Left;
        break;
    case VK_RIGHT:
        E.Key = TKey::Right;
        break;
    case VK_UP:
        E.Key = TKey::Up;
        break;
    case VK_DOWN:
        E.Key = TKey::Down;
        break;
    case VK_ADD:
    case VK_OEM_PLUS: // the key of "=" and "+" beside Backspace
        E.Key = TKey::Plus;
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        E.Key = TKey::Minus;
        break;
    default:
        // These virtual keys are ASCII codes, so Char is the upper-case letter whether or not
        // Shift is held. Digits are reported as TKey::Letter too, told apart by Char.
        if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) {
            E.Key = TKey::Letter;
            E.Char = static_cast<char>(Key);
        } else if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) {
            E.Key = TKey::Letter;
            // The number pad's digits become those of the top row: VK_NUMPAD0 + 7 gives '7'.
            E.Char = static_cast<char>('0' + (Key - VK_NUMPAD0));
        }
        break;
    }
    return E;
}

class TPaintBoxWindow {
public:
    TPaintBoxWindow(TWin32Form& Form, TControl& Control) : FForm(Form), FControl(Control) {}
    ~TPaintBoxWindow() {
        // The canvas draws on FDc, so it goes before the device context does. The bitmap is
        // deleted last, since GDI does not delete one that is still selected.
        FCanvas.reset();
        if (FDc) {
            SelectObject(FDc, FOld);
            DeleteDC(FDc);
        }
        if (FBitmap)
            DeleteObject(FBitmap);
    }
    TPaintBoxWindow(const TPaintBoxWindow&) = delete;
    TPaintBoxWindow& operator=(const TPaintBoxWindow&) = delete;

    LRESULT Handle(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam);

private:
    void Paint(HWND W);
    TMouseEvent Mouse(WPARAM WParam, LPARAM LParam, TMouseButton Button) const {
        TMouseEvent E;
        // The signed macros matter: during a captured drag the pointer may be left of or above the
        // window, where the coordinates are negative.
        E.X = Units(GET_X_LPARAM(LParam));
        E.Y = Units(GET_Y_LPARAM(LParam));
        E.Button = Button;
        E.LeftDown = (GET_KEYSTATE_WPARAM(WParam) & MK_LBUTTON) != 0;
        E.Shift = MouseShift(WParam);
        return E;
    }
    // The form's pixels at its density as the control's own units.
    int Units(int Device) const { return Unscaled(Device, FForm.Dpi()); }
    void Pressed(HWND W, WPARAM WParam, LPARAM LParam, TMouseButton Button, bool Double);
    void Released(WPARAM WParam, LPARAM LParam, TMouseButton Button);

    // Neither the form nor the control is owned; both must outlive the window.
    TWin32Form& FForm;
    TControl& FControl;
    // The back buffer, made at the first paint and kept for later ones. FSize is the size of
    // FBitmap, which is not the window's while a resize waits for its paint.
    HDC FDc = nullptr;
    HBITMAP FBitmap = nullptr;
    // The bitmap FDc was created with, selected again before FDc is deleted.
    HGDIOBJ FOld = nullptr;
    SIZE FSize{0, 0};
    std::unique_ptr<TGdiCanvas> FCanvas;
    bool FTracking = false; // WM_MOUSELEAVE asked for
};

// The control draws itself whole into the back buffer, and only the invalid part is copied to the
// screen. BeginPaint and EndPaint frame it even if no buffer could be made; without them the
// region would stay invalid and WM_PAINT would come again and again.
void TPaintBoxWindow::Paint(HWND W) {
    PAINTSTRUCT Ps{};
    const HDC Screen = BeginPaint(W, &Ps);
    RECT Client{};
    GetClientRect(W, &Client);
    // At least one pixel each way: for a zero size CreateCompatibleBitmap returns a monochrome
    // bitmap.
    const SIZE Size{std::max<LONG>(1, Client.right), std::max<LONG>(1, Client.bottom)};
    if (!FDc) {
        FDc = CreateCompatibleDC(Screen);
        FOld = GetCurrentObject(FDc, OBJ_BITMAP);
    }
    if (FDc && (!FBitmap || Size.cx != FSize.cx || Size.cy != FSize.cy)) {
        // Made to match Screen, not FDc: a new memory context holds a monochrome bitmap, and one
        // matching it would be monochrome as well. The new bitmap is selected before the old one
        // is deleted; if it cannot be made, the old one and its size stay in use.
        if (HBITMAP New = CreateCompatibleBitmap(Screen, Size.cx, Size.cy)) {
            SelectObject(FDc, New);
            if (FBitmap)
                DeleteObject(FBitmap);
            FBitmap = New;
            FSize = Size;
        }
    }
    if (FDc && FBitmap) {
        if (!FCanvas)
            FCanvas = std::make_unique<TGdiCanvas>(FDc, FForm.Dpi(), FForm.Font());
        // The canvas outlives a paint, so the density and font are given anew in case the form has
        // moved to another screen.
        FCanvas->Begin(FForm.Dpi(), FForm.Font());
        // What the component leaves undrawn shows the form's face, not the last frame.
        const RECT All{0, 0, FSize.cx, FSize.cy};
        ::FillRect(FDc, &All, GetSysColorBrush(COLOR_BTNFACE));
        FControl.Paint(*FCanvas);
        // Drops the pen and any clipping the control left behind, so that they do not stay on FDc
        // after the paint.
        FCanvas->Begin(FForm.Dpi(), FForm.Font());
        const RECT& R = Ps.rcPaint;
        BitBlt(Screen, R.left, R.top, R.right - R.left, R.bottom - R.top, FDc, R.left, R.top, SRCCOPY);
    }
    EndPaint(W, &Ps);
}

void TPaintBoxWindow::Pressed(HWND W, WPARAM WParam, LPARAM LParam, TMouseButton Button, bool Double) {
    // A click gives the focus, as to any control that takes keys; the buttons stay with the box
    // while held, also when the pointer leaves it (a drag).
    if (GetFocus() != W)
        SetFocus(W);
    SetCapture(W);
    // SetFocus has sent its messages by now, so the control that lost the focus has dealt with
    // that before this one hears of the click.
    const TMouseEvent E = Mouse(WParam, LParam, Button);
    // Windows sends down, up, double click, up: DoubleClick stands in place of the second
    // MouseDown, and a MouseUp follows it too.
    if (Double)
        FControl.DoubleClick(E);
    else
        FControl.MouseDown(E);
}

void TPaintBoxWindow::Released(WPARAM WParam, LPARAM LParam, TMouseButton Button) {
    // The capture lasts until the last of the three buttons is up: with left and right held,
    // letting go of the right leaves MK_LBUTTON set. It ends before MouseUp is called, so a
    // handler that opens a window does not do so with the mouse still captured.
    if (!(GET_KEYSTATE_WPARAM(WParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture())
        ReleaseCapture();
    FControl.MouseUp(Mouse(WParam, LParam, Button));
}

LRESULT TPaintBoxWindow::Handle(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_ERASEBKGND:
        return 1; // the paint draws every pixel
    case WM_PAINT:
        Paint(W);
        return 0;
    case WM_LBUTTONDOWN:
        Pressed(W, WParam, LParam, TMouseButton::Left, false);
        return 0;
    case WM_LBUTTONDBLCLK:
        Pressed(W, WParam, LParam, TMouseButton::Left, true);
        return 0;
    case WM_RBUTTONDOWN:
    // CS_DBLCLKS turns the second of two quick presses into this message; taking it as a plain
    // press keeps that click from being lost.
    case WM_RBUTTONDBLCLK:
        Pressed(W, WParam, LParam, TMouseButton::Right, false);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        Pressed(W, WParam, LParam, TMouseButton::Middle, false);
        return 0;
    case WM_LBUTTONUP:
        Released(WParam, LParam, TMouseButton::Left);
        return 0;
    case WM_RBUTTONUP:
        Released(WParam, LParam, TMouseButton::Right);
        return 0;
    case WM_MBUTTONUP:
        Released(WParam, LParam, TMouseButton::Middle);
        return 0;
    case WM_MOUSEMOVE:
        // One request brings one WM_MOUSELEAVE and then lapses, so it is made on the first move
        // after each leaving. If it fails the flag stays false and the next move tries again.
        if (!FTracking) {
            TRACKMOUSEEVENT Track{sizeof Track, TME_LEAVE, W, 0};
            FTracking = TrackMouseEvent(&Track) != FALSE;
        }
        FControl.MouseMove(Mouse(WParam, LParam, TMouseButton::None));
        return 0;
    case WM_MOUSELEAVE:
        FTracking = false;
        FControl.MouseLeave();
        return 0;
    case WM_MOUSEWHEEL: {
        POINT P{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)}; // of the screen
        ScreenToClient(W, &P);
        TWheelEvent E;
        E.X = Units(P.x);
        E.Y = Units(P.y);
        // The turn as Windows gives it: 120 for a notch away from the user, negative towards the
        // user, smaller steps from finer wheels.
        E.Delta = GET_WHEEL_DELTA_WPARAM(WParam);
        E.Shift = MouseShift(WParam);
        FControl.Wheel(E);
        return 0;
    }
    case WM_GETDLGCODE: {
        // Every key but Tab comes here first (the form's dialog keys have what the control
        // does not take); Tab moves along the tab order, as from any other control.
        LRESULT Code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        // Null when the question is about no particular key. For Tab the reply lacks both
        // DLGC_WANTMESSAGE and DLGC_WANTTAB, so FocusWants is false and the form moves the focus.
        const auto* Key = reinterpret_cast<const MSG*>(LParam);
        if (Key && Key->message == WM_KEYDOWN && Key->wParam != VK_TAB)
            Code |= DLGC_WANTMESSAGE;
        return Code;
    }
    case WM_KEYDOWN: {
        if (FControl.KeyDown(KeyOf(WParam)))
            return 0;
        const MSG Key{W, Msg, WParam, LParam, 0, {0, 0}};
        // HandleDialogKey, not HandleFormKey, which would ask this box again and get the same
        // claim. So an Esc that the control declines still reaches the form's Escape. The time and
        // position in Key are zero because the handler reads neither.
        if (TWindowHost* Host = HostOf(GetAncestor(W, GA_ROOT)); Host && HandleDialogKey(Key, Host->Keys()))
            return 0;
        break;
    }
    case WM_CHAR:
        return 0; // the keys were had at WM_KEYDOWN
    case WM_CAPTURECHANGED:
        return 0;
    default:
        break;
    }
    return DefWindowProcW(W, Msg, WParam, LParam);
}

LRESULT CALLBACK PaintBoxProc(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE) {
        const auto* Create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        SetWindowLongPtrW(W, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
        return DefWindowProcW(W, Msg, WParam, LParam);
    }
    auto* Box = reinterpret_cast<TPaintBoxWindow*>(GetWindowLongPtrW(W, GWLP_USERDATA));
    if (Msg == WM_NCDESTROY) {
        // Cleared before the deletion, so that a message arriving afterwards finds no box and goes
        // to DefWindowProcW.
        SetWindowLongPtrW(W, GWLP_USERDATA, 0);
        delete Box;
        return DefWindowProcW(W, Msg, WParam, LParam);
    }
    return Box ? Box->Handle(W, Msg, WParam, LParam) : DefWindowProcW(W, Msg, WParam, LParam);
}

ATOM PaintBoxClass() {
    // Registered once, at the first call. A failure is kept as 0 and not tried again.
    static const ATOM Class = [] {
        WNDCLASSEXW C{};
        C.cbSize = sizeof C;
        // Double clicks as messages of their own; no background brush: WM_PAINT draws it all.
        C.style = CS_DBLCLKS;
        C.lpfnWndProc = PaintBoxProc;
        C.hInstance = GetModuleHandleW(nullptr);
        C.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        C.lpszClassName = ClassName;
        return RegisterClassExW(&C);
    }();
    return Class;
}

} // namespace

HWND CreatePaintBox(TWin32Form& Form, TControl& Control, DWORD Style) {
    PaintBoxClass();
    auto Box = std::make_unique<TPaintBoxWindow>(Form, Control);
    const HWND W = CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0,
                                   Form.Handle(), nullptr, GetModuleHandleW(nullptr), Box.get());
    if (W)
        Box.release(); // the window's now: WM_NCDESTROY deletes it
    return W;
}

bool IsPaintBox(HWND Window) {
    // The atom is tested for zero first: GetClassLongPtrW also returns 0 when it fails, which
    // would otherwise equal a failed registration.
    return Window && PaintBoxClass() && GetClassLongPtrW(Window, GCW_ATOM) == PaintBoxClass();
}

// Windows may send the wheel to the focused window; this retargets the message to the box under
// the pointer, so it has to run before the message is dispatched. The position is in screen
// coordinates and stays right for the new window.
void RouteWheelToPaintBox(MSG& Msg) {
    if (Msg.message != WM_MOUSEWHEEL)
        return;
    const POINT At{GET_X_LPARAM(Msg.lParam), GET_Y_LPARAM(Msg.lParam)};
    const HWND Under = WindowFromPoint(At);
    // Not into a window that a modal dialog has disabled, nor into another thread's.
    if (Under != Msg.hwnd && IsPaintBox(Under) && IsWindowEnabled(GetAncestor(Under, GA_ROOT)) &&
        GetWindowThreadProcessId(Under, nullptr) == GetCurrentThreadId())
        Msg.hwnd = Under;
}

void ExcludePaintBoxes(HWND Form, HDC Dc) {
    for (HWND W = GetWindow(Form, GW_CHILD); W; W = GetWindow(W, GW_HWNDNEXT)) {
        if (!IsPaintBox(W) || !IsWindowVisible(W))
            continue;
        RECT R{};
        GetWindowRect(W, &R);
        // The rectangle is passed as its two corner points, from the screen (null) to the form's
        // client area, the coordinates Dc is expected to use.
        MapWindowPoints(nullptr, Form, reinterpret_cast<POINT*>(&R), 2);
        ExcludeClipRect(Dc, R.left, R.top, R.right, R.bottom);
    }
}

void TWin32Control::Invalidate() {
    // No erase is asked for, as the paint fills the whole buffer anyway. For other kinds of
    // control this does nothing.
    if (FDescription.Kind == ckPaintBox)
        InvalidateRect(Main(), nullptr, FALSE);
}

} // namespace vexo::win32
