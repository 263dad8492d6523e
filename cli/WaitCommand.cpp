// wait: reads at an interval until one reading has every given channel in its range, or the
// time allowed is up.
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "cli/RangeOptions.h"
#include "client/Checks.h"
#include "client/Readings.h"
#include "client/Sequence.h"

#include <string>

namespace vexo {
namespace {

class TWait : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        DefineRangeOptions(Sub, Ranges, "the reading to wait for in");
        Sub.add_option("--within", WithinMs,
                       "Give up after SECONDS, fractions allowed, 0 to " +
                           std::to_string(MaxWaitWithinMs / 1000) + "; 0 reads once (default " +
                           std::to_string(DefaultWaitWithinMs / 1000) + ")")
            ->transform(DecimalSeconds(0, MaxWaitWithinMs))
            ->type_name("SECONDS");
        Sub.add_option("--interval", IntervalMs,
                       "From the start of one read to the start of the next, 0 to " +
                           std::to_string(MaxWaitIntervalMs) + " ms (default " +
                           std::to_string(DefaultWaitIntervalMs) + ")")
            ->transform(Decimal(0, MaxWaitIntervalMs))
            ->type_name("MS");
    }
    bool Check(const TCommonOptions&) const override { return CheckSomeRange(Ranges, "wait"); }
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override {
        TCOMPort Port(nullptr);
        ApplyLink(Link, Port);
        if (!Port.Open()) {
            Complain(DescribeLinkFailure(Port.LastFailure()));
            return ExitLinkFailed;
        }
        TPortLink Board(Port, Link, Link.TimeoutMs);
        const TWaitResult Result = WaitFor(Board, Ranges, WithinMs, IntervalMs);
        const std::string Unanswered = std::to_string(Result.Unanswered) + " of " +
                                       std::to_string(Result.Reads) + " reads unanswered, the last: ";
        if (!Result.Reached) {
            Complain(DescribeWaitFailure(Result, Ranges, WithinMs));
            if (Result.Unanswered > 0)
                Complain(Unanswered + Board.Describe(Result.LastFailure));
            return ExitCheckFailed;
        }
        if (Result.Unanswered > 0)
            Complain(Unanswered + Board.Describe(Result.LastFailure));
        Out((Common.Json ? ADCJson(Result.Values) : ADCText(Result.Values)) + "\n");
        return ExitOk;
    }

private:
    TChannelRanges Ranges;
    uint64_t WithinMs = DefaultWaitWithinMs;
    uint64_t IntervalMs = DefaultWaitIntervalMs;
};

} // namespace

extern const TCommandEntry WaitCommand{"wait",
                                       "Read the ADCs every interval until one reading has every "
                                       "channel given in its range",
                                       MakeCommand<TWait>};

} // namespace vexo
