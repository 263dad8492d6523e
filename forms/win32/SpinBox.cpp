// the spin box's text, read whole; Page keys and the wheel
#include "forms/win32/SpinBox.h"

#include "forms/win32/Peers.h"
#include "forms/win32/Text.h"

#include <charconv>
#include <commctrl.h>

namespace vexo::win32 {
namespace {

constexpr UINT_PTR SubclassId = 0x5653; // any number of ours
// As many steps as a page of a spin box takes (its Page keys: ten of the arrows').
constexpr int PageSteps = 10;

std::wstring_view Trimmed(std::wstring_view T) {
    while (!T.empty() && (T.front() == L' ' || T.front() == L'\t'))
        T.remove_prefix(1);
    while (!T.empty() && (T.back() == L' ' || T.back() == L'\t'))
        T.remove_suffix(1);
    return T;
}

LRESULT CALLBACK Stepping(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR Data) {
    auto& Control = *reinterpret_cast<TWin32Control*>(Data);
    switch (Msg) {
    case WM_KEYDOWN:
        if (WParam == VK_PRIOR || WParam == VK_NEXT) {
            Control.Stepped(WParam == VK_PRIOR ? PageSteps : -PageSteps);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL: {
        // Whole notches; what a fine wheel gives below one waits for the rest of it (there is
        // one wheel, whichever box it turns).
        static int Pending = 0;
        Pending += GET_WHEEL_DELTA_WPARAM(WParam);
        const int Notches = Pending / WHEEL_DELTA;
        Pending -= Notches * WHEEL_DELTA;
        if (Notches != 0)
            Control.Stepped(Notches);
        return 0;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(W, Stepping, SubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(W, Msg, WParam, LParam);
}

} // namespace

std::wstring SpinText(int Number, const std::string& Suffix) {
    return std::to_wstring(Number) + Utf16(Suffix);
}

std::optional<int> SpinNumber(const std::wstring& Text, const std::string& Suffix) {
    std::wstring_view T = Trimmed(Text);
    const std::wstring_view End = Trimmed(Utf16(Suffix));
    if (!End.empty() && T.size() >= End.size() && T.substr(T.size() - End.size()) == End)
        T = Trimmed(T.substr(0, T.size() - End.size()));
    // Digits only from here on (a sign first), which from_chars reads from narrow text.
    std::string Narrow;
    for (const wchar_t C : T) {
        if (C > 0x7f)
            return std::nullopt;
        Narrow += static_cast<char>(C);
    }
    if (!Narrow.empty() && Narrow.front() == '+')
        Narrow.erase(0, 1);
    int Number = 0;
    const char* const Last = Narrow.data() + Narrow.size();
    const auto [Stop, Error] = std::from_chars(Narrow.data(), Last, Number);
    if (Narrow.empty() || Error != std::errc() || Stop != Last)
        return std::nullopt;
    return Number;
}

void StepByPageAndWheel(HWND Field, TWin32Control& Control) {
    SetWindowSubclass(Field, Stepping, SubclassId, reinterpret_cast<DWORD_PTR>(&Control));
}

} // namespace vexo::win32
