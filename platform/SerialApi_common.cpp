#include "platform/SerialApi.h"

#include <algorithm>
#include <cctype>

namespace vexo {
namespace {
std::string UpperAscii(std::string S) {
    for (char& C : S)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return S;
}
} // namespace

std::string SerialDevicePath(const std::string& PortName) {
    if (PortName.size() > 3 && UpperAscii(PortName.substr(0, 3)) == "COM" &&
        std::all_of(PortName.begin() + 3, PortName.end(), [](unsigned char C) { return std::isdigit(C); })) {
        const std::string Digits = PortName.substr(3);
        if (Digits.size() <= 9) {
            const long N = std::stol(Digits);
            if (N >= 1)
                return "/dev/ttyS" + std::to_string(N - 1);
        }
    }
    if (!PortName.empty() && PortName[0] == '/')
        return PortName;
    return "/dev/" + PortName;
}

} // namespace vexo
