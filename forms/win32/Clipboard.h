#pragma once
// Text for other programs to paste, on the clipboard as Unicode text.
#include <string>

namespace vexo::win32 {

// Text in UTF-8; its line breaks become CR LF, as Windows programs expect them there. False when
// the clipboard could not be had.
bool CopyToClipboard(const std::string& Text);

} // namespace vexo::win32
