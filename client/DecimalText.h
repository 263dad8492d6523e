#pragma once
// Numbers that people type on a command line, read one way everywhere: an optional "-" where the
// range allows negatives, then decimal digits, and nothing before or after. Leading zeros are
// decimal (0512 is 512), so no C library rule makes 0512 octal or 0x3ff hex, and a value out of
// range is refused rather than wrapped or clamped. The settings file keeps its own rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

// The whole of Text as a decimal integer from Min to Max; nothing when it is not one.
std::optional<int64_t> ParseDecimal(std::string_view Text, int64_t Min, int64_t Max);

// Text as a count of thousandths, written decimal with an optional fraction: "1.5" is 1500,
// "0.0004" rounds to 0. No sign, exponent, "nan" or "inf". From Min to Max thousandths.
std::optional<int64_t> ParseDecimalThousandths(std::string_view Text, int64_t Min, int64_t Max);

// Why ParseDecimal refused Text, in the words of the programs' other range messages:
// "'0x3ff' is not a decimal number" or "1024 not in range 0 to 1023".
std::string DecimalRefusal(std::string_view Text, int64_t Min, int64_t Max);

} // namespace vexo
