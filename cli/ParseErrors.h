#pragma once
// The command line as the program reads it, beyond what the parser does alone: "--" before the
// command, and the parser's refusals said in the program's own words.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vexo {

// Args, without the program's name, made ready for the parser. A "--" ends the options, as for
// any program: all words after it are operands, the first of them the command when none came
// before. The parser takes no command after a "--", so the "--" is moved to just after the
// command. A command line to refuse gives its one line (without the program's name).
std::optional<std::string> EndOfOptions(const CLI::App& App, std::vector<std::string>& Args);

// The one line (without the program's name) for a command line the parser refused.
std::string DescribeParseError(const CLI::App& App, const CLI::ParseError& E);

} // namespace vexo
