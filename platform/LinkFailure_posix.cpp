#include "platform/LinkFailureText_p.h"

#include <cerrno>
#include <cstring>

namespace vexo::detail {

const char* const OneAndAHalfStopBitsText = "1.5 stop bits cannot be set on this system";
const char* const RateWithoutConstantText = "the system has no setting for this bit rate";

std::string SystemErrorText(int Code) {
    return std::strerror(Code);
}

std::string SystemReason(const TLinkFailure& F) {
    std::string Text = std::strerror(F.Errno);
    // Serial devices belong to a group (dialout on Debian) whose members may open them.
    if ((F.Errno == EACCES || F.Errno == EPERM) && std::strcmp(F.Call, "open") == 0)
        Text += "; the device's group, usually dialout, must include the user";
    return Text;
}

} // namespace vexo::detail
