/*
 * Judges ADC readings against ranges per channel and puts the verdict into text or JSON. RunCheck
 * gathers a fixed number of reads into a TSampleSpan, and EvaluateCheck then compares only the
 * lowest and highest value of each channel with its range. WaitFor instead tests each reading on
 * its own and stops at the first that fits. Both carry on after a failed read and keep the latest
 * failure for the caller to describe.
 */
#include "client/Checks.h"

#include "client/DecimalText.h"
#include "client/Readings.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <limits>

namespace vexo {
namespace {
constexpr int64_t LowestValue = std::numeric_limits<int16_t>::min();
constexpr int64_t HighestValue = std::numeric_limits<int16_t>::max();
} // namespace

// Splits at the first "..", so "-5..10" gives -5 and 10, while "1...5" gives "1" and ".5" and is
// refused. Range is written only after both numbers and their order are accepted; a refusal leaves
// it as it was.
std::optional<std::string> ParseRange(std::string_view Text, TRange& Range) {
    const size_t Dots = Text.find("..");
    if (Dots == std::string_view::npos)
        return "'" + std::string(Text) + "' is not a range LO..HI";
    const std::string_view LowText = Text.substr(0, Dots), HighText = Text.substr(Dots + 2);
    const auto Low = ParseDecimal(LowText, LowestValue, HighestValue);
    if (!Low)
        return "'" + std::string(Text) + "': " + DecimalRefusal(LowText, LowestValue, HighestValue);
    const auto High = ParseDecimal(HighText, LowestValue, HighestValue);
    if (!High)
        return "'" + std::string(Text) + "': " + DecimalRefusal(HighText, LowestValue, HighestValue);
    if (*Low > *High)
        return "'" + std::string(Text) + "': " + std::string(LowText) + " is above " + std::string(HighText);
    Range = {static_cast<int16_t>(*Low), static_cast<int16_t>(*High)};
    return std::nullopt;
}

std::string RangeText(const TRange& Range) {
    return std::to_string(Range.Low) + ".." + std::to_string(Range.High);
}

bool AnyRange(const TChannelRanges& Ranges) {
    return std::any_of(Ranges.begin(), Ranges.end(), [](const auto& R) { return R.has_value(); });
}

bool InRanges(const TChannelRanges& Ranges, const TADCValues& Values) {
    for (size_t C = 0; C < ADCChannels; ++C)
        if (Ranges[C] && !Ranges[C]->Contains(Values[C]))
            return false;
    return true;
}

std::string ChannelName(size_t Channel) {
    return "ADC" + std::to_string(Channel + 1);
}

std::string DescribeUnanswered(uint64_t Unanswered, uint64_t Reads, const TBoardLink& Link,
                               const TADCRead& Last) {
    return std::to_string(Unanswered) + " of " + std::to_string(Reads) +
           " reads unanswered, the last: " + Link.Describe(Last);
}

std::string RangesText(const TChannelRanges& Ranges) {
    std::string Text;
    for (size_t C = 0; C < ADCChannels; ++C)
        if (Ranges[C])
            Text += (Text.empty() ? "" : " and ") + ChannelName(C) + " in " + RangeText(*Ranges[C]);
    return Text;
}

void TSampleSpan::Add(const TADCValues& Values) {
    for (size_t C = 0; C < ADCChannels; ++C) {
        // The first sample replaces the initial zeros. Without that, readings of 498 and 503 would
        // give a minimum of 0 instead of 498.
        FMin[C] = FSamples == 0 ? Values[C] : std::min(FMin[C], Values[C]);
        FMax[C] = FSamples == 0 ? Values[C] : std::max(FMax[C], Values[C]);
    }
    ++FSamples;
}

// With no ranges the list of checks is empty and all_of is true, so the result then rests on the
// sample counts alone. Asking for 0 samples does not pass.
bool TCheckResult::Pass() const {
    return Samples == Asked && Samples > 0 &&
           std::all_of(Checks.begin(), Checks.end(), [](const TChannelCheck& C) { return C.Pass; });
}

TCheckResult EvaluateCheck(const TChannelRanges& Ranges, const TSampleSpan& Span, uint32_t Asked) {
    TCheckResult Result;
    Result.Asked = Asked;
    Result.Samples = Span.Samples();
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!Ranges[C])
            continue;
        TChannelCheck Check;
        Check.Channel = C;
        // An empty span reports 0 for both ends, which a range such as 0..9 contains; this is why
        // Pass below also requires a sample.
        Check.Min = Span.Min(C);
        Check.Max = Span.Max(C);
        Check.Range = *Ranges[C];
        // The whole span in the range is every sample in it.
        Check.Pass = Span.Samples() > 0 && Check.Range.Contains(Check.Min) && Check.Range.Contains(Check.Max);
        Result.Checks.push_back(Check);
    }
    return Result;
}

