#pragma once
// The spin box's field: the number with its suffix (" ms") as the box shows it, read back only
// once it is whole, and the keys and the wheel that step it at once.
#include <optional>
#include <string>
#include <windows.h>

namespace vexo::win32 {

class TWin32Control;

// "250 ms" for 250 and the suffix " ms".
std::wstring SpinText(int Number, const std::string& Suffix);
// The whole number Text holds, with or without the suffix, spaces around it allowed; nothing
// when it holds anything else (nothing, "25x", a number too large for an int).
std::optional<int> SpinNumber(const std::wstring& Text, const std::string& Suffix);
// Page Up and Page Down in the field step ten times at once, each notch of the wheel once, on
// Control. (The arrow keys are the up-down control's own.)
void StepByPageAndWheel(HWND Field, TWin32Control& Control);

} // namespace vexo::win32
