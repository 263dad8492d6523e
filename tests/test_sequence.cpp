// Ranges, checks, waits and test sequences of the client library: the sequence file's lines good
// and bad, and the runner on a scripted link against the fake tick counter, so that sleeps and
// waits take no real time; then the TAP and JUnit forms of its reports.
#include "DecimalCases.h"
#include "TestSupport.h"
#include "client/Checks.h"
#include "client/Sequence.h"
#include "client/TestReports.h"

#include <gtest/gtest.h>

#include <deque>

namespace vexo::test {
namespace {

// --- Ranges ---
struct RangeRow {
    // Becomes the last part of the test's name through the lambda at the end of the table.
    // GoogleTest wants such names unique within the suite and made of letters, digits and
    // underscores, so give a new row a name of that form.
    const char* Name;
    const char* Text;
    std::optional<TRange> Range; // nothing: refused
    const char* Message;         // when refused
};
// GoogleTest finds this by the type of its argument and uses it when it prints a parameter.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const RangeRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class RangeTest : public ::testing::TestWithParam<RangeRow> {};

TEST_P(RangeTest, ReadsLowDotDotHigh) {
    // 7..7 is in no row of the table, so a range that ParseRange left alone can be told from one
    // that it wrote.
    TRange Range{7, 7};
    const auto Error = ParseRange(GetParam().Text, Range);
    if (GetParam().Range) {
        ASSERT_FALSE(Error) << *Error;
        EXPECT_EQ(Range, *GetParam().Range);
        // The round trip holds RangeText to the same form that ParseRange reads: -10..-1 must come
        // back as the same two numbers, signs included.
        TRange Back;
        EXPECT_FALSE(ParseRange(RangeText(Range), Back));
        EXPECT_EQ(Back, Range) << "read back";
        return;
    }
    ASSERT_TRUE(Error);
    EXPECT_EQ(*Error, GetParam().Message);
    // A refused text must leave the caller's range as it was, even when the low end alone was
    // good, as in '1..+2'.
    EXPECT_EQ(Range, (TRange{7, 7}));
}

// The text is parted at the first two dots found together, and what follows belongs to the high
// end: '1...5' gives '1' and '.5', and '1..2..3' gives '1' and '2..3'. Without two dots together
// the whole text is refused as no range. Each end is then read as strict decimal within int16, and
// last the low end may not be above the high one. The expected messages quote the text as it was
// typed, blanks included.
INSTANTIATE_TEST_SUITE_P(
    Texts, RangeTest,
    ::testing::Values(
        RangeRow{"Plain", "480..540", TRange{480, 540}, ""}, RangeRow{"OneValue", "5..5", TRange{5, 5}, ""},
        RangeRow{"Negative", "-10..-1", TRange{-10, -1}, ""},
        RangeRow{"WholeRange", "-32768..32767", TRange{-32768, 32767}, ""},
        RangeRow{"LeadingZeroIsDecimal", "0010..0100", TRange{10, 100}, ""},
        RangeRow{"LowAboveHigh", "540..480", std::nullopt, "'540..480': 540 is above 480"},
        RangeRow{"BelowInt16", "-32769..0", std::nullopt, "'-32769..0': -32769 not in range -32768 to 32767"},
        RangeRow{"AboveInt16", "0..32768", std::nullopt, "'0..32768': 32768 not in range -32768 to 32767"},
        RangeRow{"Hex", "0x10..20", std::nullopt, "'0x10..20': '0x10' is not a decimal number"},
        RangeRow{"Plus", "1..+2", std::nullopt, "'1..+2': '+2' is not a decimal number"},
        RangeRow{"ThreeDots", "1...5", std::nullopt, "'1...5': '.5' is not a decimal number"},
        RangeRow{"TwoRanges", "1..2..3", std::nullopt, "'1..2..3': '2..3' is not a decimal number"},
        RangeRow{"NoHigh", "1..", std::nullopt, "'1..': '' is not a decimal number"},
        RangeRow{"NoLow", "..1", std::nullopt, "'..1': '' is not a decimal number"},
        RangeRow{"OneNumber", "512", std::nullopt, "'512' is not a range LO..HI"},
        RangeRow{"Dash", "1-5", std::nullopt, "'1-5' is not a range LO..HI"},
        RangeRow{"Blank", " 1..5", std::nullopt, "' 1..5': ' 1' is not a decimal number"},
        RangeRow{"Empty", "", std::nullopt, "'' is not a range LO..HI"},
        // The monitor's limits and value axis are typed in this form too.
        RangeRow{"PlotLimits", "100..900", TRange{100, 900}, ""},
        RangeRow{"NegativeEnds", "-100..-5", TRange{-100, -5}, ""},
        RangeRow{"OneValueLimit", "777..777", TRange{777, 777}, ""},
        RangeRow{"LeadingZeros", "0512..0900", TRange{512, 900}, ""},
        RangeRow{"Reversed", "900..100", std::nullopt, "'900..100': 900 is above 100"},
        RangeRow{"NoSeparator", "100-900", std::nullopt, "'100-900' is not a range LO..HI"},
        RangeRow{"OpenEnd", "100..", std::nullopt, "'100..': '' is not a decimal number"},
        RangeRow{"Spaces", "1 .. 2", std::nullopt, "'1 .. 2': '1 ' is not a decimal number"},
        RangeRow{"ThreeDotsShort", "1...2", std::nullopt, "'1...2': '.2' is not a decimal number"},
        RangeRow{"OutOfRange", "0..40000", std::nullopt, "'0..40000': 40000 not in range -32768 to 32767"},
        RangeRow{"Fraction", "1.5..2", std::nullopt, "'1.5..2': '1.5' is not a decimal number"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Checks ---
TEST(Check, MinAndMaxOfEveryCheckedChannelAgainstItsRange) {
    // The index counts from 0 and the printed name from 1, so Ranges[1] is ADC2 and Ranges[3] is
    // ADC4. The two channels left without a range appear in neither the text nor the JSON.
    TChannelRanges Ranges;
    Ranges[1] = TRange{480, 540};
    Ranges[3] = TRange{480, 499};
    TSampleSpan Span;
    // ADC1 moves from 1 to 9 here, but it has no range and so cannot affect the result. ADC2 falls
    // from 503 to 498 while ADC4 rises from 498 to 503, so both orders must give min 498 and max
    // 503. That lies within 480..540, but 503 is above 499, and one failed channel fails the whole
    // check.
    Span.Add({1, 503, 0, 498});
    Span.Add({9, 498, 0, 503});
    const TCheckResult R = EvaluateCheck(Ranges, Span, 2);
    EXPECT_FALSE(R.Pass());
    EXPECT_EQ(CheckText(R), "ADC2 min=498 max=503 pass 480..540\nADC4 min=498 max=503 FAIL 480..499\n");
    EXPECT_EQ(CheckJson(R),
              "{\"pass\":false,\"samples\":2,\"checks\":["
              "{\"channel\":\"ADC2\",\"min\":498,\"max\":503,\"low\":480,\"high\":540,\"pass\":true},"
              "{\"channel\":\"ADC4\",\"min\":498,\"max\":503,\"low\":480,\"high\":499,\"pass\":false}]}");
}

TEST(Check, TheEndsOfARangeAreInIt) {
    TChannelRanges Ranges;
    // The widest range int16 allows, met at both ends by the two samples below. The range 5..5
    // beside it shows that a single value is a range that can pass.
    Ranges[0] = TRange{-32768, 32767};
    Ranges[2] = TRange{5, 5};
    TSampleSpan Span;
    Span.Add({-32768, 0, 5, 0});
    Span.Add({32767, 0, 5, 0});
    EXPECT_TRUE(EvaluateCheck(Ranges, Span, 2).Pass());
    // rfind with a start of 0 can match only at the front, so this tests how the JSON begins and
    // leaves the list of channels out of it.
    EXPECT_EQ(CheckJson(EvaluateCheck(Ranges, Span, 2)).rfind("{\"pass\":true,\"samples\":2,", 0), 0u);
}

TEST(Check, ASampleThatWasNotAnsweredFailsTheCheck) {
    TChannelRanges Ranges;
    Ranges[0] = TRange{0, 10};
    TSampleSpan Span;
    Span.Add({5, 0, 0, 0});
    // The last argument is how many samples were asked for. Only one of the three came in, so the
    // channel passes on the value it has and the result as a whole still fails.
    const TCheckResult R = EvaluateCheck(Ranges, Span, 3);
    EXPECT_TRUE(R.Checks[0].Pass);
    EXPECT_FALSE(R.Pass());
    // Nothing asked for and nothing read is a failure too. Comparing the two counts is not enough,
    // as 0 equals 0 here, yet no value was ever seen in range.
    EXPECT_FALSE(EvaluateCheck(Ranges, TSampleSpan{}, 0).Pass());
}

// --- The sequence file, a line at a time ---
struct LineRow {
    const char* Name;
    const char* Line;
    // Written without the 'bench.seq:1: ' in front, which the test adds, since each row is the
    // first line of its file.
    const char* Error; // nullptr: a good line
};
void PrintTo(const LineRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class SequenceLineTest : public ::testing::TestWithParam<LineRow> {};

TEST_P(SequenceLineTest, IsAStepOrSaysWhyNotWithFileAndLine) {
    // The row goes in with no line feed after it, so a last line that the file does not end
    // properly must still be read.
    const TSequence S = ParseSequence("bench.seq", GetParam().Line);
    if (GetParam().Error) {
        EXPECT_TRUE(S.Steps.empty());
        ASSERT_EQ(S.Errors.size(), 1u);
        EXPECT_EQ(S.Errors[0], "bench.seq:1: " + std::string(GetParam().Error));
    } else {
        // The streamed text is evaluated only when the assertion fails, and then there is an error
        // to show. ASSERT rather than EXPECT here and below, because the test must not go on to
        // Steps[0] when there is no step.
        ASSERT_EQ(S.Errors.size(), 0u) << S.Errors[0];
        ASSERT_EQ(S.Steps.size(), 1u);
        EXPECT_EQ(S.Steps[0].Line, 1u);
    }
}

// Words are parted by blanks and tabs, and names are matched in lower case only. A '#' opens a
// comment just at the start of a line, so in 'adc # first' it counts as a value. In 'adc1= 1..2'
// the blank ends the word, which leaves adc1 with an empty range. The longest sleep is a day, 24 *
// 60 * 60 * 1000 = 86400000 ms. A wait gives within in seconds, where a fraction is allowed, but
// interval in whole milliseconds, where 0.5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, SequenceLineTest,
    ::testing::Values(
        LineRow{"Adc", "adc", nullptr}, LineRow{"Pwm", "pwm 1023 0", nullptr},
        LineRow{"PwmLeadingZeros", "pwm 0512 007", nullptr}, LineRow{"Sleep", "sleep 0", nullptr},
        LineRow{"SleepADay", "sleep 86400000", nullptr},
        LineRow{"CheckOneRange", "check adc1=0..10", nullptr},
        LineRow{"CheckAll", "check adc4=1..2 adc3=-5..5 adc2=0..0 adc1=9..9 samples=10000", nullptr},
        LineRow{"CheckSamplesFirst", "check samples=1 adc2=0..1", nullptr},
        LineRow{"Wait", "wait adc1=500..510", nullptr},
        LineRow{"WaitAll", "wait adc2=0..5 within=0.5 interval=0", nullptr},
        LineRow{"WaitWithinZero", "wait adc2=0..5 within=0", nullptr},
        LineRow{"BlanksAndTabs", " \t check\tadc1=1..2   samples=2 \t", nullptr},
        LineRow{"CarriageReturn", "adc\r", nullptr},
        LineRow{"UnknownStep", "read", "unknown step 'read' (adc, pwm, sleep, check or wait)"},
        LineRow{"UpperCaseStep", "ADC", "unknown step 'ADC' (adc, pwm, sleep, check or wait)"},
        LineRow{"AdcWithValue", "adc 1", "adc takes no values, not '1'"},
        LineRow{"TrailingComment", "adc # first", "adc takes no values, not '#'"},
        LineRow{"PwmOneValue", "pwm 5", "pwm takes two values, PWM1 and PWM2, 0 to 1023"},
        LineRow{"PwmThreeValues", "pwm 1 2 3", "pwm takes two values, PWM1 and PWM2, 0 to 1023"},
        LineRow{"PwmTooHigh", "pwm 0 1024", "pwm: PWM2: 1024 not in range 0 to 1023"},
        LineRow{"PwmHex", "pwm 0x3ff 0", "pwm: PWM1: '0x3ff' is not a decimal number"},
        LineRow{"SleepNone", "sleep", "sleep takes one value, MS, 0 to 86400000"},
        LineRow{"SleepFraction", "sleep 1.5", "sleep: '1.5' is not a decimal number"},
        LineRow{"SleepNegative", "sleep -1", "sleep: -1 not in range 0 to 86400000"},
        LineRow{"SleepPastADay", "sleep 86400001", "sleep: 86400001 not in range 0 to 86400000"},
        LineRow{"CheckNoRange", "check", "check needs at least one range, as adc1=LO..HI"},
        LineRow{"CheckSamplesAlone", "check samples=5", "check needs at least one range, as adc1=LO..HI"},
        LineRow{"CheckBadRange", "check adc1=5..1", "check: adc1: '5..1': 5 is above 1"},
        LineRow{"CheckRangeTwice", "check adc1=1..2 adc1=1..3", "check: adc1 given twice"},
        LineRow{"CheckSamplesTwice", "check adc1=1..2 samples=1 samples=2", "check: samples given twice"},
        LineRow{"CheckSamplesZero", "check adc1=1..2 samples=0", "check: samples: 0 not in range 1 to 10000"},
        LineRow{"CheckSamplesTooMany", "check adc1=1..2 samples=10001",
                "check: samples: 10001 not in range 1 to 10000"},
        LineRow{"CheckWithin", "check adc1=1..2 within=3",
                "check: unknown setting 'within' (adc1 to adc4, samples)"},
        LineRow{"CheckAdc5", "check adc5=1..2", "check: unknown setting 'adc5' (adc1 to adc4, samples)"},
        LineRow{"CheckUpperCaseName", "check ADC1=1..2",
                "check: unknown setting 'ADC1' (adc1 to adc4, samples)"},
        LineRow{"CheckNoEquals", "check adc1 1..2", "check: 'adc1' is not NAME=VALUE"},
        LineRow{"CheckNoName", "check =1..2", "check: '=1..2' is not NAME=VALUE"},
        LineRow{"CheckBlankAroundEquals", "check adc1= 1..2", "check: adc1: '' is not a range LO..HI"},
        LineRow{"WaitNoRange", "wait within=5", "wait needs at least one range, as adc1=LO..HI"},
        LineRow{"WaitSamples", "wait adc1=1..2 samples=3",
                "wait: unknown setting 'samples' (adc1 to adc4, within, interval)"},
        LineRow{"WaitWithinNan", "wait adc1=1..2 within=nan",
                "wait: within: 'nan' is not a number of seconds from 0 to 86400"},
        LineRow{"WaitWithinNegative", "wait adc1=1..2 within=-1",
                "wait: within: '-1' is not a number of seconds from 0 to 86400"},
        LineRow{"WaitWithinPastADay", "wait adc1=1..2 within=86400.001",
                "wait: within: '86400.001' is not a number of seconds from 0 to 86400"},
        LineRow{"WaitIntervalFraction", "wait adc1=1..2 interval=0.5",
                "wait: interval: '0.5' is not a decimal number"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The pwm step reads its values as every program does: the shared table, for the texts that are
// one word of a line (blanks part the words).
std::vector<DecimalCase> OneWordCases() {
    // A text with a blank in it would become two words of the pwm line, and the test would then
    // see a wrong number of values rather than how one value is read.
    std::vector<DecimalCase> Rows;
    for (const DecimalCase& Row : DecimalCases)
        if (std::string_view(Row.Text).find_first_of(" \t\r\n") == std::string_view::npos)
            Rows.push_back(Row);
    return Rows;
}
class SequenceDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(SequenceDecimalTest, PwmValuesAreStrictDecimal) {
    // The second value is always a good 0, so whether the line is taken depends on the shared text
    // alone.
    const TSequence S = ParseSequence("d.seq", "pwm " + std::string(GetParam().Text) + " 0");
    // A row with a value must also fit the pwm step: one above 1023 would be refused for its
    // range, and this test would fail although the text is good decimal.
    if (GetParam().Value) {
        ASSERT_EQ(S.Steps.size(), 1u) << S.Errors[0];
        EXPECT_EQ(S.Steps[0].Pwm[0], *GetParam().Value);
    } else {
        EXPECT_EQ(S.Steps.size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, SequenceDecimalTest, ::testing::ValuesIn(OneWordCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SequenceFile, SkipsBlankAndCommentLinesAndKeepsTheLineNumbers) {
    const TSequence S = ParseSequence("a.seq", "# warm up\r\n\r\npwm 512  0\r\n   # settle\n\t\nsleep 100\n"
                                               "check adc1=500..520 samples=5\nwait adc2=0..3 within=1.5 "
                                               "interval=20\nadc");
    ASSERT_TRUE(S.Errors.empty()) << S.Errors[0];
    ASSERT_EQ(S.Steps.size(), 5u);
    EXPECT_EQ(S.Steps[0].Line, 3u);
    // The step keeps its words joined by single blanks: the file has two between 512 and 0 and a
    // carriage return at the end. Reports print this text as the step's name.
    EXPECT_EQ(S.Steps[0].Text, "pwm 512 0");
    EXPECT_EQ(S.Steps[0].Pwm[0], 512);
    EXPECT_EQ(S.Steps[1].Line, 6u);
    EXPECT_EQ(S.Steps[1].Ms, 100u);
    EXPECT_EQ(S.Steps[2].Samples, 5u);
    EXPECT_EQ(S.Steps[2].Ranges[0], (TRange{500, 520}));
    // A channel that was not named keeps an empty optional, which is how the check knows to leave
    // it out.
    EXPECT_FALSE(S.Steps[2].Ranges[1]);
    EXPECT_EQ(S.Steps[3].Kind, TStep::TKind::Wait);
    // Seconds in the file become milliseconds in the step: 1.5 gives 1500.
    EXPECT_EQ(S.Steps[3].WithinMs, 1500u);
    // Ms has two uses: for a sleep it is the length, as with the 100 above, and for a wait it is
    // the interval between reads.
    EXPECT_EQ(S.Steps[3].Ms, 20u);
    EXPECT_EQ(S.Steps[4].Line, 9u);
}

TEST(SequenceFile, WaitDefaultsToTenSecondsEveryHundredMilliseconds) {
    const TSequence S = ParseSequence("w.seq", "wait adc1=1..2\ncheck adc1=1..2");
    ASSERT_EQ(S.Steps.size(), 2u);
    EXPECT_EQ(S.Steps[0].WithinMs, 10000u);
    EXPECT_EQ(S.Steps[0].Ms, 100u);
    EXPECT_EQ(S.Steps[1].Samples, 1u);
}

TEST(SequenceFile, EveryBadLineIsToldAndNoStepKept) {
    const TSequence S = ParseSequence("dir/b.seq", "adc\npwm 1\nadc\n\nsleep x\n");
    EXPECT_EQ(S.Errors,
              (std::vector<std::string>{"dir/b.seq:2: pwm takes two values, PWM1 and PWM2, 0 to 1023",
                                        "dir/b.seq:5: sleep: 'x' is not a decimal number"}));
}

TEST(SequenceFile, AFileWithoutStepsIsRefused) {
    // No single line is at fault here, so the message carries the file name without a line number.
    for (const char* Text : {"", "\n\n", "# only a comment\n"})
        EXPECT_EQ(ParseSequence("e.seq", Text).Errors, std::vector<std::string>{"e.seq: no steps"}) << Text;
}

// --- The runner, on a scripted link against the fake tick counter ---
// Each read takes ReadMs and gives the next scripted answer (the last one again when the script
// is done); a reading of nullopt times out. What was sent, and when each read began, is kept.
class ScriptedLink final : public TBoardLink {
public:
    // The clock is held by reference and moved by each read, so it must outlive the link.
    explicit ScriptedLink(FakeTickClock& C) : Clock(C) {}
    TADCRead Read() override {
        // Noted before the clock moves, so this is when the read began, not when it was answered.
        // Unsigned subtraction gives the right distance even after the counter has wrapped to 0.
        ReadAt.push_back(Clock.Ticks - Start);
        // A timeout costs ReadMs as well, 5 ms unless a test changes it, whatever time its message
        // speaks of.
        Clock.Ticks += ReadMs;
        TADCRead R;
        // A copy, because the front of the script is removed below. Last may itself be nullopt, so
        // a script that ends with a timeout goes on timing out.
        const auto Answer = Script.empty() ? Last : Script.front();
        if (!Script.empty()) {
            Last = Script.front();
            Script.pop_front();
        }
        if (Answer) {
            R.Status = TReadStatus::Ok;
            R.Values = *Answer;
        } else {
            R.Status = TReadStatus::Timeout;
        }
        return R;
    }
    TSendResult SetPWM(uint16_t Pwm1, uint16_t Pwm2) override {
        // Kept before the result is made, so a send that is told to fail is recorded too.
        Sent.push_back({Pwm1, Pwm2});
        TSendResult R;
        R.Ok = !SendFails;
        return R;
    }
    std::string Describe(const TADCRead& Failed) const override {
        return Failed.Status == TReadStatus::Timeout ? "no reply within 200 ms" : "error";
    }
    std::string Describe(const TSendResult&) const override { return "send refused"; }

    FakeTickClock& Clock;
    // Members are initialized in the order they are declared, so this must stay below Clock, which
    // it reads.
    uint32_t Start = Clock.Ticks;
    uint32_t ReadMs = 5;
    bool SendFails = false;
    std::deque<std::optional<TADCValues>> Script;
    // With no script and no change here, a read answers with four zeros.
    std::optional<TADCValues> Last = TADCValues{0, 0, 0, 0};
    std::vector<uint32_t> ReadAt; // ms after the link was made
    std::vector<TPWMValues> Sent;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override { Clock.Install(); }
    // EXPECT, as GoogleTest allows ASSERT only in functions that return void. A bad text fails the
    // test but does not stop it, so the texts given here must parse.
    std::vector<TStep> Steps(const char* Text) {
        const TSequence S = ParseSequence("r.seq", Text);
        EXPECT_TRUE(S.Errors.empty()) << S.Errors[0];
        return S.Steps;
    }
    // Runs the text and also checks the callback: it must be called once for each report, in step
    // order, skipped steps included. The link is shared by the runs of one test, so ReadAt, Sent
    // and what is left of Script carry over to the next run.
    std::vector<TStepReport> Run(const char* Text, bool StopOnFailure = false) {
        std::vector<size_t> Order;
        auto Reports = RunSequence(Link, Steps(Text), StopOnFailure,
                                   [&](size_t I, const TStepReport&) { Order.push_back(I); });
        for (size_t I = 0; I < Order.size(); ++I)
            EXPECT_EQ(Order[I], I);
        // Needed beside the loop, which would pass without a single comparison if the callback
        // were never called.
        EXPECT_EQ(Order.size(), Reports.size());
        return Reports;
    }
    // Just below the counter's wrap, so that no wait may end early or hang there.
    FakeTickClock Clock{0xFFFFFF00u, 0, 1};
    // Declared after Clock because it takes its start time from it when it is made.
    ScriptedLink Link{Clock};
};

TEST_F(RunnerTest, SleepTakesItsTimeOnTheTickCounter) {
    // The counter starts 256 ticks below its wrap, so this sleep crosses it and ends at 750 - 256
    // = 494. A plain comparison of the end time with the current one would end the sleep at once
    // or far too late.
    const auto R = Run("sleep 750\nsleep 0");
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    EXPECT_EQ(R[0].TimeMs, 750u);
    EXPECT_EQ(R[1].TimeMs, 0u);
    EXPECT_EQ(Clock.Ticks - Link.Start, 750u);
    // A sleep must leave the board alone.
    EXPECT_TRUE(Link.ReadAt.empty());
}

TEST_F(RunnerTest, PwmSendsBothValuesAndAFailedSendFailsTheStep) {
    auto R = Run("pwm 1023 7");
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    ASSERT_EQ(Link.Sent.size(), 1u);
    EXPECT_EQ(Link.Sent[0], (TPWMValues{1023, 7}));
    Link.SendFails = true;
    R = Run("pwm 1 2");
    EXPECT_EQ(R[0].Status, TStepStatus::Failed);
    EXPECT_EQ(R[0].Reason, "send refused");
}

TEST_F(RunnerTest, AdcNotesTheValuesAndATimeoutFailsIt) {
    // One answer for each adc step; the negative value shows that readings are signed.
    Link.Script = {TADCValues{1, -2, 3, 1023}, std::nullopt};
    const auto R = Run("adc\nadc");
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    EXPECT_EQ(R[0].Notes, std::vector<std::string>{"ADC1=1 ADC2=-2 ADC3=3 ADC4=1023"});
    EXPECT_EQ(R[1].Status, TStepStatus::Failed);
    EXPECT_EQ(R[1].Reason, "no reply within 200 ms");
}

TEST_F(RunnerTest, CheckReadsItsSamplesOneAfterTheOther) {
    Link.Script = {TADCValues{500, 0, 0, 0}, TADCValues{505, 0, 0, 0}, TADCValues{510, 0, 0, 0},
                   TADCValues{500, 0, 0, 0}, TADCValues{521, 0, 0, 0}};
    const auto R = Run("check adc1=500..510 samples=3\ncheck adc1=500..520 adc2=0..0 samples=2");
    // No pause between samples: each read starts when the one before ends, 5 ms later. The second
    // check starts at 15, right after the third read of the first, which is also why that step
    // took 3 * 5 = 15 ms.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 5, 10, 15, 20}));
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    EXPECT_EQ(R[0].Notes, std::vector<std::string>{"ADC1 min=500 max=510 pass 500..510"});
    EXPECT_EQ(R[0].TimeMs, 15u);
    EXPECT_EQ(R[1].Status, TStepStatus::Failed);
    // The reason names only the channels that failed, here because 521 is above 520, while the
    // notes below list each checked channel, those that passed as well.
    EXPECT_EQ(R[1].Reason, "out of range: ADC1 500..521 not in 500..520");
    EXPECT_EQ(R[1].Notes,
              (std::vector<std::string>{"ADC1 min=500 max=521 FAIL 500..520", "ADC2 min=0 max=0 pass 0..0"}));
}

TEST_F(RunnerTest, ACheckWithAnUnansweredSampleFails) {
    Link.Script = {TADCValues{5, 0, 0, 0}, std::nullopt, TADCValues{5, 0, 0, 0}};
    const auto R = Run("check adc1=0..10 samples=3");
    EXPECT_EQ(R[0].Status, TStepStatus::Failed);
    // Both answers are 5 and within range, yet 2 of 3 is not enough. 'The last' is the latest read
    // that went unanswered, here the second, though a good one followed it.
    EXPECT_EQ(R[0].Reason, "1 of 3 reads unanswered, the last: no reply within 200 ms");
}

TEST_F(RunnerTest, WaitReadsAtItsIntervalUntilEveryRangeHolds) {
    // The third answer has ADC1 in range but ADC2 at 9, so it does not count: one reading must
    // satisfy both ranges. The timeout before it does not end the wait.
    Link.Script = {TADCValues{0, 0, 0, 0}, std::nullopt, TADCValues{505, 9, 0, 0}, TADCValues{505, 0, 0, 0}};
    const auto R = Run("wait adc1=500..510 adc2=0..3 within=2 interval=100");
    // The interval runs from the start of one read to the start of the next, so after a 5 ms read
    // the pause is 95 ms.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 100, 200, 300}));
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    EXPECT_EQ(R[0].Notes, std::vector<std::string>{"ADC1=505 ADC2=0 ADC3=0 ADC4=0"});
    // The fourth read starts at 300 and takes 5 ms, and the wait ends with its answer.
    EXPECT_EQ(R[0].TimeMs, 305u);
}

TEST_F(RunnerTest, WaitStartsNoReadOnceItsTimeHasPassed) {
    Link.Script = {std::nullopt, TADCValues{1, 0, 0, 0}};
    const auto R = Run("wait adc1=500..510 within=0.25 interval=100");
    // The next read would be due at 300, past the limit of 250, so it is not made. The script has
    // only two answers; the third read repeats ADC1=1.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 100, 200}));
    EXPECT_EQ(R[0].Status, TStepStatus::Failed);
    EXPECT_EQ(R[0].Reason,
              "no reading had ADC1 in 500..510 within 0.250 s (3 reads, 1 unanswered); the last: "
              "ADC1=1 ADC2=0 ADC3=0 ADC4=0");
    EXPECT_EQ(R[0].Notes,
              std::vector<std::string>{"1 of 3 reads unanswered, the last: no reply within 200 ms"});
}

TEST_F(RunnerTest, AReadDueAtTheLastMomentIsTaken) {
    Link.Script = {TADCValues{1, 0, 0, 0}, TADCValues{1, 0, 0, 0}, TADCValues{5, 0, 0, 0}};
    const auto R = Run("wait adc1=5..5 within=0.2 interval=100");
    // The limit belongs to the wait: the third read is due at exactly 200 ms and must still be
    // made, and it is the one that passes.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 100, 200}));
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
}

TEST_F(RunnerTest, WaitWithoutPauseReadsAsFastAsTheLinkAnswers) {
    Link.Last = TADCValues{1, 0, 0, 0};
    Link.ReadMs = 40;
    const auto R = Run("wait adc1=5..5 within=0.1 interval=0\nwait adc1=1..1 within=0");
    // The first wait reads at 0, 40 and 80, and stops at 120 because its 100 ms are over. The read
    // at 120 is the second wait's: with within=0 a wait still reads once.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 40, 80, 120}));
    EXPECT_EQ(R[0].Status, TStepStatus::Failed);
    EXPECT_EQ(R[1].Status, TStepStatus::Ok);
}

TEST_F(RunnerTest, AReadThatOverrunsTheIntervalIsFollowedAtOnce) {
    Link.Last = TADCValues{1, 0, 0, 0};
    Link.ReadMs = 150;
    Run("wait adc1=5..5 within=0.5 interval=100");
    // Each read outlasts the interval, so the next begins as soon as it ends: at 150, not held
    // back to 200. After the fourth the clock stands at 600, past the limit of 500.
    EXPECT_EQ(Link.ReadAt, (std::vector<uint32_t>{0, 150, 300, 450}));
}

TEST_F(RunnerTest, EveryStepRunsAfterAFailureUnlessToldToStop) {
    Link.Last = TADCValues{1, 0, 0, 0};
    const char* Text = "adc\ncheck adc1=5..5\nsleep 10\nadc";
    auto R = Run(Text);
    ASSERT_EQ(R.size(), 4u);
    EXPECT_EQ(R[1].Status, TStepStatus::Failed);
    EXPECT_EQ(R[3].Status, TStepStatus::Ok);
    // Two adc steps and one sample for the check; the sleep reads nothing.
    EXPECT_EQ(Link.ReadAt.size(), 3u);

    // The second run uses the same link, so the reads of the first must go before they are counted
    // again.
    Link.ReadAt.clear();
    R = Run(Text, true);
    ASSERT_EQ(R.size(), 4u);
    EXPECT_EQ(R[0].Status, TStepStatus::Ok);
    EXPECT_EQ(R[1].Status, TStepStatus::Failed);
    EXPECT_EQ(R[2].Status, TStepStatus::Skipped);
    EXPECT_EQ(R[3].Status, TStepStatus::Skipped);
    EXPECT_EQ(Link.ReadAt.size(), 2u);
}

// --- TAP and JUnit ---
class ReportTest : public RunnerTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base one, so it has to be called, and first, for the clock
        // to be installed before the sequence runs.
        RunnerTest::SetUp();
        Link.Last = TADCValues{500, 0, 7, 512};
        Seq = Steps("# bench\npwm 500 0\ncheck adc1=480..540 samples=2\n\ncheck adc1=0..10\nadc\n");
        Reports = RunSequence(Link, Seq, true, [](size_t, const TStepReport&) {});
    }
    std::vector<TStep> Seq;
    std::vector<TStepReport> Reports;
};

TEST_F(ReportTest, TapPlanThenALinePerStepWithItsReason) {
    std::string Tap = TapHeader(Seq.size());
    for (size_t I = 0; I < Seq.size(); ++I)
        Tap += TapStep(I + 1, Seq[I], Reports[I]);
    // The reason of a failure comes before its notes, each as a '#' line under the step. A skipped
    // step counts as 'ok' with a SKIP directive, and the plan 1..4 includes it.
    EXPECT_EQ(Tap, "TAP version 13\n"
                   "1..4\n"
                   "ok 1 - pwm 500 0\n"
                   "ok 2 - check adc1=480..540 samples=2\n"
                   "# ADC1 min=500 max=500 pass 480..540\n"
                   "not ok 3 - check adc1=0..10\n"
                   "# out of range: ADC1 500..500 not in 0..10\n"
                   "# ADC1 min=500 max=500 FAIL 0..10\n"
                   "ok 4 - adc # SKIP not run: an earlier step failed\n");
}

TEST_F(ReportTest, TapEscapesWhatWouldEndADescription) {
    TStep Step;
    Step.Text = "odd # text \\ here";
    TStepReport Report;
    Report.Status = TStepStatus::Failed;
    Report.Reason = "two\nlines";
    // An unescaped '#' in the description would start a TAP directive, and the backslash is
    // doubled because it is the escape sign. A reason of two lines needs a '#' before each, or the
    // second would no longer be a comment.
    EXPECT_EQ(TapStep(9, Step, Report), "not ok 9 - odd \\# text \\\\ here\n# two\n# lines\n");
}

TEST_F(ReportTest, JUnitHasACaseForEveryStep) {
    // Set by hand to show seconds with three decimals, as a pwm step takes no time on the fake
    // clock. The others keep their own times: two reads make 0.010, one makes 0.005, and the
    // skipped step 0.000.
    Reports[0].TimeMs = 1234;
    // The total of 61001 ms is passed in and printed as it is, not summed from the steps, which
    // come to only 1.249 s. A failure carries its reason in the message attribute and its notes as
    // the element's text; a passed step has its notes in system-out, or closes at once when there
    // are none.
    EXPECT_EQ(
        JUnitReport("b&<\"'>.seq", Seq, Reports, 61001),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuite name=\"b&amp;&lt;&quot;&apos;&gt;.seq\" tests=\"4\" failures=\"1\" errors=\"0\" "
        "skipped=\"1\" time=\"61.001\">\n"
        "  <testcase name=\"line 2: pwm 500 0\" classname=\"b&amp;&lt;&quot;&apos;&gt;.seq\" "
        "time=\"1.234\"/>\n"
        "  <testcase name=\"line 3: check adc1=480..540 samples=2\" "
        "classname=\"b&amp;&lt;&quot;&apos;&gt;.seq\" "
        "time=\"0.010\">\n"
        "    <system-out>ADC1 min=500 max=500 pass 480..540\n</system-out>\n"
        "  </testcase>\n"
        "  <testcase name=\"line 5: check adc1=0..10\" classname=\"b&amp;&lt;&quot;&apos;&gt;.seq\" "
        "time=\"0.005\">\n"
        "    <failure message=\"out of range: ADC1 500..500 not in 0..10\">ADC1 min=500 max=500 FAIL "
        "0..10\n</failure>\n"
        "  </testcase>\n"
        "  <testcase name=\"line 6: adc\" classname=\"b&amp;&lt;&quot;&apos;&gt;.seq\" time=\"0.000\">\n"
        "    <skipped/>\n"
        "  </testcase>\n"
        "</testsuite>\n");
}

struct XmlRow {
    const char* Name;
    // Strings that know their length, because one row has a zero byte inside and a plain C string
    // would end there.
    std::string Text, Xml;
    bool InAttribute = true;
};
void PrintTo(const XmlRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class XmlEscapedTest : public ::testing::TestWithParam<XmlRow> {};

TEST_P(XmlEscapedTest, GivesTextThatXmlCarries) {
    // In an attribute a parser turns a raw tab or line end into a blank, so they are written as
    // character references. In element text tab and line feed can stay, but a carriage return is
    // still escaped, since parsers drop or change a raw one.
    EXPECT_EQ(XmlEscaped(GetParam().Text, GetParam().InAttribute), GetParam().Xml);
}

// Bytes that are not valid UTF-8 are replaced one by one with U+FFFD, written EF BF BD: the three
// bytes of a surrogate give three of them, and a sequence cut after two bytes gives two. The
// control characters and U+FFFE are well formed but not allowed in XML, so they are replaced as
// well. Existing references are not recognized: '&amp;' has its '&' escaped again. One expected
// text is split in two literals because the 'b' would otherwise be read as part of the hex escape
// before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmlEscapedTest,
    ::testing::Values(XmlRow{"Plain", "udp 127.0.0.1:5020", "udp 127.0.0.1:5020"},
                      XmlRow{"Markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
                      XmlRow{"Entity", "&amp;", "&amp;amp;"},
                      XmlRow{"LineEndsAndTab", "a\tb\r\nc", "a&#9;b&#13;&#10;c"},
                      XmlRow{"LineEndsInText", "a\tb\r\nc", "a\tb&#13;\nc", false},
                      XmlRow{"ControlCharacters", std::string("a\0b\x1b", 4),
                             "a\xEF\xBF\xBD"
                             "b\xEF\xBF\xBD"},
                      XmlRow{"Utf8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                             "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      XmlRow{"Latin1Byte", "caf\xE9", "caf\xEF\xBF\xBD"},
                      XmlRow{"NoLeadByte", "\xF8\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      XmlRow{"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      XmlRow{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      XmlRow{"CutShort", "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      XmlRow{"NotACharacter", "\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace vexo::test