// The word on each line covers that channel's answered samples only, so every line can say pass
// while Result.Pass() is false because a read went unanswered.
std::string CheckText(const TCheckResult& Result) {
    std::string Text;
    for (const TChannelCheck& C : Result.Checks)
        Text += ChannelName(C.Channel) + " min=" + std::to_string(C.Min) + " max=" + std::to_string(C.Max) +
                (C.Pass ? " pass " : " FAIL ") + RangeText(C.Range) + "\n";
    return Text;
}

std::string CheckJson(const TCheckResult& Result) {
    std::string Json = std::string("{\"pass\":") + (Result.Pass() ? "true" : "false") +
                       ",\"samples\":" + std::to_string(Result.Samples) + ",\"checks\":[";
    for (size_t I = 0; I < Result.Checks.size(); ++I) {
        const TChannelCheck& C = Result.Checks[I];
        Json += std::string(I ? "," : "") + "{\"channel\":\"" + ChannelName(C.Channel) +
                "\",\"min\":" + std::to_string(C.Min) + ",\"max\":" + std::to_string(C.Max) +
                ",\"low\":" + std::to_string(C.Range.Low) + ",\"high\":" + std::to_string(C.Range.High) +
                ",\"pass\":" + (C.Pass ? "true" : "false") + "}";
    }
    return Json + "]}";
}

void Pause(uint64_t Ms) {
    // The clock is read again after each nap, so a nap that ends early only means another round.
    // Gone is below Ms inside the loop, so the subtraction cannot wrap, and the cap of 1000 keeps
    // the cast within 32 bits.
    TTickElapsed Clock;
    for (uint64_t Gone = Clock.Ms(); Gone < Ms; Gone = Clock.Ms())
        NapBriefly(static_cast<uint32_t>(std::min<uint64_t>(Ms - Gone, 1000)));
}

TCheckResult RunCheck(TBoardLink& Link, const TChannelRanges& Ranges, uint32_t Samples) {
    TSampleSpan Span;
    TADCRead LastFailure;
    bool Failed = false;
    for (uint32_t I = 0; I < Samples; ++I) {
        TADCRead Read = Link.Read();
        if (Read.Status == TReadStatus::Ok) {
            Span.Add(Read.Values);
        } else {
            LastFailure = std::move(Read);
            Failed = true;
        }
    }
    TCheckResult Result = EvaluateCheck(Ranges, Span, Samples);
    if (Failed)
        Result.LastFailure = std::move(LastFailure);
    return Result;
}

// At least one read is made, even when WithinMs is 0. If no channel has a range, the first
// answered reading counts as reached.
TWaitResult WaitFor(TBoardLink& Link, const TChannelRanges& Ranges, uint64_t WithinMs, uint64_t IntervalMs) {
    TWaitResult Result;
    TTickElapsed Clock;
    TCadence Cadence(IntervalMs);
    for (;;) {
        const uint64_t Now = Clock.Ms();
        if (Now < Cadence.Due())
            Pause(Cadence.Due() - Now);
        TADCRead Read = Link.Read();
        ++Result.Reads;
        if (Read.Status == TReadStatus::Ok) {
            Result.Last = Read.Values;
            // The reading is judged before the time is, so a read that started in time still
            // counts when its answer comes after WithinMs.
            if (InRanges(Ranges, Read.Values)) {
                Result.Reached = true;
                Result.Values = Read.Values;
                return Result;
            }
        } else {
            ++Result.Unanswered;
            Result.LastFailure = std::move(Read);
        }
        // The limit is tested before the pause at the top of the loop, so giving up does not first
        // sit out another interval. A value equal to WithinMs still allows one more read.
        if (Cadence.Advance(Clock.Ms()) > WithinMs)
            return Result;
    }
}

std::string DescribeWaitFailure(const TWaitResult& Result, const TChannelRanges& Ranges, uint64_t WithinMs) {
    std::string Text = "no reading had " + RangesText(Ranges) + " within " + SecondsText(WithinMs) + " s (" +
                       std::to_string(Result.Reads) + " reads, " + std::to_string(Result.Unanswered) +
                       " unanswered)";
    // Last stays empty when no read was answered, and the text then ends at the counts.
    if (Result.Last)
        Text += "; the last: " + ADCText(*Result.Last);
    return Text;
}

} // namespace vexo
