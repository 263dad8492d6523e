#include "client/DecimalText.h"

#include <limits>

namespace vexo {
namespace {

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// Digits only, at least one, into a magnitude that may exceed int64 by one (for the minimum);
// nothing when they run over even that.
std::optional<uint64_t> Magnitude(std::string_view Digits) {
    if (Digits.empty())
        return std::nullopt;
    constexpr uint64_t Limit = uint64_t{std::numeric_limits<int64_t>::max()} + 1;
    uint64_t V = 0;
    for (const char C : Digits) {
        if (!IsDigit(C))
            return std::nullopt;
        const auto D = static_cast<uint64_t>(C - '0');
        if (V > (Limit - D) / 10)
            return std::nullopt;
        V = V * 10 + D;
    }
    return V;
}

// The sign and digits as a number, or nothing; the second says whether the text was decimal at all.
struct TSigned {
    bool Decimal = false;
    std::optional<int64_t> Value;
};

TSigned ReadSigned(std::string_view Text) {
    const bool Negative = !Text.empty() && Text.front() == '-';
    const std::string_view Digits = Negative ? Text.substr(1) : Text;
    TSigned R;
    R.Decimal = !Digits.empty() && Digits.find_first_not_of("0123456789") == std::string_view::npos;
    const auto M = Magnitude(Digits);
    if (!M)
        return R;
    constexpr uint64_t Max = uint64_t{std::numeric_limits<int64_t>::max()};
    if (Negative)
        R.Value = *M > Max ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*M);
    else if (*M <= Max)
        R.Value = static_cast<int64_t>(*M);
    return R;
}

} // namespace

std::optional<int64_t> ParseDecimal(std::string_view Text, int64_t Min, int64_t Max) {
    const TSigned R = ReadSigned(Text);
    if (!R.Value || *R.Value < Min || *R.Value > Max)
        return std::nullopt;
    return R.Value;
}

std::string DecimalRefusal(std::string_view Text, int64_t Min, int64_t Max) {
    if (!ReadSigned(Text).Decimal)
        return "'" + std::string(Text) + "' is not a decimal number";
    return std::string(Text) + " not in range " + std::to_string(Min) + " to " + std::to_string(Max);
}

std::optional<int64_t> ParseDecimalThousandths(std::string_view Text, int64_t Min, int64_t Max) {
    const size_t Point = Text.find('.');
    const std::string_view Whole = Text.substr(0, Point);
    const std::string_view Fraction =
        Point == std::string_view::npos ? std::string_view{} : Text.substr(Point + 1);
    // "5." and ".5" are not written as numbers are; a sign is refused by the digit test.
    if (Whole.empty() || (Point != std::string_view::npos && Fraction.empty()) ||
        Fraction.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto W = Magnitude(Whole);
    constexpr uint64_t Ceiling = uint64_t{std::numeric_limits<int64_t>::max()} / 1000 - 1;
    if (!W || *W > Ceiling)
        return std::nullopt;
    uint64_t Thousandths = *W * 1000;
    uint64_t Scale = 100;
    for (size_t I = 0; I < Fraction.size(); ++I) {
        const auto D = static_cast<uint64_t>(Fraction[I] - '0');
        if (I < 3) {
            Thousandths += D * Scale;
            Scale /= 10;
        } else if (I == 3) {
            Thousandths += D >= 5 ? 1 : 0; // to the nearest thousandth, as a reading's time is shown
        }
    }
    const auto V = static_cast<int64_t>(Thousandths);
    if (V < Min || V > Max)
        return std::nullopt;
    return V;
}

} // namespace vexo
