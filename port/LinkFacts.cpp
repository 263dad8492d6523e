/*
 * Joins strings without keeping state, for settings keys and for the list of rates.
 */
#include "port/LinkFacts.h"

namespace vexo {

std::string PortKey(std::string_view PortName, std::string_view Suffix) {
    std::string Key(PortName);
    Key += Suffix;
    return Key;
}

std::string RateList(std::string_view LastSeparator) {
    std::string List;
    for (size_t I = 0; I < std::size(BaudRates); ++I) {
        // With " or " as LastSeparator the list ends in "57600 or 115200".
        if (I > 0)
            List += I + 1 == std::size(BaudRates) ? LastSeparator : std::string_view(", ");
        List += std::to_string(BaudRates[I]);
    }
    return List;
}

} // namespace vexo
