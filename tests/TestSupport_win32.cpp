/*
 * Does for Windows what the tests need around a program: a fresh temporary folder, changed
 * environment variables, and a changed "AppData" entry in the current user's registry. ScopedEnv
 * and ScopedAppData save what they find before writing and put it back when destroyed.
 * ScopedConfigHome joins these with an executable path inside its temporary folder.
 */
#include "tests/TestSupport.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <windows.h>

namespace vexo::test {
namespace {
constexpr char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Opens the key, or creates it if it is absent; the caller must close the handle.
HKEY OpenShellFolders() {
    HKEY Key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &Key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the shell folders key");
    return Key;
}

// The C library's copy of the environment, which getenv reads ("NAME=" removes the variable).
void PutEnv(const std::string& Name, const std::string& Value) {
    const std::string Line = Name + "=" + Value;
    if (_putenv(Line.c_str()) != 0)
        throw std::runtime_error("cannot set " + Name);
}
} // namespace

TempDir::TempDir() {
    char Base[MAX_PATH + 1];
    // N leaves out the terminating zero, and the path already ends in a backslash.
    const DWORD N = GetTempPathA(sizeof Base, Base);
    std::random_device Seed;
    for (int Try = 0; Try < 100; ++Try) {
        const std::string Candidate = std::string(Base, N) + "vexo-test-" + std::to_string(Seed());
        // Creation fails if the name is taken, so success means the folder is new; otherwise
        // another random number is tried.
        if (CreateDirectoryA(Candidate.c_str(), nullptr)) {
            FPath = Candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

ScopedEnv::ScopedEnv(const char* Name, std::optional<std::string> Value) : FName(Name) {
    if (const char* Old = std::getenv(Name))
        FOld = Old;
    // No value and an empty value come to the same here: both remove the variable.
    PutEnv(FName, Value.value_or(""));
}

ScopedEnv::~ScopedEnv() {
    PutEnv(FName, FOld.value_or(""));
}

ScopedAppData::ScopedAppData(std::optional<std::string> Value, unsigned long Type) {
    const HKEY Key = OpenShellFolders();
    DWORD OldType = 0, Size = 0;
    // The first query asks only for the size and the second fetches the bytes. They are kept raw
    // with their type, including a stored terminating zero, so the destructor can write back
    // exactly what was there.
    if (RegQueryValueExA(Key, "AppData", nullptr, &OldType, nullptr, &Size) == ERROR_SUCCESS) {
        std::string Old(Size, '\0');
        RegQueryValueExA(Key, "AppData", nullptr, &OldType, reinterpret_cast<BYTE*>(Old.data()), &Size);
        FHad = true;
        FOldType = OldType;
        FOld = Old.substr(0, Size);
    }
    // For the two string types the size must count the terminating zero: "abc" is written as 4
    // bytes, but as 3 under another type.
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

// The executable lies in the temporary folder too: with "AppData" gone, the settings file is
// looked for beside it.
ScopedConfigHome::ScopedConfigHome(const std::string& ExeName)
    : FHome(FDir.Path()), FExeName(ExeName), FExe(FDir / (ExeName + ".exe")) {}

} // namespace vexo::test
