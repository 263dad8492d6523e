/*
 * Works out where the settings file lies and reads or writes single integers in its default
 * section. The file takes its name from the executable and its folder from the user's
 * configuration, or from the executable's folder when there is none. Each integer access is a full
 * OpenInf to CloseInf cycle, so none may be made while another cycle is open.
 */
#include "settings/Util.h"

#include "platform/Paths.h"
#include "platform/Ticks.h"
#include "settings/InfFiles.h"

namespace vexo {
namespace {
std::string FolderOf(const std::string& Path) {
    const size_t Slash = Path.find_last_of(FolderEnds);
    return Slash == std::string::npos ? std::string(".") + PathSeparator : Path.substr(0, Slash + 1);
}
} // namespace

std::string GetAppDataDir() {
    std::string Dir = UserConfigDir().value_or(std::string());
    if (Dir.empty())
        Dir = FolderOf(ExecutablePath());
    // Dir has at least one character here, since FolderOf never gives empty text, so back() is
    // valid.
    if (Dir.back() != PathSeparator)
        Dir += PathSeparator;
    return Dir;
}

std::string IniNameForExecutable(std::string_view ExePath) {
    const size_t Slash = ExePath.find_last_of(FolderEnds);
    std::string Name(Slash == std::string_view::npos ? ExePath : ExePath.substr(Slash + 1));
    // The folder is already cut off, so its dots do not count; "tool.v2.exe" gives "tool.v2.ini".
    const size_t Dot = Name.find_last_of('.');
    if (Dot != std::string::npos)
        Name.erase(Dot);
    return Name + ".ini";
}

std::string GetIniFileName() {
    return GetAppDataDir() + IniNameForExecutable(ExecutablePath());
}

int32_t ReadDefaultInt(std::string_view Ident, int32_t Default) {
    return ReadDefaultInt(GetIniFileName(), Ident, Default);
}

void WriteDefaultInt(std::string_view Ident, int32_t Value) {
    WriteDefaultInt(GetIniFileName(), Ident, Value);
}

int32_t ReadDefaultInt(const std::string& FileName, std::string_view Ident, int32_t Default) {
    OpenInf(FileName);
    const int32_t Value = ReadInfInteger(DefaultSection, Ident, Default);
    CloseInf();
    return Value;
}

void WriteDefaultInt(const std::string& FileName, std::string_view Ident, int32_t Value) {
    OpenInf(FileName);
    WriteInfInteger(DefaultSection, Ident, Value);
    CloseInf();
}

void Delay(uint32_t Ms) {
    const uint32_t Start = GetTickCount();
    for (;;) {
        // From 0xFFFFFFF0 to 0x10 the difference is 32.
        const uint32_t Elapsed = GetTickCount() - Start; // unsigned: right across the wrap
        if (Elapsed >= Ms)
            return;
        NapBriefly(1);
    }
}

} // namespace vexo
