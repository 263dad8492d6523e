#pragma once
// The forms keep their texts in UTF-8, as the form descriptions and the handlers write them; the
// W calls of USER32 take UTF-16.
#include <string>
#include <string_view>

namespace vexo::win32 {

std::wstring Utf16(std::string_view Text);
std::string Utf8(std::wstring_view Text);
// Text without its carriage returns and line feeds.
std::wstring WithoutLineBreaks(std::wstring_view Text);

} // namespace vexo::win32
