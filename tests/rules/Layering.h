#pragma once
// The folder layering, checked from the sources: every include names a file of some folder, and
// a folder may include only the folders its line of the table allows.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::rules {

struct TLayeringReport {
    std::vector<std::string>
        Violations; // one line each, "port/A.cpp:4 includes dialogs/B.h, which port/ may not"
    std::vector<std::string> Tolerated; // edges the table lists as faults still to mend
    size_t Files = 0;                   // sources read
};

// Reads every C++ source under Root (build trees and hidden folders left out) against the table
// TableText, whose lines are "folder: folders it may include", "generated folder" (headers the
// build writes) and "fault folder -> folder reason" (an edge accepted until it is mended).
TLayeringReport CheckLayering(const std::filesystem::path& Root, const std::string& TableText);

} // namespace vexo::rules
