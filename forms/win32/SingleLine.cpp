/*
 * Subclasses an edit window to filter line breaks out of WM_CHAR, WM_PASTE and WM_SETTEXT. A typed
 * break is swallowed, while pasted or set text loses only its breaks and keeps the rest. Other
 * messages pass on to the window's previous procedure.
 */
#include "forms/win32/SingleLine.h"

#include "forms/win32/Text.h"

#include <commctrl.h>
#include <string>

namespace vexo::win32 {
namespace {

constexpr UINT_PTR SubclassId = 0x5645; // any number of ours

// The clipboard's text, or none when it holds no text.
bool ClipboardText(HWND Owner, std::wstring& Text) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(Owner))
        return false;
    bool Got = false;
    if (HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* P = static_cast<const wchar_t*>(GlobalLock(Data))) {
            // Copied while the memory is locked; the handle stays the clipboard's, so it is
            // unlocked but not freed.
            Text = P;
            Got = true;
            GlobalUnlock(Data);
        }
    }
    CloseClipboard();
    return Got;
}

LRESULT CALLBACK OneLine(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR) {
    switch (Msg) {
    case WM_CHAR:
        // Ctrl+Enter and Ctrl+J type a line feed, Enter a carriage return.
        if (WParam == L'\r' || WParam == L'\n')
            return 0;
        break;
    case WM_PASTE: {
        std::wstring Text;
        if (!ClipboardText(W, Text))
            return 0;
        if ((GetWindowLongPtrW(W, GWL_STYLE) & ES_READONLY) == 0) {
            const std::wstring Kept = WithoutLineBreaks(Text);
            // Replaces the selection as a paste would, and TRUE lets the user undo it: "a\r\nb"
            // goes in as "ab".
            SendMessageW(W, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Kept.c_str()));
        }
        return 0;
    }
    case WM_SETTEXT:
        if (LParam) {
            const std::wstring Kept = WithoutLineBreaks(reinterpret_cast<const wchar_t*>(LParam));
            return DefSubclassProc(W, Msg, WParam, reinterpret_cast<LPARAM>(Kept.c_str()));
        }
        break;
    case WM_NCDESTROY:
        // The subclass goes with its window, and the message still travels on down the chain.
        RemoveWindowSubclass(W, OneLine, SubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(W, Msg, WParam, LParam);
}

} // namespace

void KeepSingleLine(HWND Edit) {
    SetWindowSubclass(Edit, OneLine, SubclassId, 0);
}

} // namespace vexo::win32
