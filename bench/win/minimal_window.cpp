// The yardstick for the window's start-up under Wine: a Win32 window with one label and one
// button, built as vexo-test.exe is (statically, for the GUI subsystem, with the same resources).
// It lays itself out for the system's DPI, and its button puts the label's text on the
// clipboard: the GUI harness's own test reads both back from the X side.
#include <windows.h>

#include <cstring>

namespace {

constexpr int CopyButton = 1;
constexpr wchar_t LabelText[] = L"ADC1";
HWND Label = nullptr;

// Layout sizes are written for 96 DPI and scaled here: 240 stays 240 at 96 DPI and becomes 480 at
// 192. MulDiv rounds to the nearest pixel.
int Scaled(int Pixels, int Dpi) {
    return MulDiv(Pixels, Dpi, 96);
}

void CopyLabel(HWND Owner) {
    if (!OpenClipboard(Owner))
        return;
    EmptyClipboard();
    // The size in bytes takes in the terminating zero, which CF_UNICODETEXT needs to find the end:
    // five characters of two bytes, 10 in all. The block has to be movable, as SetClipboardData
    // requires.
    if (HGLOBAL Copy = GlobalAlloc(GMEM_MOVEABLE, sizeof LabelText)) {
        std::memcpy(GlobalLock(Copy), LabelText, sizeof LabelText);
        GlobalUnlock(Copy);
        // Once SetClipboardData succeeds the system owns the block, and freeing it here would pull
        // it from under the clipboard. Only a refused block is still ours to free.
        if (!SetClipboardData(CF_UNICODETEXT, Copy))
            GlobalFree(Copy);
    }
    CloseClipboard();
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMMAND:
        if (LOWORD(WParam) == CopyButton)
            CopyLabel(Window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
    HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);

    WNDCLASSW Class{};
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    // A class brush may be a system colour's index plus one; the one added keeps index 0 apart
    // from a null brush.
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = L"MinimalWindow";
    if (!RegisterClassW(&Class))
        return 1;

    // This is the client area wanted. AdjustWindowRect grows it outwards by the borders and
    // caption, so left and top go negative and the window's size has to be taken as right - left
    // and bottom - top.
    RECT Frame{0, 0, Scaled(240, Dpi), Scaled(96, Dpi)};
    const DWORD Style = WS_OVERLAPPEDWINDOW & ~(WS_MAXIMIZEBOX | WS_THICKFRAME);
    AdjustWindowRect(&Frame, Style, FALSE);
    HWND Window = CreateWindowW(L"MinimalWindow", L"MinimalWindow", Style, CW_USEDEFAULT, CW_USEDEFAULT,
                                Frame.right - Frame.left, Frame.bottom - Frame.top, nullptr, nullptr,
                                Instance, nullptr);
    if (!Window)
        return 1;
    // A negative height asks for the height of the characters themselves, without the internal
    // leading a positive one would include.
    HFONT Font =
        CreateFontW(-Scaled(11, Dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    Label = CreateWindowW(L"STATIC", LabelText, WS_CHILD | WS_VISIBLE, Scaled(16, Dpi), Scaled(16, Dpi),
                          Scaled(96, Dpi), Scaled(20, Dpi), Window, nullptr, Instance, nullptr);
    // For a child window the menu argument carries the control's id, which comes back in the low
    // word of WM_COMMAND's WParam, where WindowProc compares it with CopyButton.
    HWND Button = CreateWindowW(L"BUTTON", L"Copy", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                Scaled(16, Dpi), Scaled(48, Dpi), Scaled(96, Dpi), Scaled(28, Dpi), Window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(CopyButton)), Instance, nullptr);
    SendMessageW(Label, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    SendMessageW(Button, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    ShowWindow(Window, Show);
    SetFocus(Button);

    MSG Message;
    // GetMessageW gives 0 for WM_QUIT but -1 for an error, so testing for > 0 ends the loop on
    // both.
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
        // Gives the window a dialog's keyboard handling, such as Tab and Enter. A message it has
        // taken is already processed and must not be dispatched a second time.
        if (IsDialogMessageW(Window, &Message))
            continue;
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
    // WM_SETFONT does not hand the font over, so it is deleted here, after the loop, when the
    // controls no longer draw with it.
    DeleteObject(Font);
    return static_cast<int>(Message.wParam);
}
