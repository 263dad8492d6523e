#pragma once
// The layout of --help, and so of the manual page made from it.
#include <CLI/CLI.hpp>

#include <string>

namespace vexo {

class THelpFormat : public CLI::Formatter {
public:
    // The usage line that the option list alone would not tell.
    std::string make_usage(const CLI::App* App, std::string Name) const override;
    // A command with its arguments, and its options below it, so that the one help text (and the
    // manual page made from it) shows all there is.
    std::string make_subcommand(const CLI::App* Sub) const override;
    // The value's name alone: the descriptions say the ranges and which options go together.
    std::string make_option_opts(const CLI::Option* Opt) const override;
};

} // namespace vexo
