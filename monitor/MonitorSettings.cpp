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
constexpr std::string_view ClockTimeKey = "MONITOR_CLOCKTIME";

std::string LimitsKey(size_t Channel) {
    return "MONITOR_ADC" + std::to_string(Channel + 1) + "_LIMITS";
}
} // namespace

TMonitorChoices ReadMonitorChoices(const std::string& IniFileName) {
    const TMonitorChoices Default;
    TMonitorChoices C;
    OpenInf(IniFileName);
    C.IntervalMs = ReadInfInteger(DefaultSection, IntervalKey, Default.IntervalMs);
    C.WindowS = ReadInfInteger(DefaultSection, WindowKey, Default.WindowS);
    C.Traces = ReadInfInteger(DefaultSection, TracesKey, Default.Traces);
    C.ClockTime = ReadInfBool(DefaultSection, ClockTimeKey, Default.ClockTime);
    // A limit that does not read as one is no limit: the box shows it empty.
    for (size_t I = 0; I < ADCChannels; ++I)
        C.Limits[I] = ParseValueRange(ReadInfString(DefaultSection, LimitsKey(I), ""));
    CloseInf();
    C.IntervalMs = std::clamp(C.IntervalMs, MinIntervalMs, MaxIntervalMs);
    if (std::find(std::begin(TimeWindowsS), std::end(TimeWindowsS), C.WindowS) == std::end(TimeWindowsS))
        C.WindowS = Default.WindowS;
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
    for (size_t I = 0; I < ADCChannels; ++I)
        WriteInfString(DefaultSection, LimitsKey(I),
                       Choices.Limits[I] ? ValueRangeText(*Choices.Limits[I]) : "");
    CloseInf();
}

void WriteLinkKind(const std::string& IniFileName, TTransportKind Kind) {
    OpenInf(IniFileName);
    WriteInfBool(DefaultSection, PortKey(ToolPortName, PortKeySuffix::UDPMode), Kind == TTransportKind::UDP);
    CloseInf();
}

} // namespace vexo
