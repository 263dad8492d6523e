// vexo-cli: the board's two commands, a repeated read and the link in use, from a shell or a
// script. Texts for people go to standard error, results to standard output.
#include "cli/Output.h"
#include "client/BoardClient.h"
#include "client/DecimalText.h"
#include "client/LinkChoice.h"
#include "client/Readings.h"
#include "client/SettingsLint.h"
#include "platform/Errors.h"
#include "platform/SerialPorts.h"
#include "platform/TerminationSignals.h"
#include "platform/Ticks.h"
#include "vexo/Version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vexo {
namespace {

constexpr const char* Program = "vexo-cli";
constexpr uint32_t MaxTimeoutMs = 60000;     // a minute: longer is a hung board, not a slow one
constexpr uint32_t MaxQuietTimeMs = 10000;   // milliseconds
constexpr uint64_t MaxIntervalMs = 86400000; // a day
constexpr uint64_t DefaultIntervalMs = 1000;
constexpr uint64_t SpotCheckMs = 10;             // milliseconds
constexpr int64_t MaxDurationMs = 1000000000000; // a billion seconds

struct TOptions {
    std::optional<std::string> UDP, Serial;
    std::optional<uint32_t> Baud;
    std::optional<std::string> Parity, StopBits;
    std::optional<uint32_t> QuietTimeMs;
    uint32_t TimeoutMs = DefaultTimeoutMs;
    bool Json = false;
    uint16_t Pwm[2] = {0, 0};
    uint64_t IntervalMs = DefaultIntervalMs;
    std::optional<uint64_t> Count;
    std::optional<uint64_t> DurationMs;
    std::optional<std::string> Csv;
    std::optional<uint32_t> LateWindowMs; // default: the time-out
};

void Complain(const std::string& Line) {
    std::fprintf(stderr, "%s: %s\n", Program, Line.c_str());
}

// The usage line that the option list alone would not tell.
class TFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* App, std::string Name) const override {
        if (App->get_parent() != nullptr)
            return CLI::Formatter::make_usage(App, Name);
        return "Usage: vexo-cli [LINK] [--timeout MS] [--json] COMMAND [ARGS]\n";
    }
    // A command with its arguments, and its options below it, so that the one help text (and the
    // manual page made from it) shows all there is.
    std::string make_subcommand(const CLI::App* Sub) const override {
        std::string Usage = Sub->get_name();
        std::stringstream Out;
        std::vector<const CLI::Option*> Options;
        for (const CLI::Option* Opt : Sub->get_options()) {
            if (Opt == Sub->get_help_ptr())
                continue;
            if (Opt->get_positional()) {
                Usage += " " + Opt->get_name();
            } else {
                Usage += " [" + Opt->get_name() + " " + Opt->get_type_name() + "]";
                Options.push_back(Opt);
            }
        }
        CLI::detail::format_help(Out, Usage, Sub->get_description(), column_width_);
        for (const CLI::Option* Opt : Options)
            CLI::detail::format_help(Out, "  " + Opt->get_name() + make_option_opts(Opt),
                                     Opt->get_description(), column_width_);
        return Out.str();
    }
    // The value's name alone: the descriptions say the ranges and which options go together.
    std::string make_option_opts(const CLI::Option* Opt) const override {
        return Opt->get_type_size() != 0 && !Opt->get_type_name().empty() ? " " + Opt->get_type_name() : "";
    }
};

// A check whose description the help text does not repeat: the option's own text gives it.
CLI::Validator Quiet(CLI::Validator Check) {
    return Check.description("");
}

// A decimal number from Min to Max, as the option's own type then reads it: the text is put in
// its plain form first, since the parser's own conversion takes 0512 for octal and 0x3ff for hex.
CLI::Validator Decimal(int64_t Min, int64_t Max) {
    return CLI::Validator(
        [Min, Max](std::string& Text) -> std::string {
            const auto Value = ParseDecimal(Text, Min, Max);
            if (!Value)
                return DecimalRefusal(Text, Min, Max);
            Text = std::to_string(*Value);
            return "";
        },
        "");
}

