#include "forms/win32/Window.h"

#include "forms/win32/PaintBox.h"
#include "forms/win32/Text.h"

#include <commctrl.h>

namespace vexo::win32 {
namespace {

constexpr wchar_t ClassName[] = L"VexoTestForm";
// WM_DPICHANGED, which the headers give only for Windows 7 and later with WINVER raised.
constexpr UINT DpiChangedMessage = 0x02E0;

LRESULT CALLBACK FormProc(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE) {
        const auto* Create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        SetWindowLongPtrW(W, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
        return DefWindowProcW(W, Msg, WParam, LParam);
    }
    auto* Host = reinterpret_cast<TWindowHost*>(GetWindowLongPtrW(W, GWLP_USERDATA));
    if (!Host)
        return DefWindowProcW(W, Msg, WParam, LParam);
    switch (Msg) {
    case WM_CLOSE:
        Host->CloseRequested();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE; // nothing of the tool's is worth keeping a session for
    case WM_ENDSESSION:
        if (WParam)
            Host->SessionEnding();
        return 0;
    case WM_COMMAND:
        if (LParam)
            Host->Notified(reinterpret_cast<HWND>(LParam), HIWORD(WParam));
        return 0;
    case WM_HSCROLL:
        if (LParam)
            Host->Scrolled(reinterpret_cast<HWND>(LParam), LOWORD(WParam));
        return 0;
    case WM_SIZE:
        Host->Resized();
        return 0;
    case WM_NOTIFY:
        if (const auto Answer = Host->ControlNotified(*reinterpret_cast<const NMHDR*>(LParam)))
            return *Answer;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
        // The system's colours and brush, and then the text's colour where the form has one.
        const LRESULT Brush = DefWindowProcW(W, Msg, WParam, LParam);
        if (const auto Colour = Host->TextColourOf(reinterpret_cast<HWND>(LParam)))
            SetTextColor(reinterpret_cast<HDC>(WParam), *Colour);
        return Brush;
    }
    case WM_ERASEBKGND:
        ExcludePaintBoxes(W, reinterpret_cast<HDC>(WParam));
        break;
    case DpiChangedMessage: {
        // The window system suggests the frame at the new density; the controls follow it.
        const auto* R = reinterpret_cast<const RECT*>(LParam);
        SetWindowPos(W, nullptr, R->left, R->top, R->right - R->left, R->bottom - R->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        Host->DpiChanged();
        return 0;
    }
    case WM_GETMINMAXINFO:
        if (const auto Frame = Host->SmallestFrame()) {
            auto* Info = reinterpret_cast<MINMAXINFO*>(LParam);
            Info->ptMinTrackSize = {Frame->cx, Frame->cy};
            return 0;
        }
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(W, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(W, Msg, WParam, LParam);
}

ATOM FormClass = 0;

void RegisterOnce() {
    static const bool Registered = [] {
        INITCOMMONCONTROLSEX Controls{sizeof Controls,
                                      ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
        InitCommonControlsEx(&Controls);
        WNDCLASSEXW C{};
        C.cbSize = sizeof C;
        C.style = CS_DBLCLKS;
        C.lpfnWndProc = FormProc;
        C.hInstance = GetModuleHandleW(nullptr);
        C.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        C.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        // The program's icon from its resources, where it has one.
        C.hIcon = LoadIconW(C.hInstance, MAKEINTRESOURCEW(1));
        C.lpszClassName = ClassName;
        FormClass = RegisterClassExW(&C);
        return FormClass != 0;
    }();
    (void)Registered;
}

} // namespace

// No WS_CLIPCHILDREN: a group box paints only its frame and caption, and the form's own
// background has to show through the rest of it.
TWindowStyle MainWindowStyle() {
    return {WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT};
}

TWindowStyle DialogStyle() {
    return {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT};
}

HWND CreateFormWindow(TWindowHost& Host, const TWindowStyle& Style, HWND Owner, const std::string& Caption) {
    RegisterOnce();
    return CreateWindowExW(Style.ExStyle, ClassName, Utf16(Caption).c_str(), Style.Style, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Owner, nullptr,
                           GetModuleHandleW(nullptr), &Host);
}

TWindowHost* HostOf(HWND Form) {
    // Only a window of the forms' class keeps its host there: a message box keeps its own.
    if (!Form || !FormClass || GetClassLongPtrW(Form, GCW_ATOM) != FormClass)
        return nullptr;
    return reinterpret_cast<TWindowHost*>(GetWindowLongPtrW(Form, GWLP_USERDATA));
}

HFONT CreateFormFont(const std::string& Face, int PixelHeight, UINT Dpi) {
    // A negative height asks for the character height, without the internal leading.
    return CreateFontW(-MulDiv(PixelHeight, static_cast<int>(Dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Utf16(Face).c_str());
}

bool PumpMessage(bool Wait) {
    MSG Msg{};
    if (Wait) {
        if (GetMessageW(&Msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(Msg.wParam));
            return false;
        }
    } else if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        return true;
    } else if (Msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(Msg.wParam));
        return false;
    }
    RouteWheelToPaintBox(Msg);
    if (Msg.hwnd) {
        const HWND Root = GetAncestor(Msg.hwnd, GA_ROOT);
        if (TWindowHost* Host = HostOf(Root); Host && HandleFormKey(Msg, Host->Keys()))
            return true;
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
    return true;
}

} // namespace vexo::win32
