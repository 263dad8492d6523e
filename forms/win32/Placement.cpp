/*
 * Converts between TBounds (a corner and a size) and the RECTs of USER32, and reads, sets and
 * shows a window's normal frame. A visible window that is neither maximised nor minimised is read
 * and moved directly in screen pixels. In the other states the frame goes through WINDOWPLACEMENT,
 * and WorkspaceOffset is added on reading and subtracted on writing. ShowPlaced joins both
 * directions: it reads the frame, brings it onto a monitor and writes it back with the show state.
 */
#include "forms/win32/Placement.h"

#include <algorithm>
#include <cstdint>

namespace vexo::win32 {
namespace {

BOOL CALLBACK AddArea(HMONITOR Monitor, HDC, LPRECT, LPARAM Areas) {
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    if (GetMonitorInfoW(Monitor, &Info))
        reinterpret_cast<std::vector<TBounds>*>(Areas)->push_back(ScreenBoundsOf(Info.rcWork));
    // TRUE keeps the enumeration going, so a monitor whose information can't be read is left out
    // and the others are still listed.
    return TRUE;
}

// Workspace coordinates count from the top left corner of the work area of the window's
// monitor; screen coordinates from that of the primary monitor.
POINT WorkspaceOffset(const RECT& Frame) {
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    if (!GetMonitorInfoW(MonitorFromRect(&Frame, MONITOR_DEFAULTTONEAREST), &Info))
        return {0, 0};
    // With a task bar 40 pixels high along the top this is {0, 40}: workspace y 100 is screen y
    // 140. A bar at the bottom gives {0, 0}.
    return {Info.rcWork.left - Info.rcMonitor.left, Info.rcWork.top - Info.rcMonitor.top};
}

// Callers add and subtract in 64 bits first, so a left edge of 2147483000 with a width of 1000
// ends at INT32_MAX instead of overflowing.
int Clamped(int64_t V) {
    return static_cast<int>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

} // namespace

std::vector<TBounds> MonitorWorkAreas() {
    std::vector<TBounds> Areas;
    EnumDisplayMonitors(nullptr, nullptr, AddArea, reinterpret_cast<LPARAM>(&Areas));
    return Areas;
}

TBounds ScreenBoundsOf(const RECT& R) {
    return {R.left, R.top, Clamped(int64_t{R.right} - R.left), Clamped(int64_t{R.bottom} - R.top)};
}

RECT RectOf(const TBounds& B) {
    return {B.Left, B.Top, Clamped(int64_t{B.Left} + B.Width), Clamped(int64_t{B.Top} + B.Height)};
}

TBounds NormalBounds(HWND Window) {
    if (IsWindowVisible(Window) && !IsZoomed(Window) && !IsIconic(Window)) {
        RECT R{};
        GetWindowRect(Window, &R);
        return ScreenBoundsOf(R);
    }
    WINDOWPLACEMENT P{};
    P.length = sizeof P;
    GetWindowPlacement(Window, &P);
    const POINT Offset = WorkspaceOffset(P.rcNormalPosition);
    OffsetRect(&P.rcNormalPosition, Offset.x, Offset.y);
    return ScreenBoundsOf(P.rcNormalPosition);
}

void SetNormalBounds(HWND Window, const TBounds& Bounds) {
    if (IsWindowVisible(Window) && !IsZoomed(Window) && !IsIconic(Window)) {
        SetWindowPos(Window, nullptr, Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    WINDOWPLACEMENT P{};
    P.length = sizeof P;
    GetWindowPlacement(Window, &P);
    P.flags = 0;
    P.rcNormalPosition = RectOf(Bounds);
    const POINT Offset = WorkspaceOffset(P.rcNormalPosition);
    OffsetRect(&P.rcNormalPosition, -Offset.x, -Offset.y);
    // A hidden window stays hidden; a maximised or minimised one keeps its state.
    if (!IsWindowVisible(Window))
        P.showCmd = SW_HIDE;
    SetWindowPlacement(Window, &P);
}

void ShowPlaced(HWND Window, int State, bool Activate) {
    const TBounds Normal = NormalBounds(Window);
    WINDOWPLACEMENT P{};
    P.length = sizeof P;
    GetWindowPlacement(Window, &P);
    P.flags = 0;
    P.rcNormalPosition = RectOf(OntoNearestMonitor(Normal));
    const POINT Offset = WorkspaceOffset(P.rcNormalPosition);
    OffsetRect(&P.rcNormalPosition, -Offset.x, -Offset.y);
    // Any State but 1 and 2 shows the window normal.
    P.showCmd = State == 2   ? SW_SHOWMAXIMIZED
                : State == 1 ? (Activate ? SW_SHOWMINIMIZED : SW_SHOWMINNOACTIVE)
                             : (Activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    SetWindowPlacement(Window, &P);
}

TBounds OntoNearestMonitor(const TBounds& Frame) {
    const RECT R = RectOf(Frame);
    // A frame that overlaps a monitor even slightly stays as it is, partly off the screen or not.
    if (MonitorFromRect(&R, MONITOR_DEFAULTTONULL))
        return Frame;
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    if (!GetMonitorInfoW(MonitorFromRect(&R, MONITOR_DEFAULTTONEAREST), &Info))
        return Frame;
    const RECT& A = Info.rcWork;
    // The size is cut to the work area first, so that the upper limits of the clamps below can't
    // fall under the lower ones. In an area of 1920 by 1040 at the origin, a frame of 800 by 600
    // at (2500, 100) moves to (1120, 100).
    const int Width = std::min<int>(Frame.Width, A.right - A.left);
    const int Height = std::min<int>(Frame.Height, A.bottom - A.top);
    return {std::clamp<int>(Frame.Left, A.left, A.right - Width),
            std::clamp<int>(Frame.Top, A.top, A.bottom - Height), Width, Height};
}

} // namespace vexo::win32
