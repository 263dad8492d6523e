#pragma once
// For the path sources only: each system reads its executable's path its own way.
#include <string>

namespace vexo::detail {

// The executable's path as the system gives it now.
std::string ReadExecutablePath();

// The same, read once while the program starts, before anything can replace the file.
const std::string& StartupExecutablePath();

} // namespace vexo::detail