// Seconds, fractions allowed, as whole milliseconds: no floating point, so no "nan" or "inf" and
// no conversion that overflows.
CLI::Validator DecimalSeconds(int64_t MinMs, int64_t MaxMs) {
    return CLI::Validator(
        [MinMs, MaxMs](std::string& Text) -> std::string {
            const auto Ms = ParseDecimalThousandths(Text, MinMs, MaxMs);
            if (!Ms)
                return "'" + Text + "' is not a number of seconds from " + SecondsText(uint64_t(MinMs)) +
                       " to " + std::to_string(MaxMs / 1000);
            Text = std::to_string(*Ms);
            return "";
        },
        "");
}

// A usage error, already said; nothing has been sent.
struct EUsage {};

// Where devices and the settings file are, in the words of the system it runs on.
#ifdef _WIN32
constexpr const char* SerialDeviceHelp = "Link: a serial device, as COMn";
constexpr const char* SettingsFileHelp = "%APPDATA%\\vexo-test.ini";
#else
constexpr const char* SerialDeviceHelp =
    "Link: a serial device, as COMn (/dev/ttyS(n-1)), a full path such as /dev/ttyUSB0, or a name under /dev";
constexpr const char* SettingsFileHelp = "$XDG_CONFIG_HOME/vexo-test.ini (normally ~/.config/vexo-test.ini)";
#endif

// The link that the options give, or the stored one when none names a link.
TLinkChoice ChooseLink(const TOptions& O) {
    TLinkChoice Link;
    if (O.UDP) {
        if (const auto Error = ParseUDPTarget(*O.UDP, Link)) {
            Complain("--udp: " + *Error);
            throw EUsage{};
        }
    } else if (O.Serial) {
        // The serial line settings not given default to the stored ones; the device does not.
        // The link is named here, so a settings file that cannot be read only loses its defaults.
        try {
            Link = StoredLink(ToolSettingsFile());
        } catch (const EInOutError&) {
            Link = TLinkChoice{};
        }
        Link.Kind = TTransportKind::Serial;
        Link.Device = *O.Serial;
        Link.Source = "command line";
        Link.FirstRun = false;
        if (O.Baud)
            Link.BaudIndex = *BaudIndexOf(*O.Baud); // checked by the parser
        if (O.Parity)
            Link.ParityIndex = *ParityIndexOf(*O.Parity);
        if (O.StopBits)
            Link.StopBitsIndex = *StopBitsIndexOf(*O.StopBits);
        if (O.QuietTimeMs)
            Link.QuietTimeMs = *O.QuietTimeMs;
    } else {
        Link = StoredLink(ToolSettingsFile());
    }
    Link.TimeoutMs = O.TimeoutMs;
    return Link;
}

int ShowLink(const TLinkChoice& Link, bool Json) {
    std::string Where = Link.Source == "command line" ? "command line" : "settings file " + Link.Source;
    if (Link.FirstRun)
        Where += ", no link stored: first-run values";
    if (!Json) {
        Out(DescribeLink(Link) + " (" + Where + ")\n");
        return ExitOk;
    }
    std::string Line;
    if (Link.Kind == TTransportKind::UDP) {
        Line = "{\"link\":\"udp\",\"address\":" + JsonString(Link.Address) +
               ",\"port\":" + std::to_string(Link.UDPPort);
    } else {
        const std::string Baud =
            Link.BaudIndex < std::size(BaudRates) ? std::to_string(BaudRates[Link.BaudIndex]) : "null";
        Line = "{\"link\":\"serial\",\"device\":" + JsonString(Link.Device) + ",\"baud\":" + Baud +
               ",\"parity\":" + JsonString(ParityName(Link.ParityIndex)) +
               ",\"stop_bits\":" + JsonString(StopBitsName(Link.StopBitsIndex)) +
               ",\"quiet_time_ms\":" + std::to_string(Link.QuietTimeMs);
    }
    Line += ",\"timeout_ms\":" + std::to_string(Link.TimeoutMs) +
            ",\"source\":" + JsonString(Link.Source == "command line" ? "command line" : "settings file") +
            (Link.Source == "command line" ? "" : ",\"file\":" + JsonString(Link.Source)) +
            ",\"first_run\":" + (Link.FirstRun ? "true" : "false") + "}";
    Out(Line + "\n");
    return ExitOk;
}

