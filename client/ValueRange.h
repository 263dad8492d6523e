#pragma once
// A range of ADC counts as people write it, "LO..HI" ("-100..900"), both ends included: the
// limits of a check and of a plot. Each end is read by the strict decimal rule of DecimalText.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

struct TValueRange {
    int32_t Lo = 0, Hi = 0;
    bool Holds(int32_t V) const { return V >= Lo && V <= Hi; }
    bool operator==(const TValueRange&) const = default;
};

// "LO..HI" with LO <= HI, each a count from -32768 to 32767; nothing for any other text.
std::optional<TValueRange> ParseValueRange(std::string_view Text);
// Why ParseValueRange refused Text, for people: "'5..1' has its low end above its high end".
std::string ValueRangeRefusal(std::string_view Text);
// "LO..HI", which ParseValueRange reads back.
std::string ValueRangeText(const TValueRange& Range);

} // namespace vexo
