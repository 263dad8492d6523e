/*
 * Reads, explains and writes ranges of the form "LO..HI". The refusal goes through the same checks
 * in the same order as the parser, so a new rule in one needs its counterpart in the other.
 */
#include "client/ValueRange.h"

#include "client/DecimalText.h"

#include <cstdint>

namespace vexo {
namespace {
constexpr std::string_view Separator = "..";

struct TEnds {
    std::string_view Lo, Hi;
    bool Split = false;
};

// Splits at the first "..", so "1...5" gives "1" and ".5". The ends are views into Text and must
// not outlive it.
TEnds Ends(std::string_view Text) {
    const size_t At = Text.find(Separator);
    if (At == std::string_view::npos)
        return {};
    return {Text.substr(0, At), Text.substr(At + Separator.size()), true};
}
} // namespace

std::optional<TValueRange> ParseValueRange(std::string_view Text) {
    const TEnds E = Ends(Text);
    if (!E.Split)
        return std::nullopt;
    const auto Lo = ParseDecimal(E.Lo, INT16_MIN, INT16_MAX);
    const auto Hi = ParseDecimal(E.Hi, INT16_MIN, INT16_MAX);
    if (!Lo || !Hi || *Lo > *Hi)
        return std::nullopt;
    return TValueRange{static_cast<int32_t>(*Lo), static_cast<int32_t>(*Hi)};
}

std::string ValueRangeRefusal(std::string_view Text) {
    const TEnds E = Ends(Text);
    if (!E.Split)
        return "'" + std::string(Text) + "' is not a range LO..HI";
    for (const std::string_view End : {E.Lo, E.Hi})
        if (!ParseDecimal(End, INT16_MIN, INT16_MAX))
            return DecimalRefusal(End, INT16_MIN, INT16_MAX);
    // Both ends are valid numbers by now, so only their order can be wrong.
    if (!ParseValueRange(Text))
        return "'" + std::string(Text) + "' has its low end above its high end";
    return {};
}

std::string ValueRangeText(const TValueRange& Range) {
    return std::to_string(Range.Lo) + std::string(Separator) + std::to_string(Range.Hi);
}

} // namespace vexo
