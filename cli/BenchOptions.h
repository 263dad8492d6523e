#pragma once
// What check, wait and run share: --adc1 to --adc4 RANGE, the channels held to a range, and the
// link opened once before the first read.
#include "client/Checks.h"

#include <CLI/CLI.hpp>

namespace vexo {

// Adds the four options to Sub; each range given goes into Ranges. What is asked of a channel
// ("every sample in") is said in its help line.
void DefineBenchOptions(CLI::App& Sub, TChannelRanges& Ranges, const std::string& What);
// Says a usage error when Ranges holds none; false then.
bool CheckSomeRange(const TChannelRanges& Ranges, const char* Command);
// Sets Port up from Link and opens it; false after a line that says why not.
bool OpenLink(const TLinkChoice& Link, TCOMPort& Port);

} // namespace vexo
