// The strict decimal reader of command-line numbers, held to the table every program shares, and
// its limits at the ends of the 64-bit range and for seconds with a fraction.
#include "DecimalCases.h"
#include "client/DecimalText.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexo::test {
namespace {

// Each row of the shared table becomes a test of its own. The fixture holds no state, so rows
// cannot influence one another.
class DecimalTableTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTableTest, ReadsOnlyPlainDecimal) {
    // A row without a value covers both a text of the wrong form and a number outside the two
    // limits; this test does not tell them apart.
    const auto Value = ParseDecimal(GetParam().Text, DecimalCaseMin, DecimalCaseMax);
    if (GetParam().Value) {
        // ASSERT leaves the test here when nothing was read, because the next line dereferences
        // the optional.
        ASSERT_TRUE(Value.has_value());
        EXPECT_EQ(*Value, *GetParam().Value);
    } else {
        // The streamed *Value is evaluated only when the expectation fails, and then the optional
        // does hold a number.
        EXPECT_FALSE(Value.has_value()) << *Value;
    }
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Shared, DecimalTableTest, ::testing::ValuesIn(DecimalCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

constexpr int64_t Lowest = std::numeric_limits<int64_t>::min();
constexpr int64_t Highest = std::numeric_limits<int64_t>::max();

// Both limits are inclusive: the limit itself is read and its neighbour outside is refused.
TEST(DecimalTextTest, TheWhole64BitRangeAndNoFurther) {
    EXPECT_EQ(ParseDecimal("9223372036854775807", Lowest, Highest), Highest);
    // The digits of Lowest are one more than Highest, so they cannot be read as a positive int64_t
    // and negated afterwards.
    EXPECT_EQ(ParseDecimal("-9223372036854775808", Lowest, Highest), Lowest);
    // One past the type's own end must be refused and not wrap round to Lowest.
    EXPECT_FALSE(ParseDecimal("9223372036854775808", Lowest, Highest));
    EXPECT_FALSE(ParseDecimal("-9223372036854775809", Lowest, Highest));
    EXPECT_EQ(ParseDecimal("-32768", -32768, 32767), -32768);
    EXPECT_FALSE(ParseDecimal("-32769", -32768, 32767));
}

TEST(DecimalTextTest, RefusalSaysWhetherTheTextWasANumber) {
    EXPECT_EQ(DecimalRefusal("0x3ff", 0, 1023), "'0x3ff' is not a decimal number");
    // The quotes in the message make the leading space visible, which is the reason for the
    // refusal.
    EXPECT_EQ(DecimalRefusal(" 5", 0, 1023), "' 5' is not a decimal number");
    EXPECT_EQ(DecimalRefusal("1024", 0, 1023), "1024 not in range 0 to 1023");
    EXPECT_EQ(DecimalRefusal("-1", 0, 1023), "-1 not in range 0 to 1023");
    // 2 to the power of 64 fits no 64-bit integer, yet it is told as out of range: the form of the
    // text picks the message, not whether it converts.
    EXPECT_EQ(DecimalRefusal("18446744073709551616", 1, 5), "18446744073709551616 not in range 1 to 5");
}

// Seconds, from 0.001 to a billion, as milliseconds.
struct SecondsRow {
    const char* Name;
    const char* Text;
    // No value means that the text must be refused.
    std::optional<int64_t> Ms;
};
void PrintTo(const SecondsRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class DecimalSecondsTest : public ::testing::TestWithParam<SecondsRow> {};

TEST_P(DecimalSecondsTest, ReadsSecondsAsWholeMilliseconds) {
    // The limits count thousandths, so 1 is 0.001 s and 1000000000000 is a billion seconds.
    // Optionals are compared, so a refusal matches a row of std::nullopt.
    EXPECT_EQ(ParseDecimalThousandths(GetParam().Text, 1, 1000000000000), GetParam().Ms);
}

// Rounding comes before the range check: "0.0015" is 1.5 ms and gives 2, while "0.0004" is 0.4 ms,
// becomes 0 and falls below the lower limit of 1. "1000000000.001" is one thousandth above the
// upper limit.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalSecondsTest,
    ::testing::Values(
        SecondsRow{"Whole", "5", 5000}, SecondsRow{"Half", "0.5", 500}, SecondsRow{"Thousandth", "0.001", 1},
        SecondsRow{"LeadingZero", "007.25", 7250}, SecondsRow{"RoundsUp", "0.0015", 2},
        SecondsRow{"RoundsDown", "1.0004", 1000}, SecondsRow{"Billion", "1000000000", 1000000000000},
        SecondsRow{"PastABillion", "1000000000.001", std::nullopt}, SecondsRow{"Zero", "0", std::nullopt},
        SecondsRow{"BelowAThousandth", "0.0004", std::nullopt}, SecondsRow{"Nan", "nan", std::nullopt},
        SecondsRow{"Inf", "inf", std::nullopt}, SecondsRow{"MinusInf", "-inf", std::nullopt},
        SecondsRow{"Huge", "1e400", std::nullopt}, SecondsRow{"Exponent", "1e3", std::nullopt},
        SecondsRow{"Negative", "-1", std::nullopt}, SecondsRow{"Plus", "+1", std::nullopt},
        SecondsRow{"Space", " 1", std::nullopt}, SecondsRow{"TrailingPoint", "5.", std::nullopt},
        SecondsRow{"LeadingPoint", ".5", std::nullopt}, SecondsRow{"TwoPoints", "1.2.3", std::nullopt},
        SecondsRow{"Comma", "0,5", std::nullopt}, SecondsRow{"Hex", "0x10", std::nullopt},
        SecondsRow{"PastInt64", "99999999999999999999", std::nullopt}, SecondsRow{"Empty", "", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace vexo::test
