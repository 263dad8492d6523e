/*
 * Moves the monitor's choices between a TMonitorChoices and the settings store. Each public
 * function that takes a file name opens the store, reads or writes its keys and closes it again,
 * so calls must not be nested. Checks happen only on reading: writing stores the values as given,
 * and the next read corrects those out of range.
 */
#include "monitor/MonitorSettings.h"

#include "port/LinkFacts.h"
#include "settings/InfFiles.h"
#include "settings/Util.h"

#include <algorithm>
#include <iterator>

namespace vexo {
namespace {
constexpr std::string_view IntervalKey = "MONITOR_INTERVAL";
constexpr std::string_view WindowKey = "MONITOR_WINDOW";
constexpr std::string_view TracesKey = "MONITOR_TRACES";
constexpr std::string_view RawReadsKey = "MONITOR_RAW_READINGS";
constexpr std::string_view RawHoursKey = "MONITOR_RAW_HOURS";
constexpr std::string_view ClockTimeKey = "MONITOR_CLOCKTIME";

// Channel counts from 0 but the key from 1: channel 0 gives MONITOR_ADC1_LIMITS.
std::string LimitsKey(size_t Channel) {
    return "MONITOR_ADC" + std::to_string(Channel + 1) + "_LIMITS";
}
} // namespace

std::optional<TRange> LimitOf(std::string_view Text) {
    TRange Range;
    // ParseRange returns true when the text is not a range.
    if (ParseRange(Text, Range))
        return std::nullopt;
    return Range;
}

TMonitorChoices ReadMonitorChoices(const std::string& IniFileName) {
    const TMonitorChoices Default;
    TMonitorChoices C;
    OpenInf(IniFileName);
    C.IntervalMs = ReadInfInteger(DefaultSection, IntervalKey, Default.IntervalMs);
    C.WindowS = ReadInfInteger(DefaultSection, WindowKey, Default.WindowS);
    C.Traces = ReadInfInteger(DefaultSection, TracesKey, Default.Traces);
    const int32_t RawReads = ReadInfInteger(DefaultSection, RawReadsKey, 0);
    const int32_t RawHours = ReadInfInteger(DefaultSection, RawHoursKey, DefaultRawHours);
    C.ClockTime = ReadInfBool(DefaultSection, ClockTimeKey, Default.ClockTime);
    // A limit that does not read as one is no limit: the box shows it empty.
    for (size_t I = 0; I < ADCChannels; ++I)
        C.Limits[I] = LimitOf(ReadInfString(DefaultSection, LimitsKey(I), ""));
    CloseInf();
    // A positive read count wins over the hours; with neither positive, the default stays. The
    // product is 64-bit: 8784 hours give 3162240000 reads, too many for int32_t.
    if (RawReads > 0)
        C.RawReads = RawReads;
    else if (RawHours > 0)
        C.RawReads = std::min(RawHours, MaxRawHours) * RawReadsPerHour;
    // An interval of 5 becomes 10, not the default 100.
    C.IntervalMs = std::clamp(C.IntervalMs, MinIntervalMs, MaxIntervalMs);
    // Only an offered window is accepted: 30 falls back to 60.
    if (std::find(std::begin(TimeWindowsS), std::end(TimeWindowsS), C.WindowS) == std::end(TimeWindowsS))
        C.WindowS = Default.WindowS;
    // Zero is valid and hides all four traces; 16 has a bit beyond them and gives 15.
    if (C.Traces < 0 || C.Traces > 0xF)
        C.Traces = Default.Traces;
    return C;
}

void WriteMonitorChoices(const std::string& IniFileName, const TMonitorChoices& Choices) {
    OpenInf(IniFileName);
    WriteInfInteger(DefaultSection, IntervalKey, Choices.IntervalMs);
    WriteInfInteger(DefaultSection, WindowKey, Choices.WindowS);
    WriteInfInteger(DefaultSection, TracesKey, Choices.Traces);
    WriteInfBool(DefaultSection, ClockTimeKey, Choices.ClockTime);
    // A channel without limits still writes its key, which replaces a limit stored earlier.
    for (size_t I = 0; I < ADCChannels; ++I)
        WriteInfString(DefaultSection, LimitsKey(I), Choices.Limits[I] ? RangeText(*Choices.Limits[I]) : "");
    CloseInf();
}

void WriteLinkKind(const std::string& IniFileName, TTransportKind Kind) {
    OpenInf(IniFileName);
    WriteInfBool(DefaultSection, PortKey(ToolPortName, PortKeySuffix::UDPMode), Kind == TTransportKind::UDP);
    CloseInf();
}

} // namespace vexo
