/*
 * Turns a failure record into one line of text: the call, the device or address if there is one, a
 * colon and the reason. Most reasons are worded here; those that depend on the system come from
 * the detail functions and constants, which each platform defines for itself.
 */
#include "platform/LinkFailure.h"
#include "platform/LinkFailureText_p.h"

namespace vexo {
namespace {

std::string Reason(const TLinkFailure& F) {
    switch (F.Cause) {
    case TLinkCause::None:
        return "";
    case TLinkCause::System:
        return detail::SystemReason(F);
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
        return detail::OneAndAHalfStopBitsText;
    case TLinkCause::StopBitsUnknown:
        return "only 1 or 2 stop bits can be set";
    case TLinkCause::RateWithoutConstant:
        return detail::RateWithoutConstantText;
    case TLinkCause::ShortWrite:
        // A stalled write, for example, arrives with ETIMEDOUT and gets the system's text after
        // the colon. With 0 there is no system reason, and looking one up would add a misleading
        // text.
        return F.Errno != 0 ? "not all bytes went out: " + detail::SystemErrorText(F.Errno)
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
    // Reached only by a value outside the enumeration, such as one cast from a number.
    return "unknown cause";
}

} // namespace

std::string DescribeLinkFailure(const TLinkFailure& F) {
    // Without this early return, None would give a lone ": " instead of an empty text.
    if (F.Cause == TLinkCause::None)
        return "";
    std::string Line = F.Call;
    // "open" and "/dev/ttyS0" give "open /dev/ttyS0: held by another program"; without a target it
    // is "open: held by another program".
    if (!F.Target.empty())
        Line += (Line.empty() ? "" : " ") + F.Target;
    return Line + ": " + Reason(F);
}

} // namespace vexo