int ShowPorts(bool Json) {
    const auto Ports = ListSerialPorts();
    if (!Json) {
        for (const auto& Name : Ports)
            Out(Name + "\n");
        return ExitOk;
    }
    std::string Line = "{\"ports\":[";
    for (size_t I = 0; I < Ports.size(); ++I)
        Line += (I ? "," : "") + JsonString(Ports[I]);
    Out(Line + "]}\n");
    return ExitOk;
}

int ReadOnce(const TLinkChoice& Link, bool Json) {
    TCOMPort Port(nullptr);
    ApplyLink(Link, Port);
    const TADCRead Read = ReadADCs(Port);
    if (Read.Status != TReadStatus::Ok) {
        Complain(DescribeReadFailure(Read, Link));
        return ExitStatusOf(Read.Status);
    }
    Out((Json ? ADCJson(Read.Values) : ADCText(Read.Values)) + "\n");
    return ExitOk;
}

int SendPWM(const TLinkChoice& Link, const TOptions& O) {
    TCOMPort Port(nullptr);
    ApplyLink(Link, Port);
    const TSendResult Result = SetPWM(Port, O.Pwm[0], O.Pwm[1]);
    if (!Result.Ok) {
        Complain(DescribeSendFailure(Result, Link));
        return ExitLinkFailed;
    }
    if (O.Json)
        Out("{\"pwm\":[" + std::to_string(O.Pwm[0]) + "," + std::to_string(O.Pwm[1]) + "]}\n");
    return ExitOk;
}

// Waits for a termination signal until Ms have passed; true when one came.
bool SignalWithin(int SignalFd, uint64_t Ms) {
    return TerminationRequestWithin(SignalFd, Ms > 60000 ? 60000 : Ms);
}

