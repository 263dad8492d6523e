/*
 * Finds the running program and the user's configuration folder, and creates folders for private
 * use. UserConfigDir takes its folder from the environment and passes it through NormalisePath,
 * which works on text alone; MakePrivateDirs asks the file system and calls itself for missing
 * parents.
 */
#include "platform/Paths.h"

#include "platform/StartupPath_p.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexo {

std::string detail::ReadExecutablePath() {
    std::vector<char> Buf(256);
    for (;;) {
        const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
        if (N < 0)
            return "vexo-test"; // no /proc: fall back to the tool's own name
        // readlink cuts a long path without an error, so a full buffer may hold only part of it:
        // 256 bytes read into 256 are tried again with 512.
        if (static_cast<size_t>(N) < Buf.size()) {
            std::string Path(Buf.data(), static_cast<size_t>(N));
            // An executable replaced while it runs (an upgrade, a rebuild) reads back with this
            // suffix; the settings file keeps the name it had.
            constexpr std::string_view Deleted = " (deleted)";
            if (Path.size() > Deleted.size() && Path.ends_with(Deleted))
                Path.resize(Path.size() - Deleted.size());
            return Path;
        }
        Buf.resize(Buf.size() * 2);
    }
}

std::string NormalisePath(std::string_view Path) {
    std::string Result;
    Result.reserve(Path.size());
    size_t I = 0;
    while (I < Path.size()) {
        if (Path[I] == '/') {
            ++I;
            continue;
        }
        const size_t End = std::min(Path.find('/', I), Path.size());
        const std::string_view Part = Path.substr(I, End - I);
        I = End;
        if (Part == ".")
            continue;
        // The slash goes before a part, never after it: "/a//./b/" becomes "/a/b", and a relative
        // "a/b" gets none in front.
        if (!Result.empty() || Path.starts_with('/'))
            Result += '/';
        Result += Part;
    }
    // "//" ends as "/", while "" and "./" end as ".".
    if (Result.empty())
        return Path.starts_with('/') ? "/" : ".";
    return Result;
}

std::optional<std::string> UserConfigDir() {
    const char* Xdg = std::getenv("XDG_CONFIG_HOME");
    if (Xdg && Xdg[0] == '/') // relative values are invalid by the XDG rules and ignored
        return NormalisePath(Xdg);
    const char* Home = std::getenv("HOME");
    if (Home && Home[0] != '\0')
        return NormalisePath(std::string(Home) + "/.config");
    return std::nullopt;
}

bool MakePrivateDirs(const std::string& Dir) {
    if (Dir.empty() || Dir.size() >= PATH_MAX)
        return false;
    struct stat St {};
    if (stat(Dir.c_str(), &St) == 0)
        return S_ISDIR(St.st_mode);
    const size_t Slash = Dir.find_last_of('/');
    // Slash > 0 ends the recursion below the root: the parent of "/a" would be the empty text,
    // which is refused above.
    if (Slash != std::string::npos && Slash > 0 && !MakePrivateDirs(Dir.substr(0, Slash)))
        return false;
    // EEXIST means that something took the name after the stat above, as when two programs start
    // together; it counts as success.
    return mkdir(Dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace vexo
