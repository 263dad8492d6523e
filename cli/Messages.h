#pragma once
// Texts for people, on standard error: one line each, with the program's name in front.
#include <string>

namespace vexo {

inline constexpr const char* Program = "vexo-cli";

void Complain(const std::string& Line);

} // namespace vexo
