#pragma once
// A window's outer frame as Windows keeps it: the window rectangle (GetWindowRect) in screen
// pixels, and the normal rectangle of a window that is maximised or minimised, which the
// window placement keeps in workspace coordinates.
#include "forms/Bounds.h"

#include <vector>
#include <windows.h>

namespace vexo::win32 {

// The work areas of the monitors (without the task bar), in screen pixels.
std::vector<TBounds> MonitorWorkAreas();

TBounds ScreenBoundsOf(const RECT& R);
RECT RectOf(const TBounds& B);

// The frame a normal window has, or a maximised or minimised one returns to.
TBounds NormalBounds(HWND Window);
// Sets the frame the window has when normal, without changing its state or showing it.
void SetNormalBounds(HWND Window, const TBounds& Bounds);
// Shows the window at its normal frame in State (0 normal, 1 minimised, 2 maximised): the
// normal frame first, then the state, so that a maximised window is restored to that frame.
void ShowPlaced(HWND Window, int State, bool Activate);
// A frame that no monitor intersects, moved the least way into the work area of the nearest.
TBounds OntoNearestMonitor(const TBounds& Frame);

} // namespace vexo::win32
