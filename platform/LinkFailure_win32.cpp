#include "platform/LinkFailure.h"

#include <windows.h>

namespace vexo {
namespace {

// The system's own words for a Win32 or Windows Sockets error code (they share one range).
std::string SystemText(int Code) {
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

std::string Reason(const TLinkFailure& F) {
    switch (F.Cause) {
    case TLinkCause::None:
        return "";
    case TLinkCause::System:
        return SystemText(F.Errno);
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
        return "1.5 stop bits cannot be set with 8 data bits";
    case TLinkCause::StopBitsUnknown:
        return "only 1 or 2 stop bits can be set";
    case TLinkCause::RateWithoutConstant:
        return "the device has no setting for this bit rate";
    case TLinkCause::ShortWrite:
        return F.Errno != 0 ? "not all bytes went out: " + SystemText(F.Errno) : "not all bytes went out";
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