int Monitor(const TLinkChoice& Link, const TOptions& O) {
    TCsvWriter Csv;
    const bool CsvOnStdout = O.Csv && *O.Csv == "-";
    // On standard output the rows go as the lines would, with the same checks.
    if (O.Csv && (CsvOnStdout ? !Out(std::string(CsvHeader) + "\n") : !Csv.Open(*O.Csv))) {
        Complain("cannot write the CSV file " + *O.Csv + ": " + Csv.Error());
        return ExitUsage;
    }
    TCOMPort Port(nullptr);
    ApplyLink(Link, Port);
    if (!Port.Open()) {
        Complain(DescribeLinkFailure(Port.LastFailure()));
        return ExitLinkFailed;
    }
    const int SignalFd = CatchTerminationSignals();
    TReadingSummary Summary;
    TADCReader Reader(O.LateWindowMs.value_or(Link.TimeoutMs));
    TCadence Cadence(O.IntervalMs);
    TTickElapsed Clock;
    const uint64_t EndMs = O.DurationMs ? *O.DurationMs : std::numeric_limits<uint64_t>::max();
    std::string LastComplaint;
    bool Stopped = false, OutputGone = false, CsvOk = true;
    // Without a pause between reads, each look for a signal and each flush of a line would be a
    // system call as dear as the exchange itself: look and flush at most every SpotCheckMs then.
    uint64_t LastLookMs = 0, LastFlushMs = 0;
    while (!Stopped && (!O.Count || Summary.Reads() < *O.Count)) {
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
        if (Csv.IsOpen() && !Csv.Write(R)) {
            Complain("cannot write the CSV file " + *O.Csv + ": " + Csv.Error());
            CsvOk = false;
            break;
        }
        const std::string Line = CsvOnStdout ? ReadingCsv(R) : O.Json ? ReadingJson(R) : ReadingText(R);
        bool Written = Out(Line + "\n");
        // The first line shows at once that the board answers, and a failed one what is wrong.
        const bool FlushNow = O.IntervalMs >= SpotCheckMs || Summary.Reads() == 1 ||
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
    if (Csv.IsOpen() && !Csv.Close() && CsvOk) {
        Complain("cannot write the CSV file " + *O.Csv + ": " + Csv.Error());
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

int Run(int argc, char** argv) {
    TOptions O;
    CLI::App App("Talks to the Vexo device board: reads its four ADC inputs, sets its two PWM outputs, "
                 "and reads the ADCs repeatedly for logs and scripts.",
                 Program);
    App.formatter(std::make_shared<TFormatter>());
    App.set_version_flag("--version", std::string(Program) + " " + VEXO_VERSION,
                         "Print the version and exit");
    App.require_subcommand(1, 1);
    App.fallthrough(); // the options of the link may also follow the command

    auto* UDP =
        App.add_option("--udp", O.UDP,
                       "Link: the board as a UDP peer, dotted-decimal IPv4 address and port (default " +
                           std::to_string(DefaultUDPPort) + ")")
            ->type_name("ADDR[:PORT]")
            ->group("Link (default: the link stored in the settings file)");
    auto* Serial = App.add_option("--serial", O.Serial, SerialDeviceHelp)
                       ->type_name("DEVICE")
                       ->group("Link (default: the link stored in the settings file)");
    UDP->excludes(Serial);
    const auto ValidBaud = CLI::Validator(
        [](std::string& Text) -> std::string {
            const auto Rate = ParseDecimal(Text, 0, std::numeric_limits<uint32_t>::max());
            if (!Rate || !BaudIndexOf(static_cast<uint32_t>(*Rate)))
                return "'" + Text + "' is not one of the rates " + RateList(", ");
            Text = std::to_string(*Rate);
            return "";
        },
        "", "RATE");
    App.add_option("--baud", O.Baud,
                   "Bit rate: " + RateList(" or ") + " (default: the stored one, else " +
                       std::to_string(BaudRates[DefaultBaudIndex]) + ")")
        ->transform(ValidBaud)
        ->type_name("RATE")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--parity", O.Parity,
                   "Parity (default: the stored one, else " + std::string(ParityName(DefaultParityIndex)) +
                       ")")
        ->check(Quiet(CLI::IsMember({"none", "odd", "even"})))
        ->type_name("none|odd|even")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--stop-bits", O.StopBits,
                   "Stop bits (default: the stored ones, else " +
                       std::string(StopBitsName(DefaultStopBitsIndex)) + ")")
        ->check(Quiet(CLI::IsMember({"1", "2"})))
        ->type_name("1|2")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--quiet-time", O.QuietTimeMs,
                   "Silence on the line that ends a reply, 1 to " + std::to_string(MaxQuietTimeMs) +
                       " ms (default " + std::to_string(DefaultQuietTimeMs) + ")")
        ->transform(Decimal(1, MaxQuietTimeMs))
        ->type_name("MS")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--timeout", O.TimeoutMs,
                   "Longest wait for a reply to begin, 1 to " + std::to_string(MaxTimeoutMs) +
                       " ms (default " + std::to_string(DefaultTimeoutMs) + ")")
        ->transform(Decimal(1, MaxTimeoutMs))
        ->type_name("MS");
    App.add_flag("--json", O.Json, "Results as JSON: one object, or one per line for monitor");

    App.get_formatter()->label("Subcommands", "Commands");
    auto* Adc = App.add_subcommand("adc", "Read ADC1 to ADC4 once");
    auto* Pwm = App.add_subcommand("pwm", "Set both PWM outputs, 0 to 1023 each, in one command");
    Pwm->add_option("PWM1", O.Pwm[0], "PWM1, 0 to 1023")->required()->transform(Decimal(0, MaxPWM));
    Pwm->add_option("PWM2", O.Pwm[1], "PWM2, 0 to 1023")->required()->transform(Decimal(0, MaxPWM));
    auto* Mon = App.add_subcommand(
        "monitor", "Read the ADCs repeatedly until N reads, S seconds, or Ctrl+C (SIGINT) or SIGTERM");
    Mon->add_option("--interval", O.IntervalMs,
                    "From the start of one read to the start of the next, 0 to 86400000 ms; 0 "
                    "reads again as soon as a reply is in (default 1000)")
        ->transform(Decimal(0, MaxIntervalMs))
        ->type_name("MS");
    Mon->add_option("--count", O.Count, "Stop after N reads")
        ->transform(Decimal(1, std::numeric_limits<int64_t>::max()))
        ->type_name("N");
    Mon->add_option("--duration", O.DurationMs, "Stop after S seconds (fractions allowed)")
        ->transform(DecimalSeconds(1, MaxDurationMs))
        ->type_name("S");
    Mon->add_option("--csv", O.Csv,
                    "Also write time_s,adc1,adc2,adc3,adc4,status,utc rows to FILE, or "
                    "instead of the lines to standard output with -")
        ->type_name("FILE|-");
    Mon->add_option("--late-window", O.LateWindowMs,
                    "After a read that timed out, wait up to MS for its late reply before the next "
                    "request and drop what comes (counted as late), 0 to " +
                        std::to_string(MaxTimeoutMs) + "; 0 waits for nothing (default: the time-out)")
        ->transform(Decimal(0, MaxTimeoutMs))
        ->type_name("MS");
    auto* Ports =
        App.add_subcommand("ports", "List the serial ports as the serial settings dialog lists them");
    auto* LinkCmd = App.add_subcommand("link", "Print the link that would be used, and where it came from");
    App.footer("Exit status: 0 success, 1 the board did not answer in time, 2 usage error, 3 a reply of the "
               "wrong length, 4 the link could not be opened, 6 output could not be written. monitor: 0 when "
               "at least one read succeeded, "
               "else the status of the last failure.\n\nSettings are read, never written, from " +
               std::string(SettingsFileHelp) + ", the file of the vexo-test window.");

    try {
        App.parse(argc, argv);
    } catch (const CLI::Success& E) {
        // --help and --version: their text goes where results go, with the same checks.
        std::ostringstream Text;
        const int Status = App.exit(E, Text, Text);
        Out(Text.str());
        return Status;
    } catch (const CLI::ParseError& E) {
        // A word that is no command is left over, and the parser then only misses the command.
        const auto Rest = App.remaining();
        if (dynamic_cast<const CLI::RequiredError*>(&E) && !Rest.empty() && !App.get_subcommands().size())
            Complain("unknown command '" + Rest.front() + "' (see vexo-cli --help)");
        else
            Complain(std::string(E.what()) + " (see vexo-cli --help)");
        return ExitUsage;
    }
    if (O.Csv && *O.Csv == "-" && O.Json) {
        Complain("--csv - and --json both want standard output; give --csv a file");
        return ExitUsage;
    }
    if (O.Csv && O.Csv->empty()) {
        Complain("--csv needs a file name, or - for standard output");
        return ExitUsage;
    }
    if (O.Serial && O.Serial->empty()) {
        Complain("--serial needs a device name");
        return ExitUsage;
    }
    if (Ports->parsed())
        return ShowPorts(O.Json);

    TLinkChoice Link;
    try {
        Link = ChooseLink(O);
    } catch (const EUsage&) {
        return ExitUsage;
    } catch (const EInOutError& E) {
        Complain(std::string("the stored link cannot be read: ") + E.what());
        return ExitLinkFailed;
    }
    if (LinkCmd->parsed()) {
        // A hand-edited file that the store reads other than it looks: the reason, not a riddle.
        if (Link.Source != "command line")
            for (const std::string& Warning : LintSettingsFile(Link.Source))
                Complain("warning: " + Warning);
        return ShowLink(Link, O.Json);
    }
    if (Adc->parsed())
        return ReadOnce(Link, O.Json);
    if (Pwm->parsed())
        return SendPWM(Link, O);
    return Monitor(Link, O);
}

} // namespace
} // namespace vexo

int main(int argc, char** argv) {
    vexo::HoldClosedStandardDescriptors();
#ifdef SIGPIPE                     // Windows has neither
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away shows as a failed write
    std::signal(SIGXFSZ, SIG_IGN); // a CSV file over the size limit fails as a write error
#endif
    return vexo::FinishOut(vexo::Run(argc, argv));
}
