#pragma once
// The monitor's own choices, kept in the tool's settings file beside the main window's and the
// port's keys, in section Default: MONITOR_INTERVAL (milliseconds between reads),
// MONITOR_WINDOW (seconds of time shown, 0 for all), MONITOR_TRACES (bit 0 for ADC1 ... bit 3
// for ADC4: which traces are shown), MONITOR_CLOCKTIME (1: the time axis shows the time of day)
// and MONITOR_ADC1_LIMITS ... MONITOR_ADC4_LIMITS (a channel's limits, LO..HI, empty for none). Nothing here
// uses Qt: the window and the poll worker take the limits from here, not the settings from them.
#include "client/ValueRange.h"
#include "port/Transport.h"
#include "protocol/BoardProtocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vexo {

// Milliseconds between two reads: what the window offers and the settings file may hold.
inline constexpr int32_t MinIntervalMs = 10;
inline constexpr int32_t MaxIntervalMs = 10000;
inline constexpr int32_t DefaultIntervalMs = 100;

struct TMonitorChoices {
    int32_t IntervalMs = DefaultIntervalMs;
    int32_t WindowS = 60;
    int32_t Traces = 0xF;
    bool ClockTime = false;
    std::array<std::optional<TValueRange>, ADCChannels> Limits{};
};

// The time windows offered, in seconds; 0 shows everything.
inline constexpr int32_t TimeWindowsS[] = {10, 60, 600, 0};

// One cycle of the store. Missing keys and values out of range give the defaults, an interval
// is held to its range; the store's EInOutError passes on when the file cannot be read.
TMonitorChoices ReadMonitorChoices(const std::string& IniFileName);
// One cycle of the store, writing the monitor's keys and nothing else.
void WriteMonitorChoices(const std::string& IniFileName, const TMonitorChoices& Choices);

// One cycle of the store: the link kind of the tool's port (COMPORT1_UDPMODE), as the window's
// own link dialog would store it, so that the port's dialog opens on that kind.
void WriteLinkKind(const std::string& IniFileName, TTransportKind Kind);

} // namespace vexo
