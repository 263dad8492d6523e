#pragma once
// How a replace names its temporary file, for the sources that make and clear them.
#include <string_view>

namespace vexo::detail {

// Temporary files are named <file>.XXXXXX, six random letters and digits as mkstemp makes
// them. A suffix of one kind of character only ("backup", "BACKUP", "201231") is taken for a
// name that somebody gave a copy by hand, and kept: few random suffixes look like that.
bool IsTemporaryName(std::string_view Name, std::string_view Base);

} // namespace vexo::detail
