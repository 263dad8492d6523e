#pragma once
// --adc1 to --adc4 RANGE, the channels that check and wait hold to a range.
#include "client/Checks.h"

#include <CLI/CLI.hpp>

namespace vexo {

// Adds the four options to Sub; each range given goes into Ranges. What is asked of a channel
// ("every sample in") is said in its help line.
void DefineRangeOptions(CLI::App& Sub, TChannelRanges& Ranges, const std::string& What);
// Says a usage error when Ranges holds none; false then.
bool CheckSomeRange(const TChannelRanges& Ranges, const char* Command);

} // namespace vexo
