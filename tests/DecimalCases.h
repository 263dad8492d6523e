#pragma once
// Numbers as people type them, and what every program of the project makes of them, with a
// range of 0 to 1023 (PWM's): the one table that the reader itself and each program are held to.
#include <optional>
#include <ostream>

namespace vexo::test {

struct DecimalCase {
    const char* Name;
    const char* Text;
    std::optional<long> Value; // nothing: refused
};
inline void PrintTo(const DecimalCase& Row, std::ostream* Out) {
    *Out << Row.Name;
}

constexpr long DecimalCaseMin = 0, DecimalCaseMax = 1023;

inline const DecimalCase DecimalCases[] = {
    {"Zero", "0", 0},
    {"Plain", "512", 512},
    {"Highest", "1023", 1023},
    {"LeadingZeroIsDecimal", "0512", 512},
    {"ManyLeadingZeros", "00000000000000000000001023", 1023},
    {"MinusZero", "-0", 0},
    {"AboveRange", "1024", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"Empty", "", std::nullopt},
    {"MinusAlone", "-", std::nullopt},
    {"Hex", "0x3ff", std::nullopt},
    {"UpperHex", "0X1", std::nullopt},
    {"Binary", "0b1", std::nullopt},
    {"OctalPrefix", "0o7", std::nullopt},
    {"Plus", "+512", std::nullopt},
    {"LeadingSpace", " 512", std::nullopt},
    {"TrailingSpace", "512 ", std::nullopt},
    {"TrailingNewline", "512\n", std::nullopt},
    {"Tab", "\t5", std::nullopt},
    {"Fraction", "5.0", std::nullopt},
    {"Exponent", "5e2", std::nullopt},
    {"Suffix", "512k", std::nullopt},
    {"Underscore", "1_0", std::nullopt},
    {"DoubleMinus", "--1", std::nullopt},
    {"Nan", "nan", std::nullopt},
    {"Inf", "inf", std::nullopt},
    {"PastInt64", "9223372036854775808", std::nullopt},
    {"PastUint64", "18446744073709551616", std::nullopt},
    {"FarPast", "99999999999999999999999999999999", std::nullopt},
    {"ArabicIndicDigit", "\xd9\xa5", std::nullopt},
};

} // namespace vexo::test
