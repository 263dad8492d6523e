#pragma once
// Makes an edit box (or an editable combo box's edit) a box of one line: line breaks typed,
// pasted or set are dropped, so that what it holds can never split a line of the settings file.
#include <windows.h>

namespace vexo::win32 {

void KeepSingleLine(HWND Edit);

} // namespace vexo::win32
