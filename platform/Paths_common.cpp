#include "platform/Paths.h"
#include "platform/StartupPath_p.h"

#include <utility>

namespace vexo {
namespace {
std::optional<std::string> ExeOverride;
} // namespace

const std::string& detail::StartupExecutablePath() {
    static const std::string Path = ReadExecutablePath();
    return Path;
}

namespace {
// Taken while the program starts, before anything can replace the file.
[[maybe_unused]] const std::string& TakenAtStartup = detail::StartupExecutablePath();
} // namespace

std::string ExecutablePath() {
    if (ExeOverride)
        return *ExeOverride;
    return detail::StartupExecutablePath();
}

std::optional<std::string> SetExecutablePathOverride(std::optional<std::string> Path) {
    return std::exchange(ExeOverride, std::move(Path));
}

} // namespace vexo
