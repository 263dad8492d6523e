#pragma once
// Helpers for the tests of the core on Windows: temporary folders, the user's "AppData" value
// in the registry, and an executable path pinned for the scope.
#include <optional>
#include <string>

namespace vexo::wintest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return FPath + "\\" + Name; }

private:
    std::string FPath;
};

// Sets the current user's shell folder value "AppData" (nullopt deletes it; Type is the
// registry type, REG_SZ by default) for the scope, and puts the old one back after it.
class ScopedAppData {
public:
    explicit ScopedAppData(std::optional<std::string> Value, unsigned long Type = 1 /* REG_SZ */);
    ~ScopedAppData();
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    bool FHad = false;
    unsigned long FOldType = 0;
    std::string FOld;
};

// Points "AppData" at a temporary folder and pins the executable's path to <Dir>\ExeName, so
// that the settings file is <tmp>\<name>.ini and the prefix's own folder is never touched.
class ScopedSettingsHome {
public:
    explicit ScopedSettingsHome(const std::string& ExeName = "vexo-test.exe");
    ~ScopedSettingsHome();
    const std::string& Dir() const { return FDir.Path(); }
    std::string IniPath() const;

private:
    TempDir FDir;
    ScopedAppData FAppData;
    std::optional<std::string> FOldExe;
    std::string FExeName;
};

std::optional<std::string> ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Bytes);

} // namespace vexo::wintest
