#pragma once
// How a replace names its temporary file, for the sources that make and clear them.
#include <string>
#include <string_view>

namespace vexo::detail {

// A replace's temporary file is ".<file>.~save-XXXXXX": hidden, and with a marker that nobody
// gives a copy by hand, so that a clean-up never takes a person's "<file>.bak001" for its own.
std::string TemporaryPrefix(std::string_view Base);
inline constexpr size_t TemporarySuffixLength = 6;

// Name is one that a replace of the file named Base makes: the prefix, then six letters or
// digits.
bool IsTemporaryName(std::string_view Name, std::string_view Base);

// A temporary file younger than this may belong to a replace that is still running, also one
// of a system that has no lock to show it.
inline constexpr int StaleAfterSeconds = 60;

} // namespace vexo::detail
