#pragma once
// The window thread's own window: a message-only window that takes the calls other threads
// post (TWidgetSet::Post) and the timers' ticks. Both arrive as messages to a window, so that
// every message loop runs them: the forms' own, and those Windows runs for a message box, a
// modal dialog or a common file dialog.
#include "forms/WidgetSet.h"

#include <functional>
#include <memory>

namespace vexo::win32 {

// Opened with the application, on the window thread, and closed when the main window's loop
// has ended or the application goes: the calls still waiting then are dropped, and calls
// posted after that at once; the timers stop. (Closing twice is closing once.)
void OpenThreadWindow();
void CloseThreadWindow();
// Callable from any thread: Call runs on the window thread, in the order posted, guarded.
void PostToWindowThread(std::function<void()> Call);
std::unique_ptr<TTimerPeer> CreateThreadTimer(std::function<void()> OnTimer);

} // namespace vexo::win32
