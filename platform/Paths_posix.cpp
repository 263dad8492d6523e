#include "Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexo {
namespace {
std::optional<std::string> ExeOverride;
}

std::optional<std::string> UserConfigDir() {
    const char* Xdg = std::getenv("XDG_CONFIG_HOME");
    if (Xdg && Xdg[0] == '/') // relative values are invalid by the XDG rules and ignored
        return std::string(Xdg);
    const char* Home = std::getenv("HOME");
    if (Home && Home[0] != '\0') {
        std::string Dir(Home);
        if (Dir.back() != '/')
            Dir += '/';
        return Dir + ".config";
    }
    return std::nullopt;
}

std::string ExecutablePath() {
    if (ExeOverride)
        return *ExeOverride;
    std::vector<char> Buf(256);
    for (;;) {
        const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
        if (N < 0)
            return "vexo-test"; // no /proc: fall back to the tool's own name
        if (static_cast<size_t>(N) < Buf.size())
            return std::string(Buf.data(), static_cast<size_t>(N));
        Buf.resize(Buf.size() * 2);
    }
}

void SetExecutablePathOverride(std::optional<std::string> Path) {
    ExeOverride = std::move(Path);
}

bool MakePrivateDirs(const std::string& Dir) {
    if (Dir.empty())
        return false;
    struct stat St {};
    if (stat(Dir.c_str(), &St) == 0)
        return S_ISDIR(St.st_mode);
    const size_t Slash = Dir.find_last_of('/');
    if (Slash != std::string::npos && Slash > 0 && !MakePrivateDirs(Dir.substr(0, Slash)))
        return false;
    return mkdir(Dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace vexo
