#include "platform/LinkFailureText_p.h"

#include <windows.h>

namespace vexo::detail {

const char* const OneAndAHalfStopBitsText = "1.5 stop bits cannot be set with 8 data bits";
const char* const RateWithoutConstantText = "the device has no setting for this bit rate";

// The system's own words for a Win32 or Windows Sockets error code (they share one range).
std::string SystemErrorText(int Code) {
    if (Code == 0)
        return "refused, with no reason given"; // Wine's SetCommState fails so at times
    char* Text = nullptr;
    const DWORD N = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(Code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&Text),
        0, nullptr);
    std::string Result = N > 0 && Text ? std::string(Text, N) : std::string();
    LocalFree(Text);
    while (!Result.empty() &&
           (Result.back() == '\n' || Result.back() == '\r' || Result.back() == ' ' || Result.back() == '.'))
        Result.pop_back();
    return Result.empty() ? "error " + std::to_string(Code)
                          : Result + " (error " + std::to_string(Code) + ")";
}

std::string SystemReason(const TLinkFailure& F) {
    return SystemErrorText(F.Errno);
}

} // namespace vexo::detail
