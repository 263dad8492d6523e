#pragma once
// The reports of a test sequence that CI systems read: TAP version 13 on standard output, a line
// per step as it ends, and a JUnit XML file of the whole run. No GUI toolkit.
#include "client/Sequence.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

// "TAP version 13" and the plan "1..Steps", each ended by a line end.
std::string TapHeader(size_t Steps);
// "ok K - STEP" or "not ok K - STEP", then the reason and the notes as "# " lines; a skipped step
// is "ok K - STEP # SKIP reason". K counts from 1. Every line ended by a line end.
std::string TapStep(size_t K, const TStep& Step, const TStepReport& Report);

// Text for an attribute value in quotes, or for character data: the five markup characters as
// entities, CR (and in an attribute tab and LF) as character references, and what XML 1.0 cannot
// carry at all (other control characters, bytes that are not UTF-8) as U+FFFD.
std::string XmlEscaped(std::string_view Text, bool InAttribute = true);

// A JUnit XML document: one <testsuite name="Suite"> with a <testcase> per step, named by its
// line and text, a <failure message="…"> in each failed one and <skipped/> in each skipped one.
std::string JUnitReport(const std::string& Suite, const std::vector<TStep>& Steps,
                        const std::vector<TStepReport>& Reports, uint64_t TimeMs);

} // namespace vexo
