#pragma once
// For the path sources only: each system reads its executable's path its own way.
#include <string>

namespace vexo::detail {

// The executable's path as it was when the program started; read once.
const std::string& StartupExecutablePath();

} // namespace vexo::detail
