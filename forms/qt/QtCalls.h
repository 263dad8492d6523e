#pragma once
// The widget set's calls beside the forms and their controls: queued calls, timers, file
// dialogs, pictures, the clipboard. Private to forms/qt: QtWidgetSet.cpp answers the seam's
// calls with these.
#include "forms/WidgetSet.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vexo {

void QtPost(std::function<void()> Call);
std::unique_ptr<TTimerPeer> QtTimer(std::function<void()> OnTimer);
std::optional<std::string> QtAskFile(QWidget* Owner, const TFileDialog& Dialog);
std::unique_ptr<TImageCanvas> QtFormImage(const QWidget* Form, int Width, int Height);
void QtSetClipboardText(const std::string& Text);

} // namespace vexo
