#include "forms/win32/Clipboard.h"

#include "forms/win32/Peers.h"
#include "forms/win32/Text.h"

#include <cstring>

namespace vexo::win32 {
namespace {

// The clipboard's owner when no form is shown: without a window of its own, EmptyClipboard would
// leave the clipboard with no owner, and SetClipboardData then fails.
HWND OwnerWindow() {
    if (App().Main)
        return App().Main;
    static const HWND Own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
    return Own;
}

bool Open(HWND Owner) {
    // Another program (a clipboard viewer, a remote desktop) may hold it for a moment.
    for (int Try = 0; Try < 20; ++Try) {
        if (OpenClipboard(Owner))
            return true;
        Sleep(10);
    }
    return false;
}

} // namespace

bool CopyToClipboard(const std::string& Text) {
    std::wstring Wide;
    for (const wchar_t C : Utf16(Text)) {
        if (C == L'\r')
            continue;
        if (C == L'\n')
            Wide += L'\r';
        Wide += C;
    }
    const size_t Bytes = (Wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL Copy = GlobalAlloc(GMEM_MOVEABLE, Bytes);
    if (!Copy)
        return false;
    if (void* To = GlobalLock(Copy)) {
        std::memcpy(To, Wide.c_str(), Bytes);
        GlobalUnlock(Copy);
    } else {
        GlobalFree(Copy);
        return false;
    }
    if (!Open(OwnerWindow())) {
        GlobalFree(Copy);
        return false;
    }
    EmptyClipboard();
    // Once set, the memory is the system's.
    const bool Set = SetClipboardData(CF_UNICODETEXT, Copy) != nullptr;
    if (!Set)
        GlobalFree(Copy);
    CloseClipboard();
    return Set;
}

} // namespace vexo::win32
