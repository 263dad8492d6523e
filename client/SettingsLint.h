#pragma once
// What makes a hand-edited settings file read other than it looks. The store keeps its rules
// (files written by the tool and by earlier versions rely on them): a line ends at CR, so a
// file whose lines end in LF alone is one long line, and a byte order mark makes the first
// line an entry before any section, so the [DEFAULT] that it holds is never found. Either way
// the stored link is not read and a client falls back to the first run's peer. The programs
// that show the link say why, in these words. No GUI toolkit.
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

// One reason a line for the bytes of a settings file, worst first; none for a file that
// reads as it looks.
std::vector<std::string> LintSettingsText(std::string_view Bytes);

// The same for the file at Path, each reason after the path ("PATH: REASON"). None for a
// missing file, and none for one that cannot be read: the store's own error tells that.
std::vector<std::string> LintSettingsFile(const std::string& Path);

} // namespace vexo
