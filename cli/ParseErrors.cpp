#include "cli/ParseErrors.h"

#include "cli/Messages.h"

namespace vexo {
namespace {

const CLI::App* CommandGiven(const CLI::App& App) {
    const auto Given = App.get_subcommands();
    return Given.empty() ? nullptr : Given.front();
}

const CLI::App* CommandNamed(const CLI::App& App, const std::string& Word) {
    for (const CLI::App* Sub : App.get_subcommands({}))
        if (Sub->get_name() == Word)
            return Sub;
    return nullptr;
}

std::string SeeHelp() {
    return std::string(" (see ") + Program + " --help)";
}

// The options of the program and of the command given, the program's first.
std::vector<const CLI::Option*> OptionsInPlay(const CLI::App& App) {
    std::vector<const CLI::Option*> Options = App.get_options();
    if (const CLI::App* Command = CommandGiven(App)) {
        const auto Own = Command->get_options();
        Options.insert(Options.end(), Own.begin(), Own.end());
    }
    return Options;
}

const CLI::Option* OptionNamed(const CLI::App& App, const std::string& Name) {
    for (const CLI::Option* Opt : OptionsInPlay(App))
        if (Opt->get_name() == Name)
            return Opt;
    return nullptr;
}

std::string CommandList(const CLI::App& App) {
    const auto All = App.get_subcommands({});
    std::string List;
    for (size_t I = 0; I < All.size(); ++I)
        List += (I == 0 ? "" : I + 1 == All.size() ? " or " : ", ") + All[I]->get_name();
    return List;
}

std::string Extras(const CLI::App& App) {
    const auto Rest = App.remaining(true);
    if (Rest.empty())
        return "unexpected arguments";
    const std::string& Word = Rest.front();
    const CLI::App* Command = CommandGiven(App);
    if (Command && CommandNamed(App, Word))
        return "one command at a time: '" + Word + "' after '" + Command->get_name() + "'";
    if (Word.size() > 1 && Word.front() == '-') {
        // The options of the program may stand before the command or after it, so an unknown one
        // is only said to be another command's when it is.
        for (const CLI::App* Other : App.get_subcommands({}))
            if (Command && Other != Command && Other->get_option_no_throw(Word) != nullptr)
                return "'" + Word + "' is an option of " + Other->get_name() + ", not of " +
                       Command->get_name();
        return "unknown option '" + Word + "'";
    }
    return "unexpected argument '" + Word + "'" + (Command ? " for " + Command->get_name() : "");
}

std::string Required(const CLI::App& App) {
    const CLI::App* Command = CommandGiven(App);
    if (!Command) {
        // A word that is no command is left over, and the parser then only misses the command.
        auto Rest = App.remaining();
        if (!Rest.empty() && Rest.front() == "--")
            Rest.erase(Rest.begin());
        if (!Rest.empty())
            return "unknown command '" + Rest.front() + "'";
        return "a command is needed: " + CommandList(App);
    }
    for (const CLI::Option* Opt : Command->get_options())
        if (Opt->get_required() && Opt->count() == 0)
            return Command->get_name() + " needs " + Opt->get_name();
    return Command->get_name() + " needs more arguments";
}

std::string Requires(const CLI::App& App) {
    for (const CLI::Option* Opt : OptionsInPlay(App))
        if (Opt->count() > 0)
            for (const CLI::Option* Needed : Opt->get_needs())
                if (Needed->count() == 0)
                    return Opt->get_name() + " needs " + Needed->get_name();
    return "an option that needs another one";
}

std::string Excludes(const CLI::App& App) {
    for (const CLI::Option* Opt : OptionsInPlay(App))
        if (Opt->count() > 0)
            for (const CLI::Option* Other : Opt->get_excludes())
                if (Other->count() > 0)
                    return Opt->get_name() + " and " + Other->get_name() + " cannot be given together";
    return "two options that cannot be given together";
}

// The parser's messages about one option start with its name and a colon.
std::string Mismatch(const CLI::App& App, const std::string& Text) {
    const std::string Name = Text.substr(0, Text.find(':'));
    const CLI::Option* Opt = OptionNamed(App, Name);
    if (!Opt)
        return Text;
    if (Opt->count() > 1)
        return Name + " is given more than once";
    return Name + " needs a value, " + Opt->get_type_name();
}

// Only a flag's value is converted without a check of ours first: "--version=x".
std::string Conversion(const CLI::App& App, const std::string& Text) {
    constexpr std::string_view Lead = "Could not convert: ";
    if (Text.rfind(Lead, 0) != 0)
        return Text;
    const std::string Name = Text.substr(Lead.size(), Text.find(" = ") - Lead.size());
    const CLI::Option* Opt = OptionNamed(App, Name);
    return Opt && Opt->get_expected_max() == 0 ? Name + " takes no value" : Text;
}

} // namespace

std::optional<std::string> EndOfOptions(const CLI::App& App, std::vector<std::string>& Args) {
    const CLI::App* Command = nullptr;
    size_t I = 0;
    for (; I < Args.size() && Args[I] != "--"; ++I) {
        if (!Command && (Command = CommandNamed(App, Args[I])) != nullptr)
            continue;
        // The value of an option, which could be a command's name or "--" itself.
        const CLI::Option* Opt = Command ? Command->get_option_no_throw(Args[I]) : nullptr;
        if (!Opt)
            Opt = App.get_option_no_throw(Args[I]);
        if (Opt && Opt->get_expected_max() > 0)
            ++I;
    }
    if (I >= Args.size())
        return {};
    std::vector<std::string> Operands(Args.begin() + std::ptrdiff_t(I) + 1, Args.end());
    Args.resize(I);
    if (!Command && !Operands.empty()) {
        Command = CommandNamed(App, Operands.front());
        if (!Command)
            return "unknown command '" + Operands.front() + "'" + SeeHelp();
        Args.push_back(Operands.front());
        Operands.erase(Operands.begin());
    }
    if (Operands.empty())
        return {}; // and without a command, the parser says that one is needed
    // The parser hands what follows a "--" to the program's options when the command takes no
    // operands: say here that it takes none.
    if (Command->get_options([](const CLI::Option* Opt) { return Opt->get_positional(); }).empty())
        return "unexpected argument '" + Operands.front() + "' for " + Command->get_name() + SeeHelp();
    Args.push_back("--");
    Args.insert(Args.end(), Operands.begin(), Operands.end());
    return {};
}

std::string DescribeParseError(const CLI::App& App, const CLI::ParseError& E) {
    std::string Line;
    if (dynamic_cast<const CLI::ExtrasError*>(&E))
        Line = Extras(App);
    else if (dynamic_cast<const CLI::RequiredError*>(&E))
        Line = Required(App);
    else if (dynamic_cast<const CLI::RequiresError*>(&E))
        Line = Requires(App);
    else if (dynamic_cast<const CLI::ExcludesError*>(&E))
        Line = Excludes(App);
    else if (dynamic_cast<const CLI::ArgumentMismatch*>(&E))
        Line = Mismatch(App, E.what());
    else if (dynamic_cast<const CLI::ConversionError*>(&E))
        Line = Conversion(App, E.what());
    else
        Line = E.what(); // the checks' own texts: "--timeout: '0x10' is not a decimal number"
    return Line + SeeHelp();
}

} // namespace vexo
