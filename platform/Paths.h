#pragma once
// Where the user's configuration lives and which program is running.
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

// What joins a folder and a name, and every character that ends a folder part of a path.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
inline constexpr std::string_view FolderEnds = "\\/:";
#else
inline constexpr char PathSeparator = '/';
inline constexpr std::string_view FolderEnds = "/";
#endif

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is set;
// nothing otherwise. Normalised (see NormalisePath), so no trailing slash. On Windows: the
// text of the value "AppData" of the current user's shell folders in the registry, as stored
// (nothing when the key or the value is missing or empty); raises EInOutError for a value
// that is not text.
std::optional<std::string> UserConfigDir();

// The path with runs of "/" made one, "." parts dropped and no trailing "/" (except "/"
// itself). Purely textual: ".." and symbolic links are left as they are. On Windows "\" and
// "/" both separate, and the result uses "\" (a drive's root keeps its own: "C:\").
std::string NormalisePath(std::string_view Path);

// Full path of the running executable, as it was when the program started (a file replaced
// while the program runs does not change it). Tests may pin it to another name; nullopt puts
// the real one back. Gives the override that was in place.
std::string ExecutablePath();
std::optional<std::string> SetExecutablePathOverride(std::optional<std::string> Path);

// Creates Dir and any missing parents with mode 0700, as the XDG base directory rules ask.
// Returns false when it could not.
bool MakePrivateDirs(const std::string& Dir);

} // namespace vexo
