#pragma once
// The common file dialogs of comdlg32 (Open and Save As, in the Explorer style) for
// TWidgetSet::AskFile.
#include "forms/WidgetSet.h"

#include <optional>
#include <string>
#include <windows.h>

namespace vexo::win32 {

// Shows the dialog modally over Owner (none: over no window); the path chosen, in UTF-8.
std::optional<std::string> AskFileName(HWND Owner, const TFileDialog& Dialog);

} // namespace vexo::win32
