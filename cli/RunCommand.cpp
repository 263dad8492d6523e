// run: a test sequence from a file over one link, opened once, with TAP on standard output and,
// when asked, a JUnit XML report, so that a CI system reads the bench's result as its own tests'.
#include "cli/BenchOptions.h"
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/Sequence.h"
#include "client/TestReports.h"
#include "platform/Ticks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vexo {
namespace {

constexpr size_t MaxSequenceBytes = 16 << 20; // far more steps than any bench runs

// All of the file, or nothing after a line that says why.
std::optional<std::string> ReadWhole(const std::string& Path) {
    std::FILE* File = std::fopen(Path.c_str(), "rb");
    if (!File) {
        Complain("cannot read " + Path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string Text;
    char Buffer[65536];
    size_t N;
    while ((N = std::fread(Buffer, 1, sizeof Buffer, File)) > 0 && Text.size() <= MaxSequenceBytes)
        Text.append(Buffer, N);
    const bool Failed = std::ferror(File) != 0;
    const int Error = errno;
    std::fclose(File);
    if (Failed) {
        Complain("cannot read " + Path + ": " + std::strerror(Error));
        return std::nullopt;
    }
    if (Text.size() > MaxSequenceBytes) {
        Complain(Path + ": larger than " + std::to_string(MaxSequenceBytes >> 20) + " MiB; not a sequence");
        return std::nullopt;
    }
    return Text;
}

class TRun : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        Sub.add_option("FILE", File, "The sequence: one step a line (adc, pwm A B, sleep MS, check, wait)")
            ->required();
        Sub.add_option("--junit", JUnit, "Also write a JUnit XML report of the steps to FILE")
            ->type_name("FILE");
        Sub.add_flag("--stop-on-failure", StopOnFailure,
                     "End at the first step that fails; the steps after it are reported as skipped");
    }
    // The whole file is read and checked before a link is chosen, so that a bad line is a usage
    // error whatever the settings file holds, and nothing is sent.
    bool Check(const TCommonOptions& Common) const override {
        if (Common.Json) {
            Complain("run reports in TAP, not JSON; --junit FILE writes a JUnit XML report beside it");
            return false;
        }
        const auto Text = ReadWhole(File);
        if (!Text)
            return false;
        Sequence = ParseSequence(File, *Text);
        for (const std::string& Error : Sequence.Errors)
            std::fprintf(stderr, "%s\n", Error.c_str());
        if (JUnit && JUnit->empty()) {
            Complain("--junit needs a file name");
            return false;
        }
        return Sequence.Errors.empty();
    }
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override;

private:
    std::string File;
    std::optional<std::string> JUnit;
    bool StopOnFailure = false;
    mutable TSequence Sequence; // read by Check
};

int TRun::Run(const TCommonOptions&, const TLinkChoice& Link) {
    // Made empty before the run, so that a report of an earlier run is never taken for this one's.
    std::FILE* Report = nullptr;
    if (JUnit && !(Report = std::fopen(JUnit->c_str(), "w"))) {
        Complain("cannot write the JUnit file " + *JUnit + ": " + std::strerror(errno));
        return ExitUsage;
    }
    TCOMPort Port(nullptr);
    if (!OpenLink(Link, Port)) {
        if (Report)
            std::fclose(Report);
        return ExitLinkFailed;
    }
    TPortLink Board(Port, Link, Link.TimeoutMs);
    TTickElapsed Clock;
    Out(TapHeader(Sequence.Steps.size()));
    FlushOut();
    const auto Reports =
        RunSequence(Board, Sequence.Steps, StopOnFailure, [&](size_t I, const TStepReport& R) {
            Out(TapStep(I + 1, Sequence.Steps[I], R));
            FlushOut(); // a long sequence shows each step as it ends
        });
    const uint64_t TimeMs = Clock.Ms();
    Port.Close();
    bool Failed = false;
    for (const TStepReport& R : Reports)
        Failed = Failed || R.Status == TStepStatus::Failed;
    if (Report) {
        const std::string Xml = JUnitReport(File, Sequence.Steps, Reports, TimeMs);
        const bool Written = std::fwrite(Xml.data(), 1, Xml.size(), Report) == Xml.size();
        const bool Flushed = std::fflush(Report) == 0;
        const int Error = errno;
        if (std::fclose(Report) != 0 || !Written || !Flushed) {
            Complain("cannot write the JUnit file " + *JUnit + ": " + std::strerror(Error));
            return ExitOutputFailed;
        }
    }
    return Failed ? ExitCheckFailed : ExitOk;
}

} // namespace

extern const TCommandEntry RunCommand{
    "run", "Run the test sequence in FILE over one link and report each step in TAP", MakeCommand<TRun>};

} // namespace vexo
