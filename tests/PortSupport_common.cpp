/*
 * Builds the one-line form of a link failure: the cause's name from a table, then the call, the
 * error's name from the system's own ErrnoName, and the target.
 */
#include "tests/PortSupport.h"
#include "tests/PortSupport_p.h"

#include <iterator>

namespace vexo::test {

std::string CauseLine(const TLinkFailure& F) {
    // Indexed by the cause's numeric value, so the names must stand in the order of TLinkCause; a
    // swapped pair would still compile.
    static const char* const Names[] = {"None",
                                        "System",
                                        "NotOpen",
                                        "Nested",
                                        "TooLong",
                                        "HeldByAnotherProgram",
                                        "NotASerialDevice",
                                        "DataBitsUnsupported",
                                        "ParityUnsupported",
                                        "OneAndAHalfStopBits",
                                        "StopBitsUnknown",
                                        "RateWithoutConstant",
                                        "ShortWrite",
                                        "LineError",
                                        "TimedOut",
                                        "ReplyTooLong",
                                        "AddressNotIPv4",
                                        "NoDialog",
                                        "Cancelled"};
    // Ties the table's length to Cancelled as the last cause: one inserted before it without a
    // name here stops the build.
    static_assert(std::size(Names) == static_cast<size_t>(TLinkCause::Cancelled) + 1);
    std::string Line = Names[static_cast<size_t>(F.Cause)];
    // An Errno of 0 adds nothing. ShortWrite from "write" with EAGAIN and no target gives
    // "ShortWrite write EAGAIN".
    for (const std::string& Part :
         {std::string(F.Call), F.Errno != 0 ? detail::ErrnoName(F.Errno) : std::string(), F.Target})
        if (!Part.empty())
            Line += " " + Part;
    return Line;
}

} // namespace vexo::test
