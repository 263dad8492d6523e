// Where the settings live on Windows: the user's "AppData" shell folder from the registry, and
// the executable's path from the system.
#include "platform/Paths.h"

#include "platform/StartupPath_p.h"

#include "platform/Errors.h"
#include "platform/WideText_p.h"

#include <utility>
#include <vector>
#include <windows.h>

namespace vexo {

using detail::Wide;

std::string detail::ReadExecutablePath() {
    // No 260-character limit: the buffer grows until the whole path fits.
    std::vector<char> Buf(MAX_PATH);
    for (;;) {
        const DWORD N = GetModuleFileNameA(nullptr, Buf.data(), static_cast<DWORD>(Buf.size()));
        if (N == 0)
            return "vexo-test.exe";
        if (N < Buf.size())
            return std::string(Buf.data(), N);
        Buf.resize(Buf.size() * 2);
    }
}

namespace {

bool IsSeparator(char C) {
    return C == '\\' || C == '/';
}

constexpr char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

} // namespace

std::string NormalisePath(std::string_view Path) {
    // A leading "\\" (a network share or a device path) and a drive ("C:") stay in front.
    std::string Prefix;
    size_t I = 0;
    if (Path.size() >= 2 && IsSeparator(Path[0]) && IsSeparator(Path[1])) {
        Prefix = "\\\\";
        I = 2;
    } else if (Path.size() >= 2 && Path[1] == ':') {
        Prefix = std::string(Path.substr(0, 2));
        I = 2;
    }
    const bool Rooted = !Prefix.starts_with("\\\\") && I < Path.size() && IsSeparator(Path[I]);
    std::string Rest;
    while (I < Path.size()) {
        if (IsSeparator(Path[I])) {
            ++I;
            continue;
        }
        size_t End = I;
        while (End < Path.size() && !IsSeparator(Path[End]))
            ++End;
        const std::string_view Part = Path.substr(I, End - I);
        I = End;
        if (Part == ".")
            continue;
        if (!Rest.empty())
            Rest += '\\';
        Rest += Part;
    }
    if (Rooted)
        Rest.insert(0, "\\");
    if (Prefix.empty() && Rest.empty())
        return ".";
    return Prefix + Rest;
}

std::optional<std::string> UserConfigDir() {
    HKEY Key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, KEY_READ, &Key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD Type = 0, Size = 0;
    LSTATUS R = RegQueryValueExA(Key, "AppData", nullptr, &Type, nullptr, &Size);
    std::string Text;
    if (R == ERROR_SUCCESS && Size > 0) {
        if (Type != REG_SZ && Type != REG_EXPAND_SZ) {
            RegCloseKey(Key);
            throw EInOutError("Cannot read the registry value \"AppData\" of HKEY_CURRENT_USER\\" +
                                  std::string(ShellFolders) + ": not text",
                              ERROR_DATATYPE_MISMATCH);
        }
        std::vector<char> Data(Size + 1, '\0');
        R = RegQueryValueExA(Key, "AppData", nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size);
        if (R == ERROR_SUCCESS)
            Text.assign(Data.data()); // up to the first NUL; %VARIABLES% stay as they are
    }
    RegCloseKey(Key);
    if (Text.empty())
        return std::nullopt;
    return Text;
}

bool MakePrivateDirs(const std::string& Dir) {
    if (Dir.empty())
        return false;
    const std::wstring W = Wide(Dir);
    const DWORD Attr = GetFileAttributesW(W.c_str());
    if (Attr != INVALID_FILE_ATTRIBUTES)
        return (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t Slash = Dir.find_last_of("\\/");
    // A folder under the user's profile inherits the profile's access rights, which keep
    // other users out: the Windows counterpart of mode 0700.
    if (Slash != std::string::npos && Slash > 0 && Dir[Slash - 1] != ':' &&
        !MakePrivateDirs(Dir.substr(0, Slash)))
        return false;
    return CreateDirectoryW(W.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace vexo
