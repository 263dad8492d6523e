// vexo-cli: the board's two commands, a repeated read and the link in use, from a shell or a
// script. Texts for people go to standard error, results to standard output. The commands are in
// the table of Commands.cpp, each in a file of its own; here are the parse and the dispatch.
#include "cli/Command.h"
#include "cli/HelpFormat.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParseErrors.h"
#include "client/BoardClient.h"
#include "platform/Errors.h"
#include "vexo/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vexo {
namespace {

// Where the settings file is, in the words of the system it runs on.
#ifdef _WIN32
constexpr const char* SettingsFileHelp = "%APPDATA%\\vexo-test.ini";
#else
constexpr const char* SettingsFileHelp = "$XDG_CONFIG_HOME/vexo-test.ini (normally ~/.config/vexo-test.ini)";
#endif

int Run(int argc, char** argv) {
    TCommonOptions O;
    CLI::App App("Talks to the Vexo device board: reads its four ADC inputs, sets its two PWM outputs, "
                 "reads the ADCs repeatedly for logs and scripts, checks them against ranges, and runs test "
                 "sequences.",
                 Program);
    App.formatter(std::make_shared<THelpFormat>());
    App.set_version_flag("--version", std::string(Program) + " " + VEXO_VERSION,
                         "Print the version and exit");
    App.require_subcommand(1, 1);
    App.fallthrough(); // the options of the link may also follow the command
    DefineCommonOptions(App, O);

    App.get_formatter()->label("Subcommands", "Commands");
    struct TDefined {
        CLI::App* Sub;
        std::unique_ptr<TCommand> Command;
    };
    std::vector<TDefined> Commands;
    for (const TCommandEntry* Entry : CommandTable()) {
        TDefined Defined{App.add_subcommand(Entry->Name, Entry->Description), Entry->Make()};
        Defined.Command->Define(*Defined.Sub);
        Commands.push_back(std::move(Defined));
    }
    App.footer(
        "Exit status: 0 success, 1 the board did not answer in time, 2 usage error, 3 a reply of the "
        "wrong length, 4 the link could not be opened, 5 a check, a wait or a step of run failed, 6 output "
        "could not be written. monitor: 0 when "
        "at least one read succeeded, "
        "else the status of the last failure.\n\nSettings are read, never written, from " +
        std::string(SettingsFileHelp) + ", the file of the vexo-test window.");

    try {
        std::vector<std::string> Args(argv + 1, argv + argc);
        if (const auto Refusal = EndOfOptions(App, Args)) {
            Complain(*Refusal);
            return ExitUsage;
        }
        std::reverse(Args.begin(), Args.end()); // the parser takes them last first
        App.parse(Args);
    } catch (const CLI::Success& E) {
        // --help and --version: their text goes where results go, with the same checks.
        std::ostringstream Text;
        const int Status = App.exit(E, Text, Text);
        Out(Text.str());
        return Status;
    } catch (const CLI::ParseError& E) {
        Complain(DescribeParseError(App, E));
        return ExitUsage;
    }
    TCommand* Chosen = nullptr;
    for (const TDefined& Defined : Commands)
        if (Defined.Sub->parsed())
            Chosen = Defined.Command.get();
    if (!Chosen->Check(O) || !CheckCommonOptions(O))
        return ExitUsage;
    if (!Chosen->UsesLink())
        return Chosen->Run(O, TLinkChoice{});

    TLinkChoice Link;
    try {
        Link = ChooseLink(O);
    } catch (const EUsage&) {
        return ExitUsage;
    } catch (const EInOutError& E) {
        Complain(std::string("the stored link cannot be read: ") + E.what());
        return ExitLinkFailed;
    }
    return Chosen->Run(O, Link);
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
