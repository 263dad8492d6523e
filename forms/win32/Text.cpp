/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, first to measure and
 * then to fill a string of that size. The filter for line breaks works on UTF-16 text.
 */
#include "forms/win32/Text.h"

#include <windows.h>

namespace vexo::win32 {

std::wstring Utf16(std::string_view Text) {
    // The Windows call treats a length of zero as an error, so empty text is answered here.
    if (Text.empty())
        return {};
    // The length is passed explicitly, so N counts no terminating null.
    const int N = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring W(static_cast<size_t>(N), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), W.data(), N);
    return W;
}

std::string Utf8(std::wstring_view Text) {
    if (Text.empty())
        return {};
    const int N = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string S(static_cast<size_t>(N), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), S.data(), N, nullptr,
                        nullptr);
    return S;
}

std::wstring WithoutLineBreaks(std::wstring_view Text) {
    std::wstring Kept;
    Kept.reserve(Text.size());
    for (const wchar_t C : Text)
        if (C != L'\r' && C != L'\n')
            Kept += C;
    return Kept;
}

} // namespace vexo::win32
