#pragma once
// Where the settings file lives, one-call integers of its "Default" section, and Delay.
#include <cstdint>
#include <string>
#include <string_view>

namespace vexo {

// The section that holds every key of the tool: the port's and the window placement's.
constexpr std::string_view DefaultSection = "Default";

// The user's configuration folder, or the executable's folder when there is none; ends in "/".
std::string GetAppDataDir();
// GetAppDataDir() + the executable's file name with its extension replaced by ".ini".
std::string GetIniFileName();

// Each call is one whole cycle of the settings store on GetIniFileName().
int32_t ReadDefaultInt(std::string_view Ident, int32_t Default);
void WriteDefaultInt(std::string_view Ident, int32_t Value);
// The same on another settings file, for a program that keeps its settings in another's file.
int32_t ReadDefaultInt(const std::string& FileName, std::string_view Ident, int32_t Default);
void WriteDefaultInt(const std::string& FileName, std::string_view Ident, int32_t Value);

// Waits until the tick counter is at least its first reading plus Ms (modulo 2^32),
// without handling window messages.
void Delay(uint32_t Ms);

// The file name rule on its own: "a.b.exe" -> "a.b.ini", "vexo-test" -> "vexo-test.ini".
std::string IniNameForExecutable(std::string_view ExePath);

} // namespace vexo
