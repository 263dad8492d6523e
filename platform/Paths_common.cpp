#include "platform/Paths.h"
#include "platform/StartupPath.h"

#include <utility>

namespace vexo {
namespace {
std::optional<std::string> ExeOverride;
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
