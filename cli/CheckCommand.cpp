// check: N samples of the four inputs, each checked channel held to its range; pass or fail for
// a bench script.
#include "cli/BenchOptions.h"
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/Checks.h"

#include <string>

namespace vexo {
namespace {

class TCheck : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        DefineBenchOptions(Sub, Ranges, "every sample in");
        Sub.add_option("--samples", Samples,
                       "Reads to take, one after the other as fast as the link allows, 1 to " +
                           std::to_string(MaxSamples) + "; every one must lie in the ranges (default 1)")
            ->transform(Decimal(1, MaxSamples))
            ->type_name("N");
    }
    bool Check(const TCommonOptions&) const override { return CheckSomeRange(Ranges, "check"); }
    // The link is opened once and serves every sample. A failure to open, no answer at all, and
    // samples out of range each take their own way out, so that a script can tell them apart.
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override {
        TCOMPort Port(nullptr);
        if (!OpenLink(Link, Port))
            return ExitLinkFailed;
        TPortLink Board(Port, Link, Link.TimeoutMs);
        const TCheckResult Result = RunCheck(Board, Ranges, Samples);
        // Without a single sample there is nothing to hold to the ranges, so the exit status comes
        // from the last read failure and not from the check.
        if (Result.Samples == 0) {
            Complain(Board.Describe(Result.LastFailure));
            return ExitStatusOf(Result.LastFailure.Status);
        }
        Out(Common.Json ? CheckJson(Result) + "\n" : CheckText(Result));
        // Some reads went unanswered: with 10 asked and 7 taken, the result of the 7 is printed
        // first, then a message about the other 3. The exit status still comes from Pass().
        if (Result.Samples < Result.Asked)
            Complain(
                DescribeUnanswered(Result.Asked - Result.Samples, Result.Asked, Board, Result.LastFailure));
        return Result.Pass() ? ExitOk : ExitCheckFailed;
    }

private:
    // Define hands the option callbacks a reference to this, so the command object has to live
    // until parsing is done.
    TChannelRanges Ranges;
    uint32_t Samples = 1;
};

} // namespace

extern const TCommandEntry CheckCommand{"check",
                                        "Read the ADCs N times and check that every sample lies in "
                                        "the range of each channel given",
                                        MakeCommand<TCheck>};

} // namespace vexo
