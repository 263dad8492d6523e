#pragma once
// Where the user's configuration lives and which program is running.
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is set;
// nothing otherwise. Normalised (see NormalisePath), so no trailing slash.
std::optional<std::string> UserConfigDir();

// The path with runs of "/" made one, "." parts dropped and no trailing "/" (except "/"
// itself). Purely textual: ".." and symbolic links are left as they are.
std::string NormalisePath(std::string_view Path);

// Full path of the running executable, as it was when the program started (a file replaced
// while the program runs does not change it). Tests may pin it to another name.
std::string ExecutablePath();
void SetExecutablePathOverride(std::optional<std::string> Path);

// Creates Dir and any missing parents with mode 0700, as the XDG base directory rules ask.
// Returns false when it could not.
bool MakePrivateDirs(const std::string& Dir);

} // namespace vexo
