// wait: reads at an interval until one reading has every given channel in its range, or the
// time allowed is up.
#include "cli/BenchOptions.h"
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/Checks.h"
#include "client/Readings.h"
#include "client/Sequence.h"

#include <string>

namespace vexo {
namespace {

// Polls the board over one link, opened once, until the ranges are met or the time is up. Define
// fills the ranges and times, Check refuses a command line without a range, and Run leaves the
// polling to WaitFor and turns its result into messages, output and an exit status.
class TWait : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        DefineBenchOptions(Sub, Ranges, "the reading to wait for in");
        // Given in seconds but kept in milliseconds, so the limits passed are milliseconds and
        // only the help text divides by 1000: 1.5 is stored as 1500.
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
        // Opened before the polling starts, so a link that cannot be opened ends with its own
        // status and not as a failed check.
        if (!OpenLink(Link, Port))
            return ExitLinkFailed;
        TPortLink Board(Port, Link, Link.TimeoutMs);
        const TWaitResult Result = WaitFor(Board, Ranges, WithinMs, IntervalMs);
        if (!Result.Reached)
            Complain(DescribeWaitFailure(Result, Ranges, WithinMs));
        // Said after a wait that succeeded too: unanswered reads do not change the exit status,
        // only add this line. Reached is therefore tested again below, after both messages.
        if (Result.Unanswered > 0)
            Complain(DescribeUnanswered(Result.Unanswered, Result.Reads, Board, Result.LastFailure));
        if (!Result.Reached)
            return ExitCheckFailed;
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
