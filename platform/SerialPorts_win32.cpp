// The port scan on Windows: GetDefaultCommConfigA answers for COM1 to COM99 without opening
// any of them.
#include "platform/SerialPorts.h"

#include <windows.h>

namespace vexo {

// SysfsRoot has no meaning here; the system's own list is asked.
std::vector<std::string> ListSerialPorts(const std::string&) {
    std::vector<std::string> Result;
    for (int N = 1; N <= 99; ++N) {
        const std::string Name = "COM" + std::to_string(N);
        COMMCONFIG Config{};
        DWORD Size = sizeof Config;
        Config.dwSize = sizeof Config;
        if (GetDefaultCommConfigA(Name.c_str(), &Config, &Size))
            Result.push_back(Name);
    }
    return Result;
}

} // namespace vexo
