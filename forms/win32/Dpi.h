#pragma once
// The pixel density of a window. The forms' numbers are for 96 dots per inch; with the
// per-monitor awareness of the manifest (version 2) the window system gives each window its
// monitor's density and leaves the scaling to the program. The calls of that awareness come
// with Windows 10; they are looked up at run time, and without them the system's one density
// serves every window.
#include <windows.h>

namespace vexo::win32 {

// Per-monitor v2 where the manifest did not give it already (a test's program without one).
void BecomeDpiAware();
UINT DpiOf(HWND Window); // nullptr: the system's
inline int Scaled(int At96, UINT Dpi) {
    return MulDiv(At96, static_cast<int>(Dpi), 96);
}
// The 96-DPI pixel a pixel at Dpi lies in (down, also left of the origin: a pointer held outside).
inline int Unscaled(int Pixels, UINT Dpi) {
    const int D = static_cast<int>(Dpi), At96 = Pixels * 96;
    return At96 >= 0 ? At96 / D : -((-At96 + D - 1) / D);
}
// The outer frame around a client area of Width x Height at Dpi.
SIZE FrameAround(int Width, int Height, DWORD Style, DWORD ExStyle, UINT Dpi);

} // namespace vexo::win32
