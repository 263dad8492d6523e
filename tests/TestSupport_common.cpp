/*
 * Makes up the part of the test helpers that needs no call of one particular system: removing
 * temporary folders, reading and writing whole files, and swapping the executable's path for a
 * while. A scoped object changes something when it is made and undoes it when destroyed, so nested
 * ones must end in reverse order. The settings helpers meet on the path from IniPath and pass
 * whole contents through ReadFile and WriteFile.
 */
#include "platform/Paths.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexo::test {

TempDir::~TempDir() {
    std::error_code Ec;
    // Put write permission back first, in case a test took it away (on Windows this clears
    // the read-only attribute, which would stop the removal too).
    for (auto& E : std::filesystem::recursive_directory_iterator(FPath, Ec))
        std::filesystem::permissions(E.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Ec);
    std::filesystem::remove_all(FPath, Ec);
}

std::string TempDir::operator/(const std::string& Name) const {
    return FPath + PathSeparator + Name;
}

// The value the call hands back is kept, and the destructor passes it in again.
ScopedExecutablePath::ScopedExecutablePath(const std::string& Path) : FOld(SetExecutablePathOverride(Path)) {}

ScopedExecutablePath::~ScopedExecutablePath() {
    SetExecutablePathOverride(FOld);
}

std::string ScopedConfigHome::IniPath() const {
    return FDir / (FExeName + ".ini");
}
std::string ScopedConfigHome::Ini() const {
    return ReadFile(IniPath()).value_or("");
}
void ScopedConfigHome::SetIni(const std::string& Bytes) const {
    WriteFile(IniPath(), Bytes);
}
bool ScopedConfigHome::IniExists() const {
    return ReadFile(IniPath()).has_value();
}

// Nothing comes back only when the file cannot be opened; an empty file gives an empty string,
// which is how IniExists tells the two apart.
std::optional<std::string> ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Flushing first brings a failed write to light here; a file that could not be opened ends
    // here too.
    if (!Out.flush())
        throw std::runtime_error("cannot write " + Path);
}

std::vector<std::string> FolderEntries(const std::string& Dir) {
    std::vector<std::string> Names;
    std::error_code Ec;
    for (const auto& E : std::filesystem::directory_iterator(Dir, Ec))
        Names.push_back(E.path().filename().string());
    // The file system lists entries in no fixed order.
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace vexo::test
