// monitor: the ADCs read again and again, for logs and scripts, until a count, a duration or a
// termination signal ends it; a summary on standard error at the end.
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/BoardClient.h"
#include "client/Readings.h"
#include "platform/TerminationSignals.h"
#include "platform/Ticks.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace vexo {
namespace {

constexpr uint64_t MaxIntervalMs = 86400000; // a day
constexpr uint64_t DefaultIntervalMs = 1000;
constexpr uint64_t SpotCheckMs = 10;             // milliseconds
constexpr int64_t MaxDurationMs = 1000000000000; // a billion seconds

// Waits for a termination signal until Ms have passed; true when one came.
bool SignalWithin(int SignalFd, uint64_t Ms) {
    return TerminationRequestWithin(SignalFd, Ms > 60000 ? 60000 : Ms);
}

class TMonitor : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        Sub.add_option("--interval", IntervalMs,
                       "From the start of one read to the start of the next, 0 to 86400000 ms; 0 "
                       "reads again as soon as a reply is in (default 1000)")
            ->transform(Decimal(0, MaxIntervalMs))
            ->type_name("MS");
        Sub.add_option("--count", Count, "Stop after N reads")
            ->transform(Decimal(1, std::numeric_limits<int64_t>::max()))
            ->type_name("N");
        Sub.add_option("--duration", DurationMs, "Stop after S seconds (fractions allowed)")
            ->transform(DecimalSeconds(1, MaxDurationMs))
            ->type_name("S");
        Sub.add_option("--csv", Csv,
                       "Also write time_s,adc1,adc2,adc3,adc4,status,utc rows to FILE, or "
                       "instead of the lines to standard output with -")
            ->type_name("FILE|-");
        Sub.add_option("--late-window", LateWindowMs,
                       "After a read that timed out, wait up to MS for its late reply before the next "
                       "request and drop what comes (counted as late), 0 to " +
                           std::to_string(MaxTimeoutMs) + "; 0 waits for nothing (default: the time-out)")
            ->transform(Decimal(0, MaxTimeoutMs))
            ->type_name("MS");
    }
    bool Check(const TCommonOptions& Common) const override {
        if (Csv && *Csv == "-" && Common.Json) {
            Complain("--csv - and --json both want standard output; give --csv a file");
            return false;
        }
        if (Csv && Csv->empty()) {
            Complain("--csv needs a file name, or - for standard output");
            return false;
        }
        return true;
    }
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override;

private:
    uint64_t IntervalMs = DefaultIntervalMs;
    std::optional<uint64_t> Count;
    std::optional<uint64_t> DurationMs;
    std::optional<std::string> Csv;
    std::optional<uint32_t> LateWindowMs; // default: the time-out
};

int TMonitor::Run(const TCommonOptions& Common, const TLinkChoice& Link) {
    TCsvWriter CsvFile;
    const bool CsvOnStdout = Csv && *Csv == "-";
    // On standard output the rows go as the lines would, with the same checks.
    if (Csv && (CsvOnStdout ? !Out(std::string(CsvHeader) + "\n") : !CsvFile.Open(*Csv))) {
        Complain("cannot write the CSV file " + *Csv + ": " + CsvFile.Error());
        return ExitUsage;
    }
    TCOMPort Port(nullptr);
    UseLink(Link, Port);
    if (!Port.Open()) {
        Complain(DescribeLinkFailure(Port.LastFailure()));
        return ExitLinkFailed;
    }
    const int SignalFd = CatchTerminationSignals();
    TReadingSummary Summary;
    TADCReader Reader(LateWindowMs.value_or(Link.TimeoutMs));
    TCadence Cadence(IntervalMs);
    TTickElapsed Clock;
    const uint64_t EndMs = DurationMs ? *DurationMs : std::numeric_limits<uint64_t>::max();
    std::string LastComplaint;
    bool Stopped = false, OutputGone = false, CsvOk = true;
    // Without a pause between reads, each look for a signal and each flush of a line would be a
    // system call as dear as the exchange itself: look and flush at most every SpotCheckMs then.
    uint64_t LastLookMs = 0, LastFlushMs = 0;
    while (!Stopped && (!Count || Summary.Reads() < *Count)) {
        // Wait for the read's start, or for a signal.
        uint64_t Now = Clock.Ms();
        if (Cadence.Due() >= EndMs)
            break;
        while (Now < Cadence.Due() && !Stopped) {
            Stopped = SignalWithin(SignalFd, Cadence.Due() - Now);
            Now = Clock.Ms();
            LastLookMs = Now;
        }
        if (!Stopped && Now - LastLookMs >= SpotCheckMs) {
            Stopped = SignalWithin(SignalFd, 0);
            LastLookMs = Now;
        }
        if (Stopped)
            break;
        TReading R;
        R.TimeMs = Now;
        R.UtcMs = WallClockMs();
        const TADCRead Read = Reader.Read(Port);
        Summary.AddLate(Read.Late);
        R.Status = Read.Status;
        R.Values = Read.Values;
        // A signal cuts a wait for a reply short (it ends as a time-out); such a read says nothing
        // about the board. One that was answered is kept.
        if (R.Status != TReadStatus::Ok && SignalWithin(SignalFd, 0))
            break;
        Summary.Add(R);
        if (R.Status != TReadStatus::Ok) {
            const std::string Complaint = DescribeReadFailure(Read, Link);
            if (Complaint != LastComplaint)
                Complain(Complaint);
            LastComplaint = Complaint;
        } else {
            LastComplaint.clear();
        }
        if (CsvFile.IsOpen() && !CsvFile.Write(R)) {
            Complain("cannot write the CSV file " + *Csv + ": " + CsvFile.Error());
            CsvOk = false;
            break;
        }
        const std::string Line = CsvOnStdout ? ReadingCsv(R) : Common.Json ? ReadingJson(R) : ReadingText(R);
        bool Written = Out(Line + "\n");
        // The first line shows at once that the board answers, and a failed one what is wrong.
        const bool FlushNow = IntervalMs >= SpotCheckMs || Summary.Reads() == 1 ||
                              R.Status != TReadStatus::Ok || R.TimeMs - LastFlushMs >= SpotCheckMs;
        if (Written && FlushNow) {
            Written = FlushOut();
            LastFlushMs = R.TimeMs;
        }
        if (!Written) {
            OutputGone = true; // as `| head` does, or a full disk
            break;
        }
        Cadence.Advance(Clock.Ms());
    }
    ReleaseTerminationSignals();
    // The last lines before the summary, and what went wrong with them said before it.
    const int OutStatus = FinishOut(ExitOk);
    Port.Close();
    if (CsvFile.IsOpen() && !CsvFile.Close() && CsvOk) {
        Complain("cannot write the CSV file " + *Csv + ": " + CsvFile.Error());
        CsvOk = false;
    }
    std::fputs(Summary.Text().c_str(), stderr);
    // Reads were sent, so a result that could not be written is not a usage error.
    if (!CsvOk || OutStatus != ExitOk)
        return ExitOutputFailed;
    if (Summary.Successes() > 0 || (OutputGone && Summary.LastFailure() == TReadStatus::Ok))
        return ExitOk;
    // No read at all (a signal before the first one) counts as no answer.
    return Summary.Reads() == 0 ? ExitTimeout : ExitStatusOf(Summary.LastFailure());
}

} // namespace

extern const TCommandEntry MonitorCommand{
    "monitor", "Read the ADCs repeatedly until N reads, S seconds, or Ctrl+C (SIGINT) or SIGTERM",
    MakeCommand<TMonitor>};

} // namespace vexo
