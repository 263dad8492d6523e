/*
 * Isolates Windows tests from the user's real settings by redirecting the "AppData" registry value
 * and the executable path to a temporary folder. ScopedSettingsHome combines the pieces: the
 * folder is made first, its path goes into the registry, and then the executable path is pinned.
 * Teardown runs in reverse, so the old values are back before the folder is deleted. The file
 * helpers move raw bytes, so tests can compare line endings exactly.
 */
#include "tests/win/WinSupport.h"

#include "platform/Paths.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <windows.h>

namespace vexo::wintest {
namespace {
constexpr char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Opens the key, or creates it if absent. The caller owns the handle and must close it.
HKEY OpenShellFolders() {
    HKEY Key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &Key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the shell folders key");
    return Key;
}
} // namespace

TempDir::TempDir() {
    char Base[MAX_PATH + 1];
    const DWORD N = GetTempPathA(sizeof Base, Base);
    std::random_device Seed;
    for (int Try = 0; Try < 100; ++Try) {
        // GetTempPathA returns a length without the terminator and a path ending in a backslash,
        // so the name is appended directly.
        const std::string Candidate = std::string(Base, N) + "vexo-" + std::to_string(Seed());
        // Creation fails if the name exists, so success proves the folder is new. Otherwise
        // another random name is tried.
        if (CreateDirectoryA(Candidate.c_str(), nullptr)) {
            FPath = Candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code Ec;
    // Read-only files would stop the removal.
    for (const auto& E : std::filesystem::recursive_directory_iterator(FPath, Ec))
        SetFileAttributesW(E.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(FPath, Ec);
}

ScopedAppData::ScopedAppData(std::optional<std::string> Value, unsigned long Type) {
    const HKEY Key = OpenShellFolders();
    DWORD OldType = 0, Size = 0;
    // The first call passes no buffer and only asks for the size. The second fetches the data.
    if (RegQueryValueExA(Key, "AppData", nullptr, &OldType, nullptr, &Size) == ERROR_SUCCESS) {
        std::string Old(Size, '\0');
        RegQueryValueExA(Key, "AppData", nullptr, &OldType, reinterpret_cast<BYTE*>(Old.data()), &Size);
        FHad = true;
        FOldType = OldType;
        // Kept as raw bytes with the type, including any terminator, so the destructor can write
        // back exactly what was there.
        FOld = Old.substr(0, Size);
    }
    // String types must count the terminator, so "C:\T" is stored as 5 bytes. Other types get the
    // bytes alone.
    if (Value)
        RegSetValueExA(
            Key, "AppData", 0, Type, reinterpret_cast<const BYTE*>(Value->c_str()),
            static_cast<DWORD>(Type == REG_SZ || Type == REG_EXPAND_SZ ? Value->size() + 1 : Value->size()));
    else
        RegDeleteValueA(Key, "AppData");
    RegCloseKey(Key);
}

ScopedAppData::~ScopedAppData() {
    const HKEY Key = OpenShellFolders();
    if (FHad)
        RegSetValueExA(Key, "AppData", 0, FOldType, reinterpret_cast<const BYTE*>(FOld.data()),
                       static_cast<DWORD>(FOld.size()));
    else
        RegDeleteValueA(Key, "AppData");
    RegCloseKey(Key);
}

ScopedSettingsHome::ScopedSettingsHome(const std::string& ExeName)
    : FAppData(FDir.Path()), FExeName(ExeName) {
    // The call hands back the previous override, which the destructor reinstates.
    FOldExe = SetExecutablePathOverride(FDir.Path() + "\\" + ExeName);
}

ScopedSettingsHome::~ScopedSettingsHome() {
    SetExecutablePathOverride(FOldExe);
}

std::string ScopedSettingsHome::IniPath() const {
    const size_t Dot = FExeName.find_last_of('.');
    return FDir.Path() + "\\" + (Dot == std::string::npos ? FExeName : FExeName.substr(0, Dot)) + ".ini";
}

// No value means the file could not be opened, while an empty file gives an empty string.
std::optional<std::string> ReadFile(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    if (!F)
        return std::nullopt;
    std::ostringstream S;
    S << F.rdbuf();
    return S.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream F(Path, std::ios::binary | std::ios::trunc);
    F << Bytes;
    // Flushed explicitly because an error during the stream's destructor would go unnoticed.
    if (!F.flush())
        throw std::runtime_error("cannot write " + Path);
}

} // namespace vexo::wintest
