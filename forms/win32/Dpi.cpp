#include "forms/win32/Dpi.h"

namespace vexo::win32 {
namespace {

template <class F> F User32(const char* Name) {
    // The cast is the documented way from GetProcAddress to the function's own type.
    return reinterpret_cast<F>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), Name)));
}

using TSetContext = BOOL(WINAPI*)(HANDLE);
using TDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, which the headers give only for Windows 10.
const HANDLE PerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

} // namespace

void BecomeDpiAware() {
    // Fails with ERROR_ACCESS_DENIED when the manifest has set the awareness: nothing to do then.
    if (const auto Set = User32<TSetContext>("SetProcessDpiAwarenessContext"))
        if (Set(PerMonitorV2) || GetLastError() == ERROR_ACCESS_DENIED)
            return;
    SetProcessDPIAware();
}

UINT DpiOf(HWND Window) {
    static const auto ForWindow = User32<TDpiForWindow>("GetDpiForWindow");
    if (Window && ForWindow)
        if (const UINT Dpi = ForWindow(Window))
            return Dpi;
    const HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);
    return Dpi > 0 ? static_cast<UINT>(Dpi) : 96;
}

SIZE FrameAround(int Width, int Height, DWORD Style, DWORD ExStyle, UINT Dpi) {
    static const auto ForDpi = User32<TAdjustForDpi>("AdjustWindowRectExForDpi");
    RECT R{0, 0, Width, Height};
    if (!ForDpi || !ForDpi(&R, Style, FALSE, ExStyle, Dpi))
        AdjustWindowRectEx(&R, Style, FALSE, ExStyle);
    return {R.right - R.left, R.bottom - R.top};
}

} // namespace vexo::win32
