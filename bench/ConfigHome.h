#pragma once
// A settings folder of the benchmark's own for its whole run, so that it never reads or
// writes the user's settings: XDG_CONFIG_HOME points at a new folder, removed at the end.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vexo::bench {

class ConfigHome {
public:
    ConfigHome() {
        char Template[] = "/tmp/vexo-bench-XXXXXX";
        if (!mkdtemp(Template))
            throw std::runtime_error("cannot make a settings folder in /tmp");
        FPath = Template;
        setenv("XDG_CONFIG_HOME", FPath.c_str(), 1);
    }
    ~ConfigHome() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

} // namespace vexo::bench
