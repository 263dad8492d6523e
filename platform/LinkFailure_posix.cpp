#include "platform/LinkFailure.h"

#include <cerrno>
#include <cstring>

namespace vexo {
namespace {

std::string SystemReason(const TLinkFailure& F) {
    std::string Text = std::strerror(F.Errno);
    // Serial devices belong to a group (dialout on Debian) whose members may open them.
    if ((F.Errno == EACCES || F.Errno == EPERM) && std::strcmp(F.Call, "open") == 0)
        Text += "; the device's group, usually dialout, must include the user";
    return Text;
}

std::string Reason(const TLinkFailure& F) {
    switch (F.Cause) {
    case TLinkCause::None:
        return "";
    case TLinkCause::System:
        return SystemReason(F);
    case TLinkCause::NotOpen:
        return "the link is not open";
    case TLinkCause::Nested:
        return "called again while one is in progress";
    case TLinkCause::TooLong:
        return "more than 2048 bytes to send";
    case TLinkCause::HeldByAnotherProgram:
        return "held by another program";
    case TLinkCause::NotASerialDevice:
        return "not a serial device";
    case TLinkCause::DataBitsUnsupported:
        return "only 5 to 8 data bits can be set";
    case TLinkCause::ParityUnsupported:
        return "only no, odd and even parity can be set";
    case TLinkCause::OneAndAHalfStopBits:
        return "1.5 stop bits cannot be set on this system";
    case TLinkCause::StopBitsUnknown:
        return "only 1 or 2 stop bits can be set";
    case TLinkCause::RateWithoutConstant:
        return "the system has no setting for this bit rate";
    case TLinkCause::ShortWrite:
        return F.Errno != 0 ? std::string("not all bytes went out: ") + std::strerror(F.Errno)
                            : "not all bytes went out";
    case TLinkCause::LineError:
        return "line error (framing, overrun, break or input overflow); the input was dropped";
    case TLinkCause::TimedOut:
        return "no reply began in time";
    case TLinkCause::ReplyTooLong:
        return "the reply was longer than the count asked for";
    case TLinkCause::AddressNotIPv4:
        return "the address is not four decimal numbers 0 to 255 separated by dots";
    case TLinkCause::NoDialog:
        return "no settings dialog for this kind of link";
    case TLinkCause::Cancelled:
        return "the settings dialog was cancelled";
    }
    return "unknown cause";
}

} // namespace

std::string DescribeLinkFailure(const TLinkFailure& F) {
    if (F.Cause == TLinkCause::None)
        return "";
    std::string Line = F.Call;
    if (!F.Target.empty())
        Line += (Line.empty() ? "" : " ") + F.Target;
    return Line + ": " + Reason(F);
}

} // namespace vexo
