#pragma once
// Windows only: text in the process's code page, as the rest of the program keeps it, to the
// UTF-16 the W calls take.
#include <string>
#include <windows.h>

namespace vexo::detail {

inline std::wstring Wide(const std::string& Text) {
    if (Text.empty())
        return {};
    const int N = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring W(static_cast<size_t>(N), L'\0');
    MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), W.data(), N);
    return W;
}

} // namespace vexo::detail
