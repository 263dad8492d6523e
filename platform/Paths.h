#pragma once
// Where the user's configuration lives and which program is running.
#include <optional>
#include <string>

namespace vexo {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is set;
// nothing otherwise. No trailing slash.
std::optional<std::string> UserConfigDir();

// Full path of the running executable. Tests may pin it to another name.
std::string ExecutablePath();
void SetExecutablePathOverride(std::optional<std::string> Path);

// Creates Dir and any missing parents with mode 0700, as the XDG base directory rules ask.
// Returns false when it could not.
bool MakePrivateDirs(const std::string& Dir);

} // namespace vexo
