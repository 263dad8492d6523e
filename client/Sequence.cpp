/*
 * Reads a small script of board steps and runs it over a link. ParseSequence splits the text into
 * lines and words, and ReadStep turns the words into a TStep or a reason, which is collected with
 * file name and line number. RunStep carries out one step and reports its status, notes and
 * duration; RunSequence does so in order and can skip what follows a failure. Parsing never
 * touches the link, so a caller can reject a faulty script before anything reaches the board.
 */
#include "client/Sequence.h"

#include "client/DecimalText.h"
#include "client/Readings.h"
#include "platform/Ticks.h"

#include <map>
#include <optional>

namespace vexo {
namespace {

// The words are views into Line and are valid only as long as the text behind it.
std::vector<std::string_view> Words(std::string_view Line) {
    std::vector<std::string_view> W;
    size_t I = 0;
    while (I < Line.size()) {
        while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t'))
            ++I;
        const size_t Start = I;
        while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t')
            ++I;
        // Blanks at the end of a line leave an empty stretch here, which must not become a word:
        // ReadStep and ParseSequence look at the first character or word without checking for
        // empty ones.
        if (I > Start)
            W.push_back(Line.substr(Start, I - Start));
    }
    return W;
}

// A step's words after the first, as NAME=VALUE settings, each name at most once and one of
// Names; "adc1" to "adc4" become ranges. Gives the reason when a word is wrong.
std::optional<std::string> ReadSettings(const std::vector<std::string_view>& W, const std::string& Names,
                                        TStep& Step, std::map<std::string, std::string_view>& Others) {
    const std::string Kind(W[0]);
    for (size_t I = 1; I < W.size(); ++I) {
        // Splits at the first '=', so a later one belongs to the value. A word that starts with
        // '=' has no name and is refused.
        const size_t Eq = W[I].find('=');
        if (Eq == std::string_view::npos || Eq == 0)
            return Kind + ": '" + std::string(W[I]) + "' is not NAME=VALUE";
        const std::string Name(W[I].substr(0, Eq));
        const std::string_view Value = W[I].substr(Eq + 1);
        const bool Channel =
            Name.size() == 4 && Name.compare(0, 3, "adc") == 0 && Name[3] >= '1' && Name[3] <= '4';
        // The added spaces make this a whole-word search: "in" is not accepted merely because it
        // occurs in "within". A name such as adc5 is no channel and ends up here as unknown.
        if (!Channel && (" " + Names + " ").find(" " + Name + " ") == std::string::npos) {
            std::string List = Names;
            // Stepping by two passes the inserted comma and space. A smaller step would find that
            // same space again and never finish.
            for (size_t At = 0; (At = List.find(' ', At)) != std::string::npos; At += 2)
                List.replace(At, 1, ", ");
            return Kind + ": unknown setting '" + Name + "' (adc1 to adc4, " + List + ")";
        }
        if (Channel) {
            // "adc3" gives '3' - '1' = 2, the index counted from zero.
            auto& Range = Step.Ranges[static_cast<size_t>(Name[3] - '1')];
            if (Range)
                return Kind + ": " + Name + " given twice";
            TRange R;
            if (const auto Error = ParseRange(Value, R))
                return Kind + ": " + Name + ": " + *Error;
            // emplace leaves an existing entry alone and returns false in second, which is how a
            // repeated name is noticed.
            Range = R;
        } else if (!Others.emplace(Name, Value).second) {
            return Kind + ": " + Name + " given twice";
        }
    }
    // Without a range there would be nothing to judge the readings by, so a step with settings
    // alone is refused.
    if (!AnyRange(Step.Ranges))
        return Kind + " needs at least one range, as adc1=LO..HI";
    return std::nullopt;
}

// The step of one line that is not blank or a comment, or why it is none.
std::optional<std::string> ReadStep(const std::vector<std::string_view>& W, TStep& Step) {
    const std::string_view Kind = W[0];
    if (Kind == "adc") {
        Step.Kind = TStep::TKind::Adc;
        if (W.size() > 1)
            return "adc takes no values, not '" + std::string(W[1]) + "'";
        return std::nullopt;
    }
    if (Kind == "pwm") {
        Step.Kind = TStep::TKind::Pwm;
        // Three words: the step's name and its two values.
        if (W.size() != 3)
            return "pwm takes two values, PWM1 and PWM2, 0 to " + std::to_string(MaxPWM);
        for (size_t I = 0; I < 2; ++I) {
            const auto V = ParseDecimal(W[1 + I], 0, MaxPWM);
            if (!V)
                return "pwm: PWM" + std::to_string(I + 1) + ": " + DecimalRefusal(W[1 + I], 0, MaxPWM);
            // The cast comes after the range check, so a value that is too large is refused and
            // not cut down.
            Step.Pwm[I] = static_cast<uint16_t>(*V);
        }
        return std::nullopt;
    }
    if (Kind == "sleep") {
        Step.Kind = TStep::TKind::Sleep;
        if (W.size() != 2)
            return "sleep takes one value, MS, 0 to " + std::to_string(MaxSleepMs);
        const auto V = ParseDecimal(W[1], 0, MaxSleepMs);
        if (!V)
            return "sleep: " + DecimalRefusal(W[1], 0, MaxSleepMs);
        Step.Ms = static_cast<uint64_t>(*V);
        return std::nullopt;
    }
    // Collects the settings that are not channels, still as text; check and wait each convert
    // their own below.
    std::map<std::string, std::string_view> Others;
    if (Kind == "check") {
        Step.Kind = TStep::TKind::Check;
        if (auto Error = ReadSettings(W, "samples", Step, Others))
            return Error;
        // When samples is not given, Step keeps the count it was created with.
        if (const auto It = Others.find("samples"); It != Others.end()) {
            const auto N = ParseDecimal(It->second, 1, MaxSamples);
            if (!N)
                return "check: samples: " + DecimalRefusal(It->second, 1, MaxSamples);
            Step.Samples = static_cast<uint32_t>(*N);
        }
        return std::nullopt;
    }
    if (Kind == "wait") {
        Step.Kind = TStep::TKind::Wait;
        // The defaults go in first and a setting given on the line replaces them. Ms has two uses:
        // the pause of a sleep step, and here the interval between reads.
        Step.WithinMs = DefaultWaitWithinMs;
        Step.Ms = DefaultWaitIntervalMs;
        if (auto Error = ReadSettings(W, "within interval", Step, Others))
            return Error;
        if (const auto It = Others.find("within"); It != Others.end()) {
            // within is written in seconds and interval in milliseconds: within=2.5 is stored as
            // 2500, interval=100 as 100.
            const auto Ms = ParseDecimalThousandths(It->second, 0, MaxWaitWithinMs);
            if (!Ms)
                return "wait: within: '" + std::string(It->second) +
                       "' is not a number of seconds from 0 to " + std::to_string(MaxWaitWithinMs / 1000);
            Step.WithinMs = static_cast<uint64_t>(*Ms);
        }
        if (const auto It = Others.find("interval"); It != Others.end()) {
            const auto Ms = ParseDecimal(It->second, 0, MaxWaitIntervalMs);
            if (!Ms)
                return "wait: interval: " + DecimalRefusal(It->second, 0, MaxWaitIntervalMs);
            Step.Ms = static_cast<uint64_t>(*Ms);
        }
        return std::nullopt;
    }
    return "unknown step '" + std::string(Kind) + "' (adc, pwm, sleep, check or wait)";
}

// "out of range: ADC2 498..503 not in 480..499"
std::string OutOfRange(const TCheckResult& Result) {
    std::string Text;
    // Names only the channels that failed; the first gets the introduction and later ones a comma.
    for (const TChannelCheck& C : Result.Checks)
        if (!C.Pass)
            Text += (Text.empty() ? "out of range: " : ", ") + ChannelName(C.Channel) + " " +
                    std::to_string(C.Min) + ".." + std::to_string(C.Max) + " not in " + RangeText(C.Range);
    return Text;
}

void NoteFailure(TStepReport& Report, std::string Reason) {
    Report.Status = TStepStatus::Failed;
    Report.Reason = std::move(Reason);
}

} // namespace

TSequence ParseSequence(const std::string& FileName, std::string_view Text) {
    TSequence Sequence;
    size_t LineNumber = 0;
    while (!Text.empty() || LineNumber == 0) {
        ++LineNumber;
        const size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        // After the last line the rest is empty and the loop ends, so a final line feed does not
        // produce an extra line.
        Text = End == std::string_view::npos ? std::string_view{} : Text.substr(End + 1);
        if (!Line.empty() && Line.back() == '\r') // as an editor on Windows saves it
            Line.remove_suffix(1);
        const auto W = Words(Line);
        // A comment must begin the line. In "adc # first" the mark is an ordinary word, and the
        // step is refused for having a value.
        if (W.empty() || W[0].front() == '#')
            continue;
        TStep Step;
        Step.Line = LineNumber;
        // Joined from the words with single spaces, so indentation and tabs in the script do not
        // show up in reports.
        for (const auto Word : W)
            Step.Text += (Step.Text.empty() ? "" : " ") + std::string(Word);
        // Parsing goes on after an error so that one run lists all faulty lines. Steps may
        // therefore hold good lines while Errors is not empty, and the caller has to look at
        // Errors first.
        if (const auto Error = ReadStep(W, Step))
            Sequence.Errors.push_back(FileName + ":" + std::to_string(LineNumber) + ": " + *Error);
        else
            Sequence.Steps.push_back(std::move(Step));
    }
    // A script of blanks and comments alone counts as an error, so that it cannot pass for a
    // successful run.
    if (Sequence.Errors.empty() && Sequence.Steps.empty())
        Sequence.Errors.push_back(FileName + ": no steps");
    return Sequence;
}

TStepReport RunStep(TBoardLink& Link, const TStep& Step) {
    TStepReport Report;
    // Started before the switch and read after it, so the time covers the whole step, including
    // waits for replies.
    TTickElapsed Clock;
    switch (Step.Kind) {
    case TStep::TKind::Adc: {
        const TADCRead Read = Link.Read();
        if (Read.Status == TReadStatus::Ok)
            Report.Notes.push_back(ADCText(Read.Values));
        else
            NoteFailure(Report, Link.Describe(Read));
        break;
    }
    case TStep::TKind::Pwm: {
        const TSendResult Sent = Link.SetPWM(Step.Pwm[0], Step.Pwm[1]);
        if (!Sent.Ok)
            NoteFailure(Report, Link.Describe(Sent));
        break;
    }
    case TStep::TKind::Sleep:
        Pause(Step.Ms);
        break;
    case TStep::TKind::Check: {
        const TCheckResult Result = RunCheck(Link, Step.Ranges, Step.Samples);
        std::string Lines = CheckText(Result);
        // Each line of the result becomes a note without its line end. This precedes the verdict,
        // so a passed check shows its measurements too.
        for (size_t At = 0, End; (End = Lines.find('\n', At)) != std::string::npos; At = End + 1)
            Report.Notes.push_back(Lines.substr(At, End - At));
        if (Result.Pass())
            break;
        // Missing replies are reported ahead of values out of range. With 10 reads asked and 8
        // answered, the reason speaks of 2 unanswered reads even if a channel also missed its
        // range.
        if (Result.Samples < Result.Asked)
            NoteFailure(Report, DescribeUnanswered(Result.Asked - Result.Samples, Result.Asked, Link,
                                                   Result.LastFailure));
        else
            NoteFailure(Report, OutOfRange(Result));
        break;
    }
    case TStep::TKind::Wait: {
        const TWaitResult Result = WaitFor(Link, Step.Ranges, Step.WithinMs, Step.Ms);
        if (Result.Reached) {
            Report.Notes.push_back(ADCText(Result.Values));
            break;
        }
        NoteFailure(Report, DescribeWaitFailure(Result, Step.Ranges, Step.WithinMs));
        // The reason tells which goal was not reached; this note adds that some reads got no
        // answer, which may point to the link rather than to the values.
        if (Result.Unanswered > 0)
            Report.Notes.push_back(
                DescribeUnanswered(Result.Unanswered, Result.Reads, Link, Result.LastFailure));
        break;
    }
    }
    Report.TimeMs = Clock.Ms();
    return Report;
}

std::vector<TStepReport> RunSequence(TBoardLink& Link, const std::vector<TStep>& Steps, bool StopOnFailure,
                                     const std::function<void(size_t, const TStepReport&)>& Done) {
    std::vector<TStepReport> Reports;
    bool Stopped = false;
    for (size_t I = 0; I < Steps.size(); ++I) {
        TStepReport Report;
        if (Stopped) {
            Report.Status = TStepStatus::Skipped;
            Report.Reason = "not run: an earlier step failed";
        } else {
            Report = RunStep(Link, Steps[I]);
            // Once set, Stopped stays set, because later steps take the branch above. With
            // StopOnFailure false, all steps run.
            Stopped = StopOnFailure && Report.Status == TStepStatus::Failed;
        }
        // Called before the report is moved into the list, as it would be emptied afterwards.
        // Skipped steps are announced as well, so Done sees each index once and Reports matches
        // Steps by position. Done must hold a function, since calling an empty one throws.
        Done(I, Report);
        Reports.push_back(std::move(Report));
    }
    return Reports;
}

} // namespace vexo
