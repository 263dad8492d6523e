/*
 * Overrides three CLI11 formatter hooks so that the program's own --help has a fixed usage line
 * and shows each command's options below it, with value names supplied by make_option_opts.
 */
#include "cli/HelpFormat.h"

#include <sstream>
#include <vector>

namespace vexo {

std::string THelpFormat::make_usage(const CLI::App* App, std::string Name) const {
    // Only the top-level parser has no parent; a command's own help keeps the library's usage
    // line.
    if (App->get_parent() != nullptr)
        return CLI::Formatter::make_usage(App, Name);
    return "Usage: vexo-cli [LINK] [--timeout MS] [--json] COMMAND [ARGS]\n";
}

std::string THelpFormat::make_subcommand(const CLI::App* Sub) const {
    std::string Usage = Sub->get_name();
    std::stringstream Out;
    std::vector<const CLI::Option*> Options;
    for (const CLI::Option* Opt : Sub->get_options()) {
        if (Opt == Sub->get_help_ptr())
            continue;
        if (Opt->get_positional()) {
            Usage += " " + Opt->get_name();
        } else {
            const std::string Value = Opt->get_type_name(); // none for a flag
            // An option with a value reads as [--interval MS], a flag as its bare name in
            // brackets.
            Usage += " [" + Opt->get_name() + (Value.empty() ? "" : " " + Value) + "]";
            Options.push_back(Opt);
        }
    }
    CLI::detail::format_help(Out, Usage, Sub->get_description(), column_width_);
    for (const CLI::Option* Opt : Options)
        CLI::detail::format_help(Out, "  " + Opt->get_name() + make_option_opts(Opt), Opt->get_description(),
                                 column_width_);
    return Out.str();
}

std::string THelpFormat::make_option_opts(const CLI::Option* Opt) const {
    // A flag has type size 0, so nothing follows its name.
    return Opt->get_type_size() != 0 && !Opt->get_type_name().empty() ? " " + Opt->get_type_name() : "";
}

} // namespace vexo
